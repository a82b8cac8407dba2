// Owner of a loaded library: FreeLibrary when it goes.
#pragma once

#include <windows.h>

class ModuleLibrary {
public:
    ModuleLibrary() = default;
    explicit ModuleLibrary(HMODULE handle) noexcept : handle_(handle) {}
    ~ModuleLibrary() { Reset(); }

    ModuleLibrary(ModuleLibrary&& other) noexcept : handle_(other.Release()) {}
    ModuleLibrary& operator=(ModuleLibrary&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    void Reset(HMODULE handle = nullptr) noexcept {
        HMODULE old = handle_;
        handle_ = handle;
        if (old) {
            FreeLibrary(old);
        }
    }

    HMODULE Release() noexcept {
        HMODULE handle = handle_;
        handle_ = nullptr;
        return handle;
    }

    HMODULE Get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }

private:
    HMODULE handle_ = nullptr;
};
