// A posted message waiting in a bus factory's queue.
#pragma once

#include "CountedRef.h"

#include <memory>

class MsgBus;

struct BusMessage {
    // Empty when memory runs out: no bus is referenced then.
    static BusMessage Make(MsgBus* bus, const wchar_t* source, const wchar_t* key,
                           const wchar_t* value) noexcept;

    BusMessage() noexcept;
    BusMessage(BusMessage&&) noexcept;
    BusMessage& operator=(BusMessage&&) noexcept;
    ~BusMessage();

    explicit operator bool() const noexcept { return static_cast<bool>(bus); }

    CountedRef<MsgBus> bus;  // the bus it was posted on
    // The non-null texts one after another, each with its terminator; null when all three are null.
    std::unique_ptr<wchar_t[]> texts;
    const wchar_t* source = nullptr;  // into texts, or null
    const wchar_t* key = nullptr;
    const wchar_t* value = nullptr;
};
