// The text of a log line: the message formatted from the writer's arguments, and the fixed prefix.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <string>

// Formats a writer's message with the Microsoft meaning of the format letters (%s takes a wide
// text, %hs and %S a narrow one), into exactly the room it needs. A format with a %n conversion is
// not interpreted (it would write through an argument) and neither is one the runtime rejects: the
// message is then the format text as it stands, with no argument read. False only for a null format
// or when memory runs out. args is left untouched (the caller's va_end still applies).
bool FormatLogMessage(const wchar_t* format, va_list args, std::wstring& message) noexcept;

// True when the format has a %n conversion, with whatever flags, width or size it carries.
bool HasCountConversion(const wchar_t* format) noexcept;

// "%d-%d-%d %d:%d:%d.%d [%s] - " of the time's year, month, day, hour, minute, second and
// milliseconds and the level word, in ASCII.
std::string LogLinePrefix(const SYSTEMTIME& time, const char* levelWord);
