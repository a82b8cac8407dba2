// Owners of COM objects and of a thread's COM apartment.
#pragma once

#include <windows.h>
#include <objbase.h>

// Holds one reference to a COM interface and releases it when it goes.
template <class T>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() { Reset(); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    void Reset() noexcept {
        if (object_) {
            object_->Release();
            object_ = nullptr;
        }
    }
    // Releases what is held and gives the address for a creation or query call to store into.
    T** Receive() noexcept {
        Reset();
        return &object_;
    }
    void** ReceiveVoid() noexcept { return reinterpret_cast<void**>(Receive()); }

    T* Get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// Joins the calling thread to a single-threaded apartment for the owner's life. A thread already in
// another apartment keeps it (CoInitialize then fails with RPC_E_CHANGED_MODE): only a successful
// call (S_OK or S_FALSE) is balanced by CoUninitialize, so the caller's apartment is never ended.
class ComApartment {
public:
    ComApartment() noexcept : result_(CoInitialize(nullptr)) {}
    ~ComApartment() {
        if (result_ == S_OK || result_ == S_FALSE) {
            CoUninitialize();
        }
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    HRESULT Result() const noexcept { return result_; }

private:
    HRESULT result_;
};
