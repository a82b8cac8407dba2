// One counted reference to a shared object, dropped when the holder goes.
#pragma once

#include "RefCounted.h"

template <class T>
class CountedRef {
public:
    CountedRef() = default;
    // Adopts a reference the caller already holds (a creation or a counted lookup result).
    explicit CountedRef(T* adopted) noexcept : object_(adopted) {}
    ~CountedRef() { Reset(); }

    CountedRef(CountedRef&& other) noexcept : object_(other.Release()) {}
    CountedRef& operator=(CountedRef&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    CountedRef(const CountedRef&) = delete;
    CountedRef& operator=(const CountedRef&) = delete;

    // Drops the reference held so far and adopts the given one.
    void Reset(T* adopted = nullptr) noexcept {
        T* old = object_;
        object_ = adopted;
        if (old) {
            DropRef(old);
        }
    }

    T* Release() noexcept {
        T* object = object_;
        object_ = nullptr;
        return object;
    }

    T* Get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};
