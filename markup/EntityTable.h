#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

// Named character references that UnescapeText replaces: the 252 character entity references of
// HTML 4.01 (Latin-1, symbols and special characters) plus "apos", with their HTML 4 code points.
// Names are held in lower case and sorted. HTML 4 spells 64 names twice, once with a capital letter
// (Agrave and agrave, dArr and darr, Prime and prime, ...): both entries hold the lower-case name,
// the capital form's character first.
//
// Made once from Python's html.entities.name2codepoint (exactly the HTML 4.01 set) plus apos 39,
// sorted by lower-case name with the capital form of a pair first.
struct EntityEntry
{
    char name[9]; // 2 to 8 letters and digits
    uint32_t codePoint;
};

inline constexpr EntityEntry EntityTable[] = {
    {"aacute", 193}, {"aacute", 225}, {"acirc", 194}, {"acirc", 226}, {"acute", 180}, {"aelig", 198},
    {"aelig", 230}, {"agrave", 192}, {"agrave", 224}, {"alefsym", 8501}, {"alpha", 913}, {"alpha", 945},
    {"amp", 38}, {"and", 8743}, {"ang", 8736}, {"apos", 39}, {"aring", 197}, {"aring", 229}, {"asymp", 8776},
    {"atilde", 195}, {"atilde", 227}, {"auml", 196}, {"auml", 228}, {"bdquo", 8222}, {"beta", 914},
    {"beta", 946}, {"brvbar", 166}, {"bull", 8226}, {"cap", 8745}, {"ccedil", 199}, {"ccedil", 231},
    {"cedil", 184}, {"cent", 162}, {"chi", 935}, {"chi", 967}, {"circ", 710}, {"clubs", 9827}, {"cong", 8773},
    {"copy", 169}, {"crarr", 8629}, {"cup", 8746}, {"curren", 164}, {"dagger", 8225}, {"dagger", 8224},
    {"darr", 8659}, {"darr", 8595}, {"deg", 176}, {"delta", 916}, {"delta", 948}, {"diams", 9830},
    {"divide", 247}, {"eacute", 201}, {"eacute", 233}, {"ecirc", 202}, {"ecirc", 234}, {"egrave", 200},
    {"egrave", 232}, {"empty", 8709}, {"emsp", 8195}, {"ensp", 8194}, {"epsilon", 917}, {"epsilon", 949},
    {"equiv", 8801}, {"eta", 919}, {"eta", 951}, {"eth", 208}, {"eth", 240}, {"euml", 203}, {"euml", 235},
    {"euro", 8364}, {"exist", 8707}, {"fnof", 402}, {"forall", 8704}, {"frac12", 189}, {"frac14", 188},
    {"frac34", 190}, {"frasl", 8260}, {"gamma", 915}, {"gamma", 947}, {"ge", 8805}, {"gt", 62}, {"harr", 8660},
    {"harr", 8596}, {"hearts", 9829}, {"hellip", 8230}, {"iacute", 205}, {"iacute", 237}, {"icirc", 206},
    {"icirc", 238}, {"iexcl", 161}, {"igrave", 204}, {"igrave", 236}, {"image", 8465}, {"infin", 8734},
    {"int", 8747}, {"iota", 921}, {"iota", 953}, {"iquest", 191}, {"isin", 8712}, {"iuml", 207}, {"iuml", 239},
    {"kappa", 922}, {"kappa", 954}, {"lambda", 923}, {"lambda", 955}, {"lang", 9001}, {"laquo", 171},
    {"larr", 8656}, {"larr", 8592}, {"lceil", 8968}, {"ldquo", 8220}, {"le", 8804}, {"lfloor", 8970},
    {"lowast", 8727}, {"loz", 9674}, {"lrm", 8206}, {"lsaquo", 8249}, {"lsquo", 8216}, {"lt", 60},
    {"macr", 175}, {"mdash", 8212}, {"micro", 181}, {"middot", 183}, {"minus", 8722}, {"mu", 924}, {"mu", 956},
    {"nabla", 8711}, {"nbsp", 160}, {"ndash", 8211}, {"ne", 8800}, {"ni", 8715}, {"not", 172}, {"notin", 8713},
    {"nsub", 8836}, {"ntilde", 209}, {"ntilde", 241}, {"nu", 925}, {"nu", 957}, {"oacute", 211},
    {"oacute", 243}, {"ocirc", 212}, {"ocirc", 244}, {"oelig", 338}, {"oelig", 339}, {"ograve", 210},
    {"ograve", 242}, {"oline", 8254}, {"omega", 937}, {"omega", 969}, {"omicron", 927}, {"omicron", 959},
    {"oplus", 8853}, {"or", 8744}, {"ordf", 170}, {"ordm", 186}, {"oslash", 216}, {"oslash", 248},
    {"otilde", 213}, {"otilde", 245}, {"otimes", 8855}, {"ouml", 214}, {"ouml", 246}, {"para", 182},
    {"part", 8706}, {"permil", 8240}, {"perp", 8869}, {"phi", 934}, {"phi", 966}, {"pi", 928}, {"pi", 960},
    {"piv", 982}, {"plusmn", 177}, {"pound", 163}, {"prime", 8243}, {"prime", 8242}, {"prod", 8719},
    {"prop", 8733}, {"psi", 936}, {"psi", 968}, {"quot", 34}, {"radic", 8730}, {"rang", 9002}, {"raquo", 187},
    {"rarr", 8658}, {"rarr", 8594}, {"rceil", 8969}, {"rdquo", 8221}, {"real", 8476}, {"reg", 174},
    {"rfloor", 8971}, {"rho", 929}, {"rho", 961}, {"rlm", 8207}, {"rsaquo", 8250}, {"rsquo", 8217},
    {"sbquo", 8218}, {"scaron", 352}, {"scaron", 353}, {"sdot", 8901}, {"sect", 167}, {"shy", 173},
    {"sigma", 931}, {"sigma", 963}, {"sigmaf", 962}, {"sim", 8764}, {"spades", 9824}, {"sub", 8834},
    {"sube", 8838}, {"sum", 8721}, {"sup", 8835}, {"sup1", 185}, {"sup2", 178}, {"sup3", 179}, {"supe", 8839},
    {"szlig", 223}, {"tau", 932}, {"tau", 964}, {"there4", 8756}, {"theta", 920}, {"theta", 952},
    {"thetasym", 977}, {"thinsp", 8201}, {"thorn", 222}, {"thorn", 254}, {"tilde", 732}, {"times", 215},
    {"trade", 8482}, {"uacute", 218}, {"uacute", 250}, {"uarr", 8657}, {"uarr", 8593}, {"ucirc", 219},
    {"ucirc", 251}, {"ugrave", 217}, {"ugrave", 249}, {"uml", 168}, {"upsih", 978}, {"upsilon", 933},
    {"upsilon", 965}, {"uuml", 220}, {"uuml", 252}, {"weierp", 8472}, {"xi", 926}, {"xi", 958},
    {"yacute", 221}, {"yacute", 253}, {"yen", 165}, {"yuml", 376}, {"yuml", 255}, {"zeta", 918}, {"zeta", 950},
    {"zwj", 8205}, {"zwnj", 8204}
};

inline constexpr size_t EntityTableSize = std::size(EntityTable);

// The code point of a lower-case name, or 0 for a name the table does not hold. Of a case pair, a
// reference written with any capital letter gives the capital form's character.
inline uint32_t LookupEntity(const char* lowerName, size_t length, bool writtenWithCapital)
{
    if (length >= sizeof(EntityEntry::name))
        return 0;
    char key[sizeof(EntityEntry::name)] = {};
    std::memcpy(key, lowerName, length);
    const auto less = [](const EntityEntry& entry, const char* name) { return std::strcmp(entry.name, name) < 0; };
    const EntityEntry* end = EntityTable + EntityTableSize;
    const EntityEntry* found = std::lower_bound(EntityTable, end, key, less);
    if (found == end || std::strcmp(found->name, key) != 0)
        return 0;
    const bool pair = found + 1 != end && std::strcmp(found[1].name, key) == 0;
    return pair && !writtenWithCapital ? found[1].codePoint : found->codePoint;
}
