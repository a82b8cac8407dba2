// Texts the fetcher writes: system error texts, UTF-8 conversion, standard error.
#pragma once

#include <windows.h>

#include <string>

// The system's text for an error number (searched in `module` first when one is given), or
// "error N" when the system has none. Never ends with a line break.
std::wstring SystemErrorText(DWORD error, HMODULE module = nullptr);

// Control characters (C0, DEL, C1) become blanks, so a text from a server or the system cannot
// break a log line; trailing blanks are dropped.
std::wstring OneLine(std::wstring text);

std::string ToUtf8(const std::wstring& text);

// UTF-8 on a redirected standard error; the wide text itself on a console, which shows it in any
// code page.
void WriteStandardError(const std::wstring& text);
