#pragma once

#include <cstddef>
#include <type_traits>

// Code pages with a fixed meaning in the encoding code.
constexpr int CodePageAnsi = 0;      // the system's ANSI code page; also an empty or unknown name
constexpr int CodePageUtf16 = 1200;  // the document's own text
constexpr int CodePageUtf8 = 65001;
constexpr int CodePageUtf32 = 65005; // own marker: 32-bit code points in machine byte order; never
                                     // handed to the system conversion calls

// Encoding names (ASCII, lower case) and their code pages. A name lies in chain (sum of its
// character codes) % EncodingChainCount; a chain is a run of entries, each the name length in two
// decimal digits, the code page in five and the name, ended by the zero character.
constexpr size_t EncodingChainCount = 155;
extern const char* const EncodingTable[EncodingChainCount];

// The code page of an encoding name: 0 for an empty name, CodePageUtf32 for any name that begins
// with the upper-case "UTF-32", -1 for a name the table does not hold. ASCII case is ignored
// otherwise. Defined for char, wchar_t and char16_t names.
template <class Unit>
int EncodingToCodePage(const Unit* name);

// The system conversion fails when asked whether it lost characters for these code pages, so they
// never report a loss.
bool IsLossReportExempt(int codePage);
