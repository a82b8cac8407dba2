// Fuzz target: any bytes read as a payload header, a record and an index block. Nothing may be read
// outside the input, every field stays within its width, and what the parsers accept is written
// again and parses back equal.

#include "../tests/DoubleByteNames.h"
#include "PayloadFormat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Ends the process through abort(), which the fuzzer reports as a crash together with the input
// that led to it; the text on stderr tells which rule broke. Unlike assert it also works in builds
// that define NDEBUG.
void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "payload fuzz check failed: %s\n", what);
        std::abort();
    }
}

// Parses the header, checks its limits, writes its fields into a new header and parses that one
// too. Any accepted input must survive this round trip unchanged.
void FuzzHeader(const uint8_t* data, size_t size)
{
    BinFileHeader header;
    const int code = ParseHeader(data, size, &header);
    if (code != HeaderOk) {
        // The failure codes form one unbroken range, so two comparisons cover them; a new code has
        // to lie between these two ends.
        Check(code >= HeaderBadArchiveDigest && code <= HeaderBadLength, "header code outside its range");
        return;
    }
    Check(std::strlen(header.typeTag) <= 128 && std::strlen(header.versionText) <= 32 &&
              std::strlen(header.totalSizeText) <= 32 && std::strlen(header.archiveDigest) <= 64,
          "header text beyond its field");
    Check(std::strlen(header.indexDigest) == 32, "index digest accepted with another length");
    Check(header.indexLength > 0 && header.indexLength <= 0x7FFFFFFFu, "index length outside 31 bits");

    uint8_t bytes[PayloadHeaderSize];
    PutTextField(bytes + HeaderTypeTagField.offset, HeaderTypeTagField.width, header.typeTag);
    PutTextField(bytes + HeaderVersionField.offset, HeaderVersionField.width, header.versionText);
    PutTextField(bytes + HeaderTotalSizeField.offset, HeaderTotalSizeField.width, header.totalSizeText);
    PutTextField(bytes + HeaderArchiveDigestField.offset, HeaderArchiveDigestField.width, header.archiveDigest);
    PutTextField(bytes + HeaderIndexDigestField.offset, HeaderIndexDigestField.width, header.indexDigest);
    // The struct holds the index length as a number but the header holds it as text, so it goes
    // back in decimal.
    PutTextField(bytes + HeaderIndexLengthField.offset, HeaderIndexLengthField.width,
                 std::to_string(header.indexLength).c_str());
    BinFileHeader again;
    Check(ParseHeader(bytes, sizeof bytes, &again) == HeaderOk, "rewritten header refused");
    // Compares every byte, also those behind each text's NUL and any padding. Equality therefore
    // needs ParseHeader to give all bytes of the struct values that depend on the header fields
    // alone.
    Check(std::memcmp(&header, &again, sizeof header) == 0, "rewritten header differs");
}

void FuzzRecord(const uint8_t* data, size_t size)
{
    PayloadRecord record;
    if (!ReadRecord(data, size, &record)) {
        return;
    }
    Check(std::memchr(record.name, 0, sizeof record.name) != nullptr, "record name without its NUL");
    uint8_t bytes[PayloadRecordSize];
    WriteRecord(record, bytes);
    // Reads PayloadRecordSize bytes of the input, which holds only as long as ReadRecord refuses
    // anything shorter.
    Check(std::memcmp(bytes, data, PayloadRecordSize) == 0, "rewritten record differs");
}

// Compares the texts only up to their NUL, so bytes behind it do not count. The status field is
// left out, because FuzzIndex has it checked as empty.
bool SameEntries(const std::vector<BinFileEntry>& a, const std::vector<BinFileEntry>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::strcmp(a[i].name, b[i].name) != 0 || std::strcmp(a[i].md5, b[i].md5) != 0 ||
            std::strcmp(a[i].zipmd5, b[i].zipmd5) != 0 || a[i].filelen != b[i].filelen ||
            a[i].zipfilelen != b[i].zipfilelen || a[i].zipfilepos != b[i].zipfilepos) {
            return false;
        }
    }
    return true;
}

void FuzzIndex(const uint8_t* data, size_t size)
{
    // The record's first byte is never examined by the parse: it chooses the version here.
    const int32_t version = size > 0 ? data[0] & 1 : 0;
    std::vector<BinFileEntry> entries;
    if (ParseIndex(data, size, static_cast<uint32_t>(size), version, DecodeDoubleByteName, entries) != IndexOk) {
        // The vector was empty before the call, so anything in it now was added by the parse that
        // failed.
        Check(entries.empty(), "a failed parse added entries");
        return;
    }
    Check(!entries.empty(), "accepted index without entries");
    for (const BinFileEntry& entry : entries) {
        // strnlen stops at the end of the array: a name without its NUL shows up as a length and
        // not as a read beyond the field.
        const size_t nameLength = strnlen(entry.name, sizeof entry.name);
        Check(nameLength >= 1 && nameLength <= 255, "name outside 1 to 255 bytes");
        Check(strnlen(entry.md5, sizeof entry.md5) <= 32, "md5 beyond 32");
        Check(strnlen(entry.zipmd5, sizeof entry.zipmd5) <= 34, "zipmd5 beyond 34");
        Check(entry.status[0] == '\0', "status set by the parse");
        if (version == 0) {
            Check(entry.zipfilelen >= PayloadRecordSize, "piece shorter than its record");
            // Widened to 64 bits before the addition. Position 0xFFFFFFF0 with length 0x20 gives
            // 0x100000010 and fails here; in 32 bits the sum would wrap to 0x10 and pass.
            Check(uint64_t{entry.zipfilepos} + entry.zipfilelen <= 0xFFFFFFFFull, "piece ends beyond 32 bits");
        }
        std::u16string name;
        Check(DecodeDoubleByteName(entry.name, nameLength, name) && IsSafeEntryName(name.data(), name.size()),
              "unsafe name accepted");
    }
    const std::vector<uint8_t> block = BuildIndex(entries, nullptr, 0, 0);
    std::vector<BinFileEntry> again;
    // The rebuilt block is parsed under the version chosen for the input, so both passes follow
    // the same rules.
    Check(ParseIndex(block.data(), block.size(), static_cast<uint32_t>(block.size()), version, DecodeDoubleByteName,
                     again) == IndexOk,
          "rewritten index refused");
    Check(SameEntries(entries, again), "rewritten index parses back different");
}

} // namespace

// libFuzzer calls this once for each input. The order of the targets does not matter, as each
// keeps what it parsed in its own locals.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exact-size copies, so that a read past the input is caught by the sanitizer.
    const std::vector<uint8_t> bytes(data, data + size);
    FuzzIndex(bytes.data(), bytes.size());
    FuzzRecord(bytes.data(), bytes.size());
    // Longer inputs also give their first PayloadHeaderSize bytes alone, so the exact header size
    // is tried often; the call below hands over the whole input at whatever size it has.
    if (size >= PayloadHeaderSize) {
        const std::vector<uint8_t> header(data, data + PayloadHeaderSize);
        FuzzHeader(header.data(), header.size());
    }
    FuzzHeader(bytes.data(), bytes.size());
    return 0;
}
