#include "BusMessage.h"

#include "MsgBus.h"

#include <cwchar>
#include <new>

BusMessage BusMessage::Make(MsgBus* bus, const wchar_t* source, const wchar_t* key,
                            const wchar_t* value) noexcept {
    BusMessage message;
    const wchar_t* const parts[] = {source, key, value};
    size_t total = 0;
    for (const wchar_t* part : parts) {
        if (part) {
            total += wcslen(part) + 1;
        }
    }
    if (total > 0) {
        message.texts.reset(new (std::nothrow) wchar_t[total]);
        if (!message.texts) {
            return message;
        }
        const wchar_t** const fields[] = {&message.source, &message.key, &message.value};
        wchar_t* next = message.texts.get();
        for (int i = 0; i < 3; ++i) {
            if (parts[i]) {
                const size_t length = wcslen(parts[i]) + 1;
                wmemcpy(next, parts[i], length);
                *fields[i] = next;
                next += length;
            }
        }
    }
    TakeRef(bus);
    message.bus.Reset(bus);
    return message;
}

BusMessage::BusMessage() noexcept = default;
BusMessage::BusMessage(BusMessage&&) noexcept = default;
BusMessage& BusMessage::operator=(BusMessage&&) noexcept = default;
BusMessage::~BusMessage() = default;
