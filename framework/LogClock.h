// Where log lines take their time from: the tick count for the flood limit and the local time for
// the line prefix. Tests hand in their own clock to cover both without waiting.
#pragma once

#include <windows.h>

class LogClock {
public:
    // Milliseconds, as GetTickCount.
    virtual DWORD Tick() noexcept = 0;
    // The local time, as GetLocalTime.
    virtual SYSTEMTIME Now() noexcept = 0;

protected:
    LogClock() = default;
    LogClock(const LogClock&) = delete;
    LogClock& operator=(const LogClock&) = delete;
    ~LogClock() = default;
};

// The machine's clock; lives as long as the process.
LogClock& SystemLogClock() noexcept;
