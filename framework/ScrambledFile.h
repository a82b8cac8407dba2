// The scrambled form of a container configuration: a 32-byte header that carries its own 6-byte XOR
// key, then the configuration text XORed with that key.
#pragma once

#include "ByteBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class ScrambledFile {
public:
    static constexpr size_t HeaderSize = 32;
    static constexpr size_t KeySize = 6;
    // A configuration is small: anything larger is refused before it is read.
    static constexpr uint64_t MaxFileSize = 16u * 1024 * 1024;

    // The file header, all integers little-endian. A key start index of 6 or more acts as 0.
#pragma pack(push, 1)
    struct Header {
        char magic[4];          // "qvz" and a zero byte
        uint32_t reserved;      // 0
        uint32_t version;       // the writer puts 1
        uint32_t keyStart;      // index of the key byte that scrambles the first payload byte
        uint8_t key[KeySize];
        uint8_t zero1[2];
        uint32_t payloadLength;  // the file size minus the header
        uint32_t zero2;
    };
#pragma pack(pop)
    static_assert(sizeof(Header) == HeaderSize, "the header is 32 bytes on disk");

    // The default header: magic, version 1, key start 0, payload length 0 and an all-zero key. The
    // writer draws a fresh key for every file; the reader takes the key from the file.
    ScrambledFile();

    const Header& GetHeader() const { return header_; }
    void SetHeader(const Header& header) { header_ = header; }

    // Sets the payload length to length and XORs the bytes in place with the header's key, from its
    // start index on. Scrambling twice gives the bytes back.
    uint32_t Scramble(void* bytes, uint32_t length);

    // The plain payload of a scrambled file, followed by two zero bytes (ByteBuffer); empty for a
    // payload of length 0. Null when the file cannot be read, is larger than MaxFileSize, is shorter
    // than the header, has another magic or a payload length that disagrees with its size. The
    // header of a file that has the magic replaces this object's header.
    std::unique_ptr<ByteBuffer> ReadFile(const wchar_t* path);

    // Creates or truncates the file and writes the header and a scrambled copy of the bytes under a
    // new random key (the caller's bytes stay as they are). False when the file cannot be created or
    // written, the key cannot be drawn, or the text is larger than MaxFileSize.
    bool WriteFile(const wchar_t* path, const void* bytes, uint32_t length);

private:
    Header header_;
};
