// Owner of a kernel handle (file, event, thread): CloseHandle when it goes.
#pragma once

#include <windows.h>

class UniqueHandle {
public:
    UniqueHandle() = default;
    // Null and INVALID_HANDLE_VALUE both mean "no handle", whichever the creating call returns.
    explicit UniqueHandle(HANDLE handle) noexcept : handle_(Normal(handle)) {}
    ~UniqueHandle() { Reset(); }

    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    void Reset(HANDLE handle = nullptr) noexcept {
        HANDLE old = handle_;
        handle_ = Normal(handle);
        if (old) {
            CloseHandle(old);
        }
    }

    HANDLE Release() noexcept {
        HANDLE handle = handle_;
        handle_ = nullptr;
        return handle;
    }

    HANDLE Get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }

private:
    static HANDLE Normal(HANDLE handle) noexcept {
        return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
    }

    HANDLE handle_ = nullptr;
};
