#include "ScrambledFile.h"

#include "UniqueHandle.h"

#include <windows.h>

#include <ntsecapi.h>

#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr char Magic[4] = {'q', 'v', 'z', '\0'};

bool ReadAll(HANDLE file, unsigned char* bytes, size_t length) {
    while (length > 0) {
        DWORD read = 0;
        const DWORD chunk = static_cast<DWORD>(length < 0x100000 ? length : 0x100000);
        if (!::ReadFile(file, bytes, chunk, &read, nullptr) || read == 0) {
            return false;
        }
        bytes += read;
        length -= read;
    }
    return true;
}

bool WriteAll(HANDLE file, const void* data, size_t length) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    while (length > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(length < 0x100000 ? length : 0x100000);
        if (!::WriteFile(file, bytes, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        bytes += written;
        length -= written;
    }
    return true;
}

}  // namespace

ScrambledFile::ScrambledFile() : header_{} {
    std::memcpy(header_.magic, Magic, sizeof Magic);
    header_.version = 1;
}

uint32_t ScrambledFile::Scramble(void* bytes, uint32_t length) {
    header_.payloadLength = length;
    unsigned char* data = static_cast<unsigned char*>(bytes);
    uint32_t index = header_.keyStart;
    for (uint32_t i = 0; i < length; ++i) {
        if (index >= KeySize) {
            index = 0;
        }
        data[i] ^= header_.key[index];
        ++index;
    }
    return length;
}

std::unique_ptr<ByteBuffer> ScrambledFile::ReadFile(const wchar_t* path) {
    if (!path) {
        return nullptr;
    }
    UniqueHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return nullptr;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart < static_cast<LONGLONG>(HeaderSize) ||
        static_cast<uint64_t>(size.QuadPart) > MaxFileSize) {
        return nullptr;
    }
    const size_t fileSize = static_cast<size_t>(size.QuadPart);
    std::vector<unsigned char> bytes;
    try {
        bytes.resize(fileSize);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!ReadAll(file.Get(), bytes.data(), fileSize)) {
        return nullptr;
    }
    if (std::memcmp(bytes.data(), Magic, 3) != 0) {
        return nullptr;
    }
    std::memcpy(&header_, bytes.data(), HeaderSize);
    if (header_.payloadLength != fileSize - HeaderSize) {
        return nullptr;
    }
    unsigned char* payload = bytes.data() + HeaderSize;
    Scramble(payload, header_.payloadLength);
    std::unique_ptr<ByteBuffer> result(new (std::nothrow) ByteBuffer(0u));
    if (!result) {
        return nullptr;
    }
    if (header_.payloadLength > 0 && !result->Assign(payload, header_.payloadLength)) {
        return nullptr;
    }
    return result;
}

bool ScrambledFile::WriteFile(const wchar_t* path, const void* bytes, uint32_t length) {
    if (!path || (!bytes && length > 0) || length > MaxFileSize - HeaderSize) {
        return false;
    }
    std::vector<unsigned char> payload;
    try {
        payload.assign(static_cast<const unsigned char*>(bytes),
                       static_cast<const unsigned char*>(bytes) + length);
    } catch (const std::bad_alloc&) {
        return false;
    }
    Header header = header_;
    if (!RtlGenRandom(header.key, sizeof header.key)) {
        return false;
    }
    header_ = header;
    Scramble(payload.data(), length);

    UniqueHandle file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return false;
    }
    return WriteAll(file.Get(), &header_, HeaderSize) &&
           WriteAll(file.Get(), payload.data(), payload.size()) && SetEndOfFile(file.Get()) &&
           FlushFileBuffers(file.Get()) &&
           file.Close();  // the last write may only fail here
}
