// Sole owner of an uncounted object (an IMarkup document, an IMarkupString result): deletes it
// through its slot 0.
#pragma once

#include "RefObject.h"

template <class T>
class OwnedRef {
public:
    OwnedRef() = default;
    explicit OwnedRef(T* object) noexcept : object_(object) {}
    ~OwnedRef() { Assign(nullptr); }

    OwnedRef(OwnedRef&& other) noexcept : object_(other.Release()) {}
    OwnedRef& operator=(OwnedRef&& other) noexcept {
        Assign(other.Release());
        return *this;
    }
    OwnedRef(const OwnedRef&) = delete;
    OwnedRef& operator=(const OwnedRef&) = delete;

    // Deletes the object held so far (never null, never the new one) and holds the new one.
    void Assign(T* object) noexcept {
        T* old = object_;
        if (old == object) {
            return;
        }
        object_ = object;
        if (old) {
            old->Destroy(DestroyFreesMemory);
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
