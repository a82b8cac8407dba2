// Payload files written by the tests byte by byte at the format's offsets, never through the
// product's writer, and the readers of saved files' fields.
#pragma once

#include "FileRoutines.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace payload_bytes {

inline std::string Field(const std::string& text, size_t width)
{
    std::string field = text.substr(0, width);
    field.resize(width, '\0');
    return field;
}

inline std::string Uint32(uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>(value >> (8 * i));
    }
    return bytes;
}

inline uint32_t ReadUint32At(const std::string& bytes, size_t offset)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | static_cast<uint8_t>(bytes.at(offset + i));
    }
    return value;
}

inline std::string Md5Hex(const std::string& bytes)
{
    char hex[33] = {};
    Md5HexOfBuffer(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), hex);
    return hex;
}

inline std::string Record(uint32_t dataLength, uint32_t storedLength, uint32_t fullLength, uint64_t time,
                          const std::string& name)
{
    return Uint32(dataLength) + Uint32(284) + Uint32(static_cast<uint32_t>(time)) +
           Uint32(static_cast<uint32_t>(time >> 32)) + Uint32(storedLength) + Uint32(fullLength) + Uint32(0) +
           Field(name, 256);
}

// The version 0 payload start: the "Setup.bin" record and the 32-byte block.
inline std::string PayloadStart(uint64_t time)
{
    const unsigned char block[32] = {0xE9, 0xBF, 0xB9, 0xD1, 0xF5, 0xCB, 0xA3, 0xC4, 0x7A, 0x6C, 0x69,
                                     0x62, 0x31, 0x2E, 0x32, 0x2E, 0x33, 0x00, 0xCC, 0xCC, 0xCC, 0xCC,
                                     0xCC, 0xCC, 32,   0,    0,    0,    6,    0,    0,    0};
    return Record(32, 32, 32, time, "Setup.bin") + std::string(reinterpret_cast<const char*>(block), 32);
}

struct Entry {
    std::string name;
    std::string content;  // uncompressed
};

// One entry as the index and payload hold it.
struct Piece {
    std::string name, md5, zipmd5;
    uint32_t filelen = 0, zipfilelen = 0, zipfilepos = 0;
    std::string bytes;  // record and stream
};

inline Piece MakePiece(const Entry& entry, uint32_t position)
{
    Piece piece;
    piece.name = entry.name;
    piece.filelen = static_cast<uint32_t>(entry.content.size());
    std::string stream;
    if (!entry.content.empty()) {
        uLongf length = compressBound(static_cast<uLong>(entry.content.size()));
        stream.resize(length);
        compress(reinterpret_cast<Bytef*>(&stream[0]), &length, reinterpret_cast<const Bytef*>(entry.content.data()),
                 static_cast<uLong>(entry.content.size()));
        stream.resize(length);
        piece.md5 = Md5Hex(entry.content);
        piece.zipmd5 = Md5Hex(stream);
    }
    piece.bytes = Record(0, static_cast<uint32_t>(stream.size()), piece.filelen, 0x01D5000012345678ull, entry.name) +
                  stream;
    piece.zipfilelen = static_cast<uint32_t>(piece.bytes.size());
    piece.zipfilepos = position;
    return piece;
}

inline std::string IndexLine(const Piece& piece)
{
    const std::string end(",\0", 2);
    return piece.name + end + piece.md5 + end + piece.zipmd5 + end + std::to_string(piece.filelen) + end +
           std::to_string(piece.zipfilelen) + end + std::to_string(piece.zipfilepos) + "\r\n";
}

// A whole payload file, its parts kept for the checks; the edits make hostile variants of it.
struct Payload {
    std::vector<Piece> pieces;
    std::string index;    // the whole index block
    std::string payload;  // from the head record to the end
    std::string header;

    std::string Bytes() const { return header + index + payload; }
};

struct PayloadEdits {
    std::string version = "0";
    std::string archiveDigest;
    const char* indexDigest = nullptr;  // else the block's own
    const char* indexLength = nullptr;  // else the block's own
    std::string countLine;              // else the number of entries
};

inline std::string Header(const std::string& index, const PayloadEdits& edits, size_t totalSize)
{
    const std::string digest = edits.indexDigest ? edits.indexDigest : Md5Hex(index.substr(284));
    const std::string length = edits.indexLength ? edits.indexLength : std::to_string(index.size());
    return Field("Merrow_BIN_FILE", 128) + Field(edits.version, 32) + Field(std::to_string(totalSize), 32) +
           Field(edits.archiveDigest, 64) + Field(digest, 128) + Field(length, 128);
}

inline std::string IndexBlock(const std::string& countLine, const std::string& lines)
{
    const std::string body = countLine + lines;
    const uint32_t size = static_cast<uint32_t>(body.size());
    return Record(size, size, size, 0x01D5000000000001ull, "Update.txt") + body;
}

inline Payload MakeVersion0(const std::vector<Entry>& entries, const PayloadEdits& edits = PayloadEdits())
{
    Payload file;
    file.payload = PayloadStart(0x01D5000000000002ull);
    std::string lines;
    for (const Entry& entry : entries) {
        file.pieces.push_back(MakePiece(entry, static_cast<uint32_t>(file.payload.size())));
        file.payload += file.pieces.back().bytes;
        lines += IndexLine(file.pieces.back());
    }
    file.index = IndexBlock(edits.countLine.empty() ? std::to_string(entries.size()) + "\r\n" : edits.countLine, lines);
    file.header = Header(file.index, edits, 512 + file.index.size() + file.payload.size());
    return file;
}

// A version 1 payload: the index lists the files with their digests only, the payload is the
// head record, 32 NUL bytes and the archive.
inline Payload MakeVersion1(const std::vector<Entry>& entries, const std::string& archive, uint64_t archiveTime)
{
    Payload file;
    std::string lines;
    const std::string end(",\0", 2);
    for (const Entry& entry : entries) {
        lines += entry.name + end + Md5Hex(entry.content) + end + end + "0" + end + "0" + end + "0\r\n";
    }
    file.index = IndexBlock(std::to_string(entries.size()) + "\r\n", lines);
    const uint32_t size = static_cast<uint32_t>(archive.size());
    file.payload = Record(size, size, size, archiveTime, "Setup.bin") + std::string(32, '\0') + archive;
    PayloadEdits edits;
    edits.version = "1";
    edits.archiveDigest = Md5Hex(archive);
    file.header = Header(file.index, edits, 512 + file.index.size() + file.payload.size());
    return file;
}

// The temporary folder of the process moved into a folder of the test's own while it lives, so
// that staging files land there and the test sees (and removes) all of them.
class TempRedirect {
public:
    explicit TempRedirect(const std::wstring& folder)
    {
        wchar_t old[MAX_PATH + 1] = {};
        hadTmp_ = GetEnvironmentVariableW(L"TMP", old, MAX_PATH + 1) > 0;
        old_ = old;
        SetEnvironmentVariableW(L"TMP", folder.c_str());
    }
    ~TempRedirect() { SetEnvironmentVariableW(L"TMP", hadTmp_ ? old_.c_str() : nullptr); }
    TempRedirect(const TempRedirect&) = delete;
    TempRedirect& operator=(const TempRedirect&) = delete;

private:
    bool hadTmp_ = false;
    std::wstring old_;
};

} // namespace payload_bytes
