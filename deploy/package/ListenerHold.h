// The listener of a package object: one bus, counted. Giving another while one is held is refused
// with -2; giving the same again, or null (which releases the held one), succeeds. The success
// value is the class's own.
#pragma once

#include "IMsgBus.h"
#include "RefCounted.h"

#include <cstdint>

inline int32_t HoldListener(IMsgBus*& held, IMsgBus* listener, int32_t success) noexcept {
    if (listener && held) {
        return listener == held ? success : -2;
    }
    if (listener) {
        TakeRef(listener);
        held = listener;
        return success;
    }
    IMsgBus* old = held;
    held = nullptr;
    DropRef(old);
    return success;
}
