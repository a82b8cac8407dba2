#include "LogFormat.h"

#include <stdio.h>

#include <cwchar>
#include <new>
#include <vector>

bool HasCountConversion(const wchar_t* format) noexcept {
    if (!format) {
        return false;
    }
    for (const wchar_t* at = format; *at; ++at) {
        if (*at != L'%') {
            continue;
        }
        ++at;
        // Flags, width, precision and size prefixes of the Microsoft format syntax.
        while (*at && std::wcschr(L"-+ #0123456789.*hlLwIjztq", *at)) {
            ++at;
        }
        if (*at == L'n') {
            return true;
        }
        if (!*at) {
            break;
        }
    }
    return false;
}

bool FormatLogMessage(const wchar_t* format, va_list args, std::wstring& message) noexcept {
    if (!format) {
        return false;
    }
    try {
        if (HasCountConversion(format)) {
            message = format;
            return true;
        }
        // msvcrt's own formatters: MinGW's C99 printf family would read %s as a narrow text.
        va_list measure;
        va_copy(measure, args);
        const int length = _vscwprintf(format, measure);
        va_end(measure);
        if (length < 0) {
            message = format;
            return true;
        }
        std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1);
        va_list write;
        va_copy(write, args);
        const int written = _vsnwprintf(buffer.data(), buffer.size(), format, write);
        va_end(write);
        if (written < 0) {
            message = format;
            return true;
        }
        buffer.back() = L'\0';
        // Up to the first terminator: a %c of 0 ends the message as it would end a C text.
        message.assign(buffer.data());
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::string LogLinePrefix(const SYSTEMTIME& time, const char* levelWord) {
    char prefix[96];
    const int length = snprintf(prefix, sizeof prefix, "%d-%d-%d %d:%d:%d.%d [%s] - ",
                                     time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute,
                                     time.wSecond, time.wMilliseconds, levelWord ? levelWord : "");
    if (length < 0) {
        return std::string();
    }
    return std::string(prefix, static_cast<size_t>(length) < sizeof prefix ? length : sizeof prefix - 1);
}
