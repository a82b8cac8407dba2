#pragma once

#include <string>

// Whether text in encoding a must be converted to be text in encoding b: true exactly when the two
// names give different code pages, an empty name standing for the system's ANSI code page. A name
// the table does not hold gives false (such text is taken as it is). Defined for char and wchar_t
// names.
template <class Unit>
bool IsConversionNeeded(const Unit* a, const Unit* b);

// One conversion of a block of text from one named encoding to another: the system's code-page
// calls for code pages, the own codecs for UTF-8 and the UTF-32 marker. Names are looked up with
// EncodingToCodePage; a name the table does not hold converts as the ANSI code page. Unit is the
// unit of the names (wchar_t for the UTF-16 document, char for the 8-bit one).
//
// Sizes are in units of each side: bytes for code pages, 16-bit units for UTF-16 (1200), 32-bit
// units for the UTF-32 marker. Run Convert without a buffer to learn the size, then with one.
template <class Unit>
class TextConverter
{
public:
    TextConverter(const Unit* sourceName, const void* source, int sourceLength);

    // Converts the source into target (or only counts without one; count is then ignored as
    // capacity). A non-null targetName replaces the stored one. Returns the units produced or
    // needed, also left in count; 0 when the conversion is refused or does not fit the capacity.
    int Convert(void* target, const Unit* targetName);

    // How many bytes at the end of the source begin a character that the block does not complete.
    // False when no such split can be found for a multi-byte code page.
    bool IncompleteTailLength(int* bytes) const;

    std::basic_string<Unit> targetName;
    std::basic_string<Unit> sourceName;
    const void* source;
    int sourceLength;
    int count = 0;     // target capacity on entry, units produced on return
    bool lost = false; // a character had no equivalent in the target code page

private:
    int FromUtf32(void* target, int targetCodePage) const;
    int ToUtf32(void* target, int sourceCodePage) const;
};
