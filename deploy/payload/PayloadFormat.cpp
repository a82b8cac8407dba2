#include "PayloadFormat.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// The bytes of a field up to its first NUL, at most its width.
size_t FieldLength(const uint8_t* field, size_t width)
{
    const void* nul = std::memchr(field, 0, width);
    return nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - field) : width;
}

template <size_t N>
void CopyField(char (&out)[N], const uint8_t* header, HeaderField field)
{
    static_assert(N >= 1, "room for the terminator");
    const size_t length = std::min(FieldLength(header + field.offset, field.width), N - 1);
    std::memcpy(out, header + field.offset, length);
    std::fill(out + length, out + N, '\0');
}

bool IsDigit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

// A number written in decimal: digits only, 1 to 10 of them, below 2^32.
bool ReadDecimal(const uint8_t* text, size_t length, uint32_t* value)
{
    if (length == 0 || length > 10) {
        return false;
    }
    uint64_t number = 0;
    for (size_t i = 0; i < length; ++i) {
        if (!IsDigit(text[i])) {
            return false;
        }
        number = number * 10 + (text[i] - '0');
    }
    if (number > std::numeric_limits<uint32_t>::max()) {
        return false;
    }
    *value = static_cast<uint32_t>(number);
    return true;
}

void AppendText(std::vector<uint8_t>& out, const char* text, size_t length)
{
    out.insert(out.end(), text, text + length);
}

void AppendPiece(std::vector<uint8_t>& out, const char* text, size_t length)
{
    AppendText(out, text, length);
    out.push_back(',');
    out.push_back('\0');
}

void AppendNumberPiece(std::vector<uint8_t>& out, uint32_t value)
{
    const std::string text = std::to_string(value);
    AppendPiece(out, text.data(), text.size());
}

// One index piece of the first five: its text up to "," and the NUL, inside the block.
bool ReadPiece(const uint8_t* block, size_t length, size_t& pos, const uint8_t** text, size_t* textLength)
{
    const void* nul = std::memchr(block + pos, 0, length - pos);
    if (!nul) {
        return false;
    }
    const size_t end = static_cast<size_t>(static_cast<const uint8_t*>(nul) - block);
    if (end == pos || block[end - 1] != ',') {
        return false;
    }
    *text = block + pos;
    *textLength = end - 1 - pos;
    pos = end + 1;
    return true;
}

bool ReadTextPiece(const uint8_t* block, size_t length, size_t& pos, char* out, size_t maxLength)
{
    const uint8_t* text = nullptr;
    size_t textLength = 0;
    if (!ReadPiece(block, length, pos, &text, &textLength) || textLength > maxLength) {
        return false;
    }
    std::memcpy(out, text, textLength);
    out[textLength] = '\0';
    return true;
}

bool ReadNumberPiece(const uint8_t* block, size_t length, size_t& pos, uint32_t* value)
{
    const uint8_t* text = nullptr;
    size_t textLength = 0;
    return ReadPiece(block, length, pos, &text, &textLength) && ReadDecimal(text, textLength, value);
}

// The sixth piece: digits, then CR LF, inside the block.
bool ReadLastPiece(const uint8_t* block, size_t length, size_t& pos, uint32_t* value)
{
    size_t end = pos;
    while (end < length && end - pos <= 10 && IsDigit(block[end])) {
        ++end;
    }
    if (end + 2 > length || block[end] != '\r' || block[end + 1] != '\n' ||
        !ReadDecimal(block + pos, end - pos, value)) {
        return false;
    }
    pos = end + 2;
    return true;
}

bool ReadEntry(const uint8_t* block, size_t length, size_t& pos, int32_t version, const EntryNameDecoder& decode,
               BinFileEntry* entry)
{
    *entry = BinFileEntry{};
    if (!ReadTextPiece(block, length, pos, entry->name, sizeof entry->name - 1) || entry->name[0] == '\0' ||
        !ReadTextPiece(block, length, pos, entry->md5, sizeof entry->md5 - 1) ||
        !ReadTextPiece(block, length, pos, entry->zipmd5, sizeof entry->zipmd5 - 1) ||
        !ReadNumberPiece(block, length, pos, &entry->filelen) ||
        !ReadNumberPiece(block, length, pos, &entry->zipfilelen) ||
        !ReadLastPiece(block, length, pos, &entry->zipfilepos)) {
        return false;
    }
    if (version == 0 && (entry->zipfilelen < PayloadRecordSize ||
                         uint64_t{entry->zipfilepos} + entry->zipfilelen > std::numeric_limits<uint32_t>::max())) {
        return false;
    }
    // Names become paths when the payload is extracted.
    std::u16string name;
    return decode && decode(entry->name, std::strlen(entry->name), name) && IsSafeEntryName(name.data(), name.size());
}

bool IsSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

