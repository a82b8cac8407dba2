#include "LogClock.h"

namespace {

class SystemClock final : public LogClock {
public:
    DWORD Tick() noexcept override { return GetTickCount(); }
    SYSTEMTIME Now() noexcept override {
        SYSTEMTIME time;
        GetLocalTime(&time);
        return time;
    }
};

}  // namespace

LogClock& SystemLogClock() noexcept {
    static SystemClock clock;
    return clock;
}
