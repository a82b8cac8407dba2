// Growable byte array of the framework.
#pragma once

#include <cstdint>

// The storage always has two zero bytes after the content, so the content can be read as an 8-bit
// or a UTF-16 text with its terminator.
class ByteBuffer
{
public:
    // An empty buffer with room for size bytes.
    explicit ByteBuffer(uint32_t size);
    // A copy of the bytes; nothing is allocated for a null pointer or a length of 0.
    ByteBuffer(const void* bytes, uint32_t length);
    virtual ~ByteBuffer();

    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    virtual uint32_t GetLength() const;
    virtual unsigned char* GetData() const;
    uint32_t GetCapacity() const { return capacity_; }

    // Makes room for size bytes and the two zero bytes after them, and clears it all: the content
    // is erased and the length becomes 0. False when memory runs out; the buffer is then unchanged.
    bool Reserve(uint32_t size);
    // Replaces the content with a copy of the bytes. A null pointer or a length of 0 changes nothing
    // and gives false, as does running out of memory.
    bool Assign(const void* bytes, uint32_t length);

    // The content as UTF-16 text with its terminator, in a new buffer that the caller deletes; null
    // when there is no content or it cannot be converted. Content whose second byte is 0 is taken as
    // UTF-16 already; anything else is text in the ANSI code page, up to its first zero byte.
    ByteBuffer* AnsiToUtf16() const;

private:
    uint32_t capacity_ = 0;
    uint32_t length_ = 0;
    unsigned char* data_ = nullptr;
};
