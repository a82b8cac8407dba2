#include "DebugTrace.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>


void DebugTrace(const wchar_t* format, ...) noexcept {
    if (!format) {
        return;
    }
    wchar_t line[1024];
    va_list args;
    va_start(args, format);
    // A line that does not fit is cut and still terminated.
    _vsnwprintf(line, 1023, format, args);
    va_end(args);
    line[1023] = L'\0';
    OutputDebugStringW(line);
}