char16_t AsciiUpper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool IsDeviceName(const char16_t* segment, size_t length)
{
    // The system maps a device name with any extension, and with blanks before it, to the device.
    size_t base = 0;
    while (base < length && segment[base] != u'.') {
        ++base;
    }
    while (base > 0 && segment[base - 1] == u' ') {
        --base;
    }
    char16_t upper[5] = {};
    if (base < 3 || base > 4) {
        return false;
    }
    for (size_t i = 0; i < base; ++i) {
        upper[i] = AsciiUpper(segment[i]);
    }
    const std::u16string name(upper, base);
    if (base == 3) {
        return name == u"CON" || name == u"PRN" || name == u"AUX" || name == u"NUL";
    }
    const std::u16string stem = name.substr(0, 3);
    return (stem == u"COM" || stem == u"LPT") && upper[3] >= u'1' && upper[3] <= u'9';
}

bool IsSafeSegment(const char16_t* segment, size_t length)
{
    if (length == 0) {
        return false;
    }
    const char16_t last = segment[length - 1];
    // "." and ".." end in "." as well.
    return last != u'.' && last != u' ' && !IsDeviceName(segment, length);
}

} // namespace

int32_t ReadVersionNumber(const char* text, size_t width)
{
    size_t i = 0;
    while (i < width && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < width && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < width && IsDigit(static_cast<uint8_t>(text[i])); ++i) {
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{1} << 32);
    }
    value = negative ? -value : value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

int ParseHeader(const uint8_t* bytes, size_t length, BinFileHeader* header)
{
    if (!bytes || length != PayloadHeaderSize) {
        return HeaderBadLength;
    }
    if (!header) {
        return HeaderNoResult;
    }
    BinFileHeader parsed{};
    CopyField(parsed.typeTag, bytes, HeaderTypeTagField);
    CopyField(parsed.versionText, bytes, HeaderVersionField);
    CopyField(parsed.totalSizeText, bytes, HeaderTotalSizeField);
    CopyField(parsed.archiveDigest, bytes, HeaderArchiveDigestField);
    CopyField(parsed.indexDigest, bytes, HeaderIndexDigestField);
    if (std::strlen(parsed.indexDigest) != 32) {
        return HeaderBadIndexDigest;
    }
    const uint8_t* lengthField = bytes + HeaderIndexLengthField.offset;
    uint32_t indexLength = 0;
    if (!ReadDecimal(lengthField, FieldLength(lengthField, HeaderIndexLengthField.width), &indexLength) ||
        indexLength == 0 || indexLength > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
        return HeaderBadIndexLength;
    }
    parsed.indexLength = indexLength;
    if (HeaderVersion(parsed) == 1 && std::strlen(parsed.archiveDigest) != 32) {
        return HeaderBadArchiveDigest;
    }
    *header = parsed;
    return HeaderOk;
}

void PutTextField(uint8_t* field, size_t width, const char* text)
{
    const size_t length = text ? std::min(std::strlen(text), width) : 0;
    if (length) {
        std::memcpy(field, text, length);
    }
    std::fill(field + length, field + width, uint8_t{0});
}

int ParseIndex(const uint8_t* block, size_t length, uint32_t indexLength, int32_t version,
               const EntryNameDecoder& decode, std::vector<BinFileEntry>& entries)
{
    if (length != indexLength) {
        return IndexLengthMismatch;
    }
    // The record, one digit, CR LF.
    if (!block || length < PayloadRecordSize + 3) {
        return IndexNoCount;
    }
    size_t digits = 0;
    for (;; ++digits) {
        const size_t at = PayloadRecordSize + digits;
        if (at >= length || digits > 10) {
            return IndexBadCountLine;
        }
        if (block[at] == '\r') {
            break;
        }
        if (!IsDigit(block[at])) {
            return IndexBadCountLine;
        }
    }
    size_t pos = PayloadRecordSize + digits;
    if (pos + 1 >= length || block[pos + 1] != '\n') {
        return IndexBadCountLine;
    }
    uint32_t count = 0;
    if (digits == 0 || (ReadDecimal(block + PayloadRecordSize, digits, &count) && count == 0)) {
        return IndexNoCount;
    }
    if (!ReadDecimal(block + PayloadRecordSize, digits, &count) ||
        count > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
        return IndexBadCountLine;
    }
    pos += 2;

    std::vector<BinFileEntry> parsed;
    // Entries are read while the block has bytes and fewer than the stated count were read.
    while (pos < length && parsed.size() < count) {
        BinFileEntry entry;
        if (!ReadEntry(block, length, pos, version, decode, &entry)) {
            return IndexMalformed;
        }
        parsed.push_back(entry);
    }
    if (parsed.empty()) {
        return IndexMalformed;
    }
    entries.insert(entries.end(), parsed.begin(), parsed.end());
    return IndexOk;
}

