// Owners of one object deleted through slot 0 and of one heap buffer from Deploy's helpers.
#pragma once

#include "RefObject.h"

#include <cstdint>
#include <cstdlib>

// Owns one object with a deleting operation in slot 0 (Deletable::Destroy). The array flag asks for
// the array form (3 instead of 1); this system's objects free themselves on bit 0 either way.
template <class T>
class ScopedPtr {
public:
    explicit ScopedPtr(T* object = nullptr, bool array = false) noexcept
        : object_(object), array_(array ? 1 : 0) {}
    ~ScopedPtr() { Release(); }
    ScopedPtr(const ScopedPtr&) = delete;
    ScopedPtr& operator=(const ScopedPtr&) = delete;

    // Deletes the object, if any; nothing thrown by its destruction escapes.
    void Release() noexcept {
        T* object = object_;
        object_ = nullptr;
        if (!object) {
            return;
        }
        try {
            static_cast<Deletable*>(object)->Destroy(array_ ? 3u : 1u);
        } catch (...) {
        }
    }

    void Reset(T* object, bool array = false) noexcept {
        Release();
        object_ = object;
        array_ = array ? 1 : 0;
    }
    T* Detach() noexcept {
        T* object = object_;
        object_ = nullptr;
        return object;
    }
    T* Get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    T* object_;
    uintptr_t array_;
};

// Owns one buffer handed out by Deploy's helpers (ReadWholeFile, CompressFile): they allocate with
// the C heap, so std::free releases it whatever the flag says.
class ScopedBuffer {
public:
    explicit ScopedBuffer(void* buffer = nullptr, bool array = false) noexcept
        : buffer_(static_cast<unsigned char*>(buffer)), array_(array ? 1 : 0) {}
    ~ScopedBuffer() { Free(); }
    ScopedBuffer(const ScopedBuffer&) = delete;
    ScopedBuffer& operator=(const ScopedBuffer&) = delete;

    void Free() noexcept {
        std::free(buffer_);
        buffer_ = nullptr;
    }
    // Frees what is held and gives the address for a helper to store a new buffer in.
    unsigned char** Receive() noexcept {
        Free();
        return &buffer_;
    }
    unsigned char* Detach() noexcept {
        unsigned char* buffer = buffer_;
        buffer_ = nullptr;
        return buffer;
    }
    unsigned char* Get() const noexcept { return buffer_; }
    explicit operator bool() const noexcept { return buffer_ != nullptr; }

private:
    unsigned char* buffer_;
    uintptr_t array_;
};
