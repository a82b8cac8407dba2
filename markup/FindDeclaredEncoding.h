/*
 * Looks for the encoding a text names for itself, reading nodes from the start until one settles
 * the answer. An XML declaration at offset 0 decides at once; otherwise the first start tag must
 * be html, and the meta tags after it are tried up to the end tag of head. Attributes are read by
 * separate scanners limited to the current tag, and a meta tag's content goes through FindCharset.
 * The result is the name as written, not checked against known encodings.
 */
#pragma once

#include "NodeScanner.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace declared_encoding_detail {

// The characters that end a name or a word in a declaration.
template <class Traits>
bool IsSeparator(uint32_t c)
{
    return Traits::IsSpace(c) || c == '<' || c == '>' || c == '=' || c == '\\' || c == '/' || c == '?' || c == '!' ||
           c == '"' || c == '\'' || c == ';';
}

// Both sides must end together: "xml" does not equal "xml-stylesheet". A unit of 0x80 or above
// never matches.
template <class Traits>
bool EqualsAsciiIgnoringCase(const typename Traits::Unit* text, size_t length, const char* ascii)
{
    size_t i = 0;
    for (; i < length && ascii[i]; ++i) {
        const uint32_t c = Traits::Code(text[i]);
        if (c >= 0x80 || Traits::FoldAscii(c) != Traits::FoldAscii(static_cast<unsigned char>(ascii[i])))
            return false;
    }
    return i == length && !ascii[i];
}

// The value of "charset=" in a meta tag's content, e.g. "text/html; charset=gbk"; empty when none.
template <class Traits>
std::basic_string<typename Traits::Unit> FindCharset(const typename Traits::Unit* text, size_t length)
{
    using Unit = typename Traits::Unit;
    // Positions move on by CharLength, so the trail byte of a double-byte character is not
    // mistaken for a separator such as the backslash.
    auto code = [&](size_t p) { return Traits::Code(text[p]); };
    auto skipBlanks = [&](size_t p) {
        while (p < length && Traits::IsSpace(code(p)))
            p += Traits::CharLength(text, p, length);
        return p;
    };
    size_t p = 0;
    while (p < length) {
        while (p < length && IsSeparator<Traits>(code(p)))
            p += Traits::CharLength(text, p, length);
        const size_t word = p;
        while (p < length && !IsSeparator<Traits>(code(p)))
            p += Traits::CharLength(text, p, length);
        // For "text/html; charset=gbk" the words "text" and "html" fail here, and "charset" goes
        // on to the value "gbk".
        if (!EqualsAsciiIgnoringCase<Traits>(text + word, p - word, "charset"))
            continue;
        // Blanks may stand on both sides of the equals sign. Without one, the search resumes after
        // this word.
        size_t q = skipBlanks(p);
        if (q >= length || code(q) != '=')
            continue;
        q = skipBlanks(q + 1);
        const size_t value = q;
        while (q < length && !IsSeparator<Traits>(code(q)))
            q += Traits::CharLength(text, q, length);
        return std::basic_string<Unit>(text + value, q - value);
    }
    return std::basic_string<Unit>();
}

} // namespace declared_encoding_detail

// The encoding that a text declares for itself: the "encoding" of an XML declaration at its very
// start, or the charset of an HTML meta tag with http-equiv "Content-Type" in the head of a page.
// Names and values compare without regard to ASCII case. Empty when none is declared.
template <class Traits>
std::basic_string<typename Traits::Unit> FindDeclaredEncoding(const typename Traits::Unit* text, size_t length)
{
    using Unit = typename Traits::Unit;
    using String = std::basic_string<Unit>;
    using Scanner = NodeScanner<Traits>;
    using namespace declared_encoding_detail;

    const String encodingName = Ascii<Unit>("encoding");
    const String httpEquivName = Ascii<Unit>("http-equiv");
    const String contentName = Ascii<Unit>("content");
    const String head = Ascii<Unit>("head");
    const String html = Ascii<Unit>("html");
    const String meta = Ascii<Unit>("meta");

    Scanner scanner(text, length, Scanner::IgnoreCase);
    NodeInfo<Traits> node;
    bool inHtml = false;
    // An attribute scan over the start tag of the node just read.
    auto tagScanner = [&]() {
        // A fresh scanner each time leaves the position of the main one alone. It reads node when
        // called, so it covers the node read last.
        Scanner tag(text, length, Scanner::IgnoreCase);
        tag.SetRange(node.start + 1, node.start + node.length);
        return tag;
    };
    for (;;) {
        const int kind = scanner.NextNode(node);
        if (kind == NodeKind::EndOfText)
            return String();
        if (kind == NodeKind::ProcessingInstruction) {
            // Only an instruction at offset 0 can be the declaration; even one blank before it
            // rules it out.
            if (node.start != 0)
                continue;
            const size_t end = node.start + node.length;
            // Skips "<?", as node.start is 0 here.
            size_t p = 2;
            while (p < end && Traits::IsSpace(Traits::Code(text[p])))
                p += Traits::CharLength(text, p, end);
            const size_t name = p;
            while (p < end && !IsSeparator<Traits>(Traits::Code(text[p])))
                p += Traits::CharLength(text, p, end);
            if (!EqualsAsciiIgnoringCase<Traits>(text + name, p - name, "xml"))
                continue;
            Scanner declaration = tagScanner();
            // An XML declaration without an encoding ends the search; meta tags are then not
            // consulted.
            if (!declaration.FindAttribute(encodingName.c_str()))
                return String();
            return declaration.Token();
        }
        if (kind == NodeKind::EndTag) {
            if (scanner.MatchName(head.c_str()))
                return String();
            continue;
        }
        if (kind != NodeKind::StartTag)
            continue;
        // Another first element, say "config", ends the search here, so ordinary XML data is not
        // read through to its end.
        if (!inHtml) {
            if (!scanner.MatchName(html.c_str()))
                return String();
            inHtml = true;
            continue;
        }
        if (!scanner.MatchName(meta.c_str()))
            continue;
        // The two attributes may come in either order, so each is searched from the start of the
        // tag.
        Scanner equiv = tagScanner();
        if (!equiv.FindAttribute(httpEquivName.c_str()) ||
            !EqualsAsciiIgnoringCase<Traits>(text + equiv.TokenStart(), equiv.TokenLength(), "content-type"))
            continue;
        // The first Content-Type meta tag decides, even if it yields no charset.
        Scanner content = tagScanner();
        if (!content.FindAttribute(contentName.c_str()))
            return String();
        return FindCharset<Traits>(text + content.TokenStart(), content.TokenLength());
    }
}
