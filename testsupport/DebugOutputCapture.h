// What the code under test writes to the debugger output (OutputDebugStringA), seen through the
// exception the system raises for each line, while a capture lives.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>

class DebugOutputCapture {
public:
    DebugOutputCapture() : handler_(AddVectoredExceptionHandler(1, &DebugOutputCapture::Seen)) {
        std::lock_guard<std::mutex> lock(Lock());
        Text().clear();
    }
    ~DebugOutputCapture() { RemoveVectoredExceptionHandler(handler_); }
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

    std::string Captured() const {
        std::lock_guard<std::mutex> lock(Lock());
        return Text();
    }

private:
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static std::string& Text() {  // guarded by Lock()
        static std::string text;
        return text;
    }
    static LONG CALLBACK Seen(EXCEPTION_POINTERS* pointers) {
        const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
        if (record->ExceptionCode == DBG_PRINTEXCEPTION_C && record->NumberParameters >= 2) {
            std::lock_guard<std::mutex> lock(Lock());
            Text().append(reinterpret_cast<const char*>(record->ExceptionInformation[1]),
                          record->ExceptionInformation[0] ? record->ExceptionInformation[0] - 1 : 0);
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }

    void* handler_;
};