std::vector<uint8_t> BuildIndex(const std::vector<BinFileEntry>& entries, const uint8_t* selection,
                                size_t selectionLength, uint64_t time)
{
    const bool selecting = selection && selectionLength == entries.size();
    size_t count = entries.size();
    if (selecting) {
        count -= static_cast<size_t>(std::count(selection, selection + selectionLength, uint8_t{0}));
    }
    std::vector<uint8_t> block;
    if (count == 0) {
        return block;
    }
    block.resize(PayloadRecordSize);
    const std::string countLine = std::to_string(count) + "\r\n";
    AppendText(block, countLine.data(), countLine.size());
    uint32_t shift = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const BinFileEntry& entry = entries[i];
        if (selecting && selection[i] == 0) {
            shift += entry.zipfilelen;
            continue;
        }
        AppendPiece(block, entry.name, strnlen(entry.name, sizeof entry.name - 1));
        AppendPiece(block, entry.md5, strnlen(entry.md5, sizeof entry.md5 - 1));
        AppendPiece(block, entry.zipmd5, strnlen(entry.zipmd5, sizeof entry.zipmd5 - 1));
        AppendNumberPiece(block, entry.filelen);
        AppendNumberPiece(block, entry.zipfilelen);
        const std::string position = std::to_string(entry.zipfilepos - shift) + "\r\n";
        AppendText(block, position.data(), position.size());
    }
    const uint32_t dataLength = static_cast<uint32_t>(block.size() - PayloadRecordSize);
    WriteRecord(MakeRecord(dataLength, dataLength, dataLength, time, IndexRecordName), block.data());
    return block;
}

bool ReadRecord(const uint8_t* bytes, size_t length, PayloadRecord* record)
{
    if (!bytes || length < PayloadRecordSize || !std::memchr(bytes + 28, 0, PayloadRecordNameSize)) {
        return false;
    }
    record->dataLength = ReadUint32(bytes);
    record->recordSize = ReadUint32(bytes + 4);
    record->time = ReadUint32(bytes + 8) | uint64_t{ReadUint32(bytes + 12)} << 32;
    record->storedLength = ReadUint32(bytes + 16);
    record->fullLength = ReadUint32(bytes + 20);
    record->reserved = ReadUint32(bytes + 24);
    std::memcpy(record->name, bytes + 28, PayloadRecordNameSize);
    return true;
}

void WriteRecord(const PayloadRecord& record, uint8_t* out)
{
    WriteUint32(out, record.dataLength);
    WriteUint32(out + 4, record.recordSize);
    WriteUint32(out + 8, static_cast<uint32_t>(record.time));
    WriteUint32(out + 12, static_cast<uint32_t>(record.time >> 32));
    WriteUint32(out + 16, record.storedLength);
    WriteUint32(out + 20, record.fullLength);
    WriteUint32(out + 24, record.reserved);
    std::memcpy(out + 28, record.name, PayloadRecordNameSize);
}

PayloadRecord MakeRecord(uint32_t dataLength, uint32_t storedLength, uint32_t fullLength, uint64_t time,
                         const char* name)
{
    PayloadRecord record{};
    record.dataLength = dataLength;
    record.recordSize = PayloadRecordSize;
    record.time = time;
    record.storedLength = storedLength;
    record.fullLength = fullLength;
    if (name) {
        std::memcpy(record.name, name, strnlen(name, PayloadRecordNameSize - 1));
    }
    return record;
}

void WritePayloadStart(uint64_t time, uint8_t* out)
{
    WriteRecord(MakeRecord(PayloadBlockSize, PayloadBlockSize, PayloadBlockSize, time, PayloadRecordName), out);
    static const uint8_t marker[8] = {0xE9, 0xBF, 0xB9, 0xD1, 0xF5, 0xCB, 0xA3, 0xC4};
    uint8_t* block = out + PayloadRecordSize;
    std::memcpy(block, marker, sizeof marker);
    std::memcpy(block + 8, "zlib1.2.3", 10);
    std::memset(block + 18, 0xCC, 6);
    WriteUint32(block + 24, 32);
    WriteUint32(block + 28, 6);
}

bool IsSafeEntryName(const char16_t* name, size_t length)
{
    if (!name || length == 0) {
        return false;
    }
    size_t segmentStart = 0;
    for (size_t i = 0; i <= length; ++i) {
        if (i == length || IsSeparator(name[i])) {
            if (!IsSafeSegment(name + segmentStart, i - segmentStart)) {
                return false;
            }
            segmentStart = i + 1;
            continue;
        }
        const char16_t c = name[i];
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == u':' || c == u'<' || c == u'>' || c == u'"' ||
            c == u'|' || c == u'?' || c == u'*') {
            return false;
        }
    }
    return true;
}
