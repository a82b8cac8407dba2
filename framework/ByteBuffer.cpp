#include "ByteBuffer.h"

#include <windows.h>

#include <climits>
#include <cstring>
#include <new>

namespace {

// Room kept after the content for a UTF-16 terminator.
const uint32_t kTail = 2;

}  // namespace

ByteBuffer::ByteBuffer(uint32_t size)
{
    Reserve(size);
}

ByteBuffer::ByteBuffer(const void* bytes, uint32_t length)
{
    Assign(bytes, length);
}

ByteBuffer::~ByteBuffer()
{
    delete[] data_;
    data_ = nullptr;
    capacity_ = 0;
    length_ = 0;
}

uint32_t ByteBuffer::GetLength() const
{
    return length_;
}

unsigned char* ByteBuffer::GetData() const
{
    return data_;
}

bool ByteBuffer::Reserve(uint32_t size)
{
    if (size > UINT32_MAX - kTail)
        return false;
    const uint32_t needed = size + kTail;
    if (!data_ || capacity_ < needed) {
        unsigned char* grown = new (std::nothrow) unsigned char[needed];
        if (!grown)
            return false;
        delete[] data_;
        data_ = grown;
    }
    std::memset(data_, 0, needed);
    capacity_ = needed;
    length_ = 0;
    return true;
}

bool ByteBuffer::Assign(const void* bytes, uint32_t length)
{
    if (!bytes || length == 0)
        return false;
    if (!Reserve(length))
        return false;
    std::memcpy(data_, bytes, length);
    length_ = length;
    return true;
}

ByteBuffer* ByteBuffer::AnsiToUtf16() const
{
    if (!data_ || length_ == 0)
        return nullptr;

    if (length_ >= 2 && data_[1] == 0) {
        // Already UTF-16. A dangling last byte is padded to a whole unit, so that the terminator
        // that follows starts on a unit and a reader never runs past the storage.
        const uint32_t padded = length_ + (length_ & 1);
        if (padded < length_)
            return nullptr;
        ByteBuffer* copy = new (std::nothrow) ByteBuffer(padded);
        if (!copy || !copy->data_) {
            delete copy;
            return nullptr;
        }
        std::memcpy(copy->data_, data_, length_);
        copy->length_ = padded;
        return copy;
    }

    const void* end = std::memchr(data_, 0, length_);
    const uint32_t textBytes = end ? uint32_t(static_cast<const unsigned char*>(end) - data_) : length_;
    if (textBytes > INT_MAX)
        return nullptr;
    const char* text = reinterpret_cast<const char*>(data_);
    int units = 0;
    if (textBytes > 0) {
        units = MultiByteToWideChar(CP_ACP, 0, text, int(textBytes), nullptr, 0);
        if (units <= 0)
            return nullptr;
    }
    // Two bytes per unit and the terminator; the buffer adds its own two zero bytes after that.
    if (uint32_t(units) > (UINT32_MAX - 2 * kTail) / 2)
        return nullptr;
    const uint32_t bytes = (uint32_t(units) + 1) * 2;
    ByteBuffer* wide = new (std::nothrow) ByteBuffer(bytes);
    if (!wide || !wide->data_) {
        delete wide;
        return nullptr;
    }
    if (units > 0 &&
        MultiByteToWideChar(CP_ACP, 0, text, int(textBytes), reinterpret_cast<wchar_t*>(wide->data_),
                            units) != units) {
        delete wide;
        return nullptr;
    }
    wide->length_ = bytes;
    return wide;
}
