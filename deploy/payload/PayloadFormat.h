// The payload file (".bin"): a 512-byte text header, an index block and the payload. Everything
// here is bytes in, fields out: no system call, so the parsers also build natively for their
// tests and the fuzz target. Numbers are little-endian and read byte by byte; every text field is
// NUL-padded to its width and read only within it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr uint32_t PayloadHeaderSize = 512;
constexpr uint32_t PayloadRecordSize = 284;
constexpr uint32_t PayloadRecordNameSize = 256;
// The 32-byte block after the payload's head record.
constexpr uint32_t PayloadBlockSize = 32;
// Where a version 0 payload's first entry piece begins.
constexpr uint32_t PayloadStartSize = PayloadRecordSize + PayloadBlockSize;
constexpr const char* PayloadTypeTag = "Merrow_BIN_FILE";
constexpr const char* IndexRecordName = "Update.txt";
constexpr const char* PayloadRecordName = "Setup.bin";

// A header field: offset and width in the 512 bytes.
struct HeaderField {
    uint32_t offset;
    uint32_t width;
};
constexpr HeaderField HeaderTypeTagField{0, 128};
constexpr HeaderField HeaderVersionField{128, 32};
constexpr HeaderField HeaderTotalSizeField{160, 32};
constexpr HeaderField HeaderArchiveDigestField{192, 64};
constexpr HeaderField HeaderIndexDigestField{256, 128};
constexpr HeaderField HeaderIndexLengthField{384, 128};

// The header as held in memory: each text its field with a terminating NUL.
struct BinFileHeader {
    char typeTag[129];
    char versionText[33];
    char totalSizeText[33];
    char archiveDigest[65];
    char indexDigest[129];
    uint32_t indexLength;
};

// One entry of the index as held in memory.
struct BinFileEntry {
    char name[256];
    char md5[33];
    char zipmd5[35];
    uint32_t filelen;
    uint32_t zipfilelen;
    uint32_t zipfilepos;
    // "ok" marks a piece as present.
    char status[4];
};

// The 284-byte record that heads the index, the payload and each version 0 entry piece.
struct PayloadRecord {
    uint32_t dataLength;
    uint32_t recordSize;
    uint64_t time;  // a FILETIME: low word first in the file
    uint32_t storedLength;
    uint32_t fullLength;
    uint32_t reserved;
    char name[PayloadRecordNameSize];
};

// Header parse results.
enum : int {
    HeaderOk = 0,
    HeaderBadLength = -1,
    HeaderNoResult = -2,
    HeaderBadIndexDigest = -3,
    HeaderBadIndexLength = -4,
    HeaderBadArchiveDigest = -5,
};

// Index parse results.
enum : int {
    IndexOk = 0,
    IndexLengthMismatch = -1,
    IndexBadCountLine = -2,
    IndexNoCount = -3,
    IndexMalformed = -5,
};

// Reads a version text as the system reads numbers from text: leading blanks, a sign, digits,
// clamped to the 32-bit range; anything else reads as 0.
int32_t ReadVersionNumber(const char* text, size_t width);

int ParseHeader(const uint8_t* bytes, size_t length, BinFileHeader* header);
// The version the parsed header states.
inline int32_t HeaderVersion(const BinFileHeader& header)
{
    return ReadVersionNumber(header.versionText, sizeof header.versionText);
}
// Copies the text into the field's bytes, cut to the width and padded with NUL.
void PutTextField(uint8_t* field, size_t width, const char* text);

// Converts an entry name from the ANSI code page into UTF-16; false when it does not convert.
using EntryNameDecoder = std::function<bool(const char* bytes, size_t length, std::u16string& out)>;

// Parses an index block of `length` bytes, which must equal the header's index length, and appends
// its entries to `entries` only when the whole parse succeeds. Every entry name is checked with
// IsSafeEntryName after decoding.
int ParseIndex(const uint8_t* block, size_t length, uint32_t indexLength, int32_t version,
               const EntryNameDecoder& decode, std::vector<BinFileEntry>& entries);

// The index block for the entries: only the selected ones when the selection has one byte per
// entry (non-zero = selected), their positions moved down past the left-out pieces. Empty when no
// entry is written.
std::vector<uint8_t> BuildIndex(const std::vector<BinFileEntry>& entries, const uint8_t* selection,
                                size_t selectionLength, uint64_t time);

// False when fewer than 284 bytes are given or the name has no NUL within its 256 bytes.
bool ReadRecord(const uint8_t* bytes, size_t length, PayloadRecord* record);
void WriteRecord(const PayloadRecord& record, uint8_t* out);
// A record with the given lengths, time and name (cut to 255 bytes).
PayloadRecord MakeRecord(uint32_t dataLength, uint32_t storedLength, uint32_t fullLength, uint64_t time,
                         const char* name);
// The first 316 bytes of a version 0 payload: the "Setup.bin" record and the 32-byte block.
void WritePayloadStart(uint64_t time, uint8_t* out);

// An entry name that can safely become a path below an extraction folder: not empty, not rooted,
// drive-qualified or UNC; no ":", control character or one of <>"|?*; every segment (split at "\"
// and "/") non-empty, not "." or "..", not ending in "." or a blank, and not a device name (CON,
// PRN, AUX, NUL, COM1-9, LPT1-9, with any extension).
bool IsSafeEntryName(const char16_t* name, size_t length);

// Little-endian numbers, byte by byte.
inline uint32_t ReadUint32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
inline void WriteUint32(uint8_t* bytes, uint32_t value)
{
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
    bytes[2] = static_cast<uint8_t>(value >> 16);
    bytes[3] = static_cast<uint8_t>(value >> 24);
}
