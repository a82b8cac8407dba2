// Conversions between the Installer's 8-bit texts (ANSI code page) and the system's UTF-16 ones,
// and comparisons that ignore letter case without splitting double-byte characters.
#pragma once

#include <string>
#include <string_view>

std::wstring WideFromAnsi(std::string_view text);
// Characters the code page lacks become "?" (never a look-alike that names another file).
std::string AnsiFromWide(std::wstring_view text);

bool EqualNoCase(std::wstring_view a, std::wstring_view b);
bool ContainsNoCase(std::wstring_view text, std::wstring_view part);

// The text cut to at most the given number of bytes, never in the middle of a double-byte
// character.
std::string CutAnsi(std::string text, size_t maxBytes);
