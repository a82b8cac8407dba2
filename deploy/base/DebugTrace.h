// Diagnostics for a debugger: formatted lines on the debugger output.
#pragma once

// Formats with the Microsoft meaning of the letters (%s is a wide text) into a 1,024-character
// line, cut when longer, and writes it with OutputDebugStringW.
void DebugTrace(const wchar_t* format, ...) noexcept;
