/*
 * Moves a markup file between disk and memory in one pass, with the encoding decided before the
 * text is converted. A load goes Open, ReadText, Close: the head of the file settles mark and
 * encoding, ReadBlock fetches and tidies the bytes, and a conversion follows where the document's
 * units differ. A save goes ChooseWriteEncoding, Open, WriteText, Close, and the target changes
 * only in the rename at the end. The steps share the flags, the unit size, the position and a
 * failure mark that, once set, stops the rename.
 */
#include "MarkupFileStream.h"

#include "AnsiTraits.h"
#include "EncodingTable.h"
#include "FindDeclaredEncoding.h"
#include "ResultItems.h"
#include "TextConverter.h"
#include "UnicodeCodecs.h"
#include "UnitTraits.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

// The marks differ in their first byte, so the order of the rows does not matter for recognition.
// The third byte of the two-byte marks is padding and is never compared or written.
const BomRow BomTable[3] = {
    {{0xEF, 0xBB, 0xBF}, 3, "UTF-8", FileUtf8Bom},
    {{0xFF, 0xFE, 0x00}, 2, "UTF-16LE", FileUtf16LE},
    {{0xFE, 0xFF, 0x00}, 2, "UTF-16BE", FileUtf16BE},
};

// Serves both directions, since swapping twice gives the old bytes back: FE FF becomes FF FE. The
// count is in units, not bytes.
void SwapByteOrder(void* units, size_t count)
{
    unsigned char* bytes = static_cast<unsigned char*>(units);
    for (size_t i = 0; i < count; ++i, bytes += 2)
        std::swap(bytes[0], bytes[1]);
}

namespace {

// The system calls take a 32-bit count, so longer blocks are split: 2,000,000,000 bytes go as
// 1,073,741,824 and then 926,258,176.
constexpr DWORD MaxChunk = 1u << 30; // one system read or write

std::wstring WidePath(const wchar_t* path) { return path; }

[[maybe_unused]] std::wstring WidePath(const char* path)
{
    // With -1 as the input length the count includes the terminator: "a.xml" gives 6, and the
    // resize below leaves 5.
    const int length = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path, -1, &wide[0], length);
    wide.resize(static_cast<size_t>(length - 1));
    return wide;
}

bool IsUtf16OrUtf32(int codePage)
{
    return codePage == 1200 || codePage == 1201 || codePage == 12000 || codePage == 12001 || codePage == CodePageUtf32;
}

// Gives null when no mark bit is set, which callers take as a file without a mark. If several bits
// are set, the first matching row of the table wins.
const BomRow* MarkRow(uint32_t flags)
{
    for (const BomRow& row : BomTable) {
        if (flags & row.flag)
            return &row;
    }
    return nullptr;
}

// Removes the zero units of a block in place, keeping the order of the others; returns how many.
uint64_t RemoveNulls(unsigned char* block, uint64_t units, uint32_t unitSize)
{
    // Two zero bytes are enough because a unit is one or two bytes; a larger unit size would
    // compare past this array.
    static const unsigned char zero[2] = {0, 0};
    uint64_t kept = 0;
    for (uint64_t i = 0; i < units; ++i) {
        const unsigned char* unit = block + i * unitSize;
        if (std::memcmp(unit, zero, unitSize) == 0)
            continue;
        // The kept count never passes the read index, so source and target cannot overlap. For the
        // units 41 00 42 the last one moves to index 1 and the function returns 1.
        if (kept != i)
            std::memcpy(block + kept * unitSize, unit, unitSize);
        ++kept;
    }
    return units - kept;
}

// The system error of a failed conversion; the own codecs set none.
DWORD ConversionError()
{
    // Callers set the last error to zero before converting; without that, a stale error from an
    // earlier call would be reported here.
    const DWORD error = GetLastError();
    return error ? error : ERROR_NO_UNICODE_TRANSLATION;
}

} // namespace

template <class Traits>
MarkupFileStream<Traits>::MarkupFileStream(uint32_t flags) : flags_(flags)
{
}

// A stream dropped without Close, or after a failed save, leaves no temporary file behind.
template <class Traits>
MarkupFileStream<Traits>::~MarkupFileStream()
{
    DiscardNewFile();
}

template <class Traits>
void MarkupFileStream<Traits>::DiscardNewFile()
{
    // The new file is opened without sharing, so it could not be deleted while this handle is
    // open.
    file_.Close();
    if (!newPath_.empty())
        DeleteFileW(newPath_.c_str());
    newPath_.clear();
}

template <class Traits>
void MarkupFileStream<Traits>::AddItem(const char* name, const String* text, uint32_t itemFlags, int64_t number)
{
    AddResultItem<Traits>(resultText_, name, text ? text->c_str() : nullptr, text ? text->size() : 0, itemFlags, number);
}

// Must run directly after the failing call, because another system call in between could replace
// the error it reads. It also sets the failure mark that makes Close keep the old target.
template <class Traits>
bool MarkupFileStream<Traits>::ReportFileError()
{
    const DWORD error = GetLastError();
    failed_ = true;
    Unit buffer[100];
    DWORD length;
    if constexpr (sizeof(Unit) == 1)
        length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, 100, nullptr);
    else
        length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(buffer), 100,
                                nullptr);
    // If the system has no text for the error, the length is 0 and the item carries an empty
    // message with the number.
    String message(buffer, length);
    // System messages end in a line break, which is cut off here.
    const size_t lineEnd = message.find_first_of(Ascii<Unit>("\r\n"));
    if (lineEnd != String::npos)
        message.resize(lineEnd);
    AddItem("file_error", &message, ItemMsg | ItemN, static_cast<int64_t>(error));
    return false;
}

// For failures that the system did not raise itself. It returns false like ReportFileError, so a
// step can return its result directly.
template <class Traits>
bool MarkupFileStream<Traits>::Fail(uint32_t error)
{
    SetLastError(error);
    return ReportFileError();
}

// The offset counts from the start of the file, mark included, just as the position does.
template <class Traits>
bool MarkupFileStream<Traits>::Seek(uint64_t offset)
{
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(file_.Get(), distance, nullptr, FILE_BEGIN) != 0;
}

template <class Traits>
bool MarkupFileStream<Traits>::Open(const Unit* path)
{
    resultText_.clear();
    // This undoes the unit size that ChooseWriteEncoding set, so OpenForWriting derives it again
    // from the mark bits. The encoding is left alone, as a save without a mark still needs the
    // chosen one.
    unitSize_ = 1;
    if (flags_ & (WriteFileMode | AppendFileMode))
        return OpenForWriting(path);
    return OpenForReading(path);
}

template <class Traits>
bool MarkupFileStream<Traits>::OpenForReading(const Unit* path)
{
    // Bits left from an earlier file must not survive, since the flags afterwards tell which mark
    // this file had.
    flags_ &= ~FileMarkBits;
    file_.Reset(CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_)
        return ReportFileError();
    const HANDLE file = file_.Get();
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size))
        return ReportFileError();
    fileSize_ = static_cast<uint64_t>(size.QuadPart);

    uint32_t markLength = 0;
    // An empty file has no head to examine: its encoding stays empty and the position stays 0.
    if (fileSize_) {
        unsigned char head[1024];
        const DWORD wanted = static_cast<DWORD>(std::min<uint64_t>(fileSize_, sizeof head));
        DWORD got = 0;
        if (!ReadFile(file, head, wanted, &got, nullptr))
            return ReportFileError();
        // The size was taken just before, so fewer bytes mean that the file shrank in the
        // meantime.
        if (got != wanted)
            return Fail(ERROR_HANDLE_EOF);
        for (const BomRow& row : BomTable) {
            // The length check keeps a file shorter than the mark from being compared with bytes
            // that were never read.
            if (got >= row.length && std::memcmp(head, row.bytes, row.length) == 0) {
                flags_ |= row.flag;
                unitSize_ = row.length == 2 ? 2 : 1;
                encoding_ = Ascii<Unit>(row.encodingName);
                markLength = row.length;
                break;
            }
        }
        // Reading the head moved the file pointer. It goes back to the first byte of text: 3 after
        // a UTF-8 mark, 2 after a UTF-16 mark, 0 without one, so ReadText sees the head again.
        if (!Seek(markLength))
            return ReportFileError();
        // A mark outranks the declaration, which is therefore looked up only when there is none.
        if (!markLength) {
            const String utf8 = Ascii<Unit>("UTF-8");
            if constexpr (sizeof(Unit) == 1) {
                // Declarations are ASCII: the 8-bit text is searched as it is.
                encoding_ = FindDeclaredEncoding<Traits>(reinterpret_cast<const Unit*>(head), got);
            } else {
                TextConverter<Unit> converter(utf8.c_str(), head, static_cast<int>(got));
                // One unit per byte is enough room: UTF-8 characters of one, two or three bytes
                // become one UTF-16 unit, and those of four bytes become two.
                String text(got, Unit());
                converter.count = static_cast<int>(got);
                text.resize(static_cast<size_t>(converter.Convert(&text[0], Ascii<Unit>("UTF-16").c_str())));
                encoding_ = FindDeclaredEncoding<Traits>(text.data(), text.size());
            }
            // The declaration was read as 8-bit text, so the file cannot be in the UTF-16 or UTF-32
            // it names.
            if (!encoding_.empty() && IsUtf16OrUtf32(EncodingToCodePage(encoding_.c_str())))
                encoding_ = utf8;
            // Markup without a declared encoding counts as UTF-8. Other content keeps an empty
            // encoding, which means undecided, and the read settles it from the bytes.
            if (encoding_.empty() && head[0] == '<')
                encoding_ = utf8;
        }
    }
    position_ = markLength;
    if (markLength)
        AddItem("bom", nullptr, 0, -1);
    return true;
}

// Its result lives in the encoding and in the mark bits, and both are read later: OpenForWriting
// and CreateNewFile take the mark from the flags, WriteText the encoding to convert to.
template <class Traits>
bool MarkupFileStream<Traits>::ChooseWriteEncoding(const String& text, String* argument)
{
    encoding_.clear();
    unitSize_ = 1;
    if (const BomRow* row = MarkRow(flags_)) {
        encoding_ = Ascii<Unit>(row->encodingName);
        unitSize_ = row->length == 2 ? 2 : 1;
    } else if (!text.empty()) {
        encoding_ = FindDeclaredEncoding<Traits>(text.data(), text.size());
    }
    if (encoding_.empty())
        encoding_ = Ascii<Unit>("UTF-8");
    // Comes before the code page checks below, so that an encoding named by the argument passes
    // them too.
    ApplyEncodingArgument(argument);
    // Behind a UTF-16 mark the argument could not change the encoding, so nothing is left to
    // check.
    if (unitSize_ == 2)
        return true;

    // The stream counts 16-bit text only behind a UTF-16 mark, so UTF-16 gets one; nothing here
    // writes UTF-32.
    const int codePage = EncodingToCodePage(encoding_.c_str());
    if (codePage == 1200 || codePage == 1201) {
        // The other mark bits are cleared first so that exactly one mark remains. Code page 1200
        // gives the little-endian bit, 1201 the big-endian one.
        flags_ = (flags_ & ~FileMarkBits) | (codePage == 1200 ? FileUtf16LE : FileUtf16BE);
        unitSize_ = 2;
        return true;
    }
    if (codePage == 12000 || codePage == 12001 || codePage == CodePageUtf32)
        return Fail(ERROR_NOT_SUPPORTED);
    // A UTF-8 mark in front of other bytes would make the file unreadable.
    if (codePage != CodePageUtf8)
        flags_ &= ~FileUtf8Bom;
    return true;
}

template <class Traits>
bool MarkupFileStream<Traits>::OpenForWriting(const Unit* path)
{
    // Nothing appends to a markup file, and appending would defeat the safe replacement.
    if (flags_ & AppendFileMode)
        return Fail(ERROR_NOT_SUPPORTED);
    targetPath_ = WidePath(path);
    // A target that cannot be written is reported now, before anything is written. A read-only
    // file is refused as the system refuses to write it (also where the check is not enforced).
    const DWORD attributes = GetFileAttributesW(targetPath_.c_str());
    // A target that does not exist yet has no attributes and passes this check.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        return Fail(ERROR_ACCESS_DENIED);
    UniqueHandle probe;
    // OPEN_EXISTING neither creates nor truncates, so the probe leaves the target's content alone.
    probe.Reset(CreateFileW(targetPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // A missing file is fine, as the save will create it. Any other failure, such as a missing
    // folder, ends the save here.
    if (!probe && GetLastError() != ERROR_FILE_NOT_FOUND)
        return ReportFileError();
    probe.Close();

    // The new file is made only when the text has been converted.
    uint32_t markLength = 0;
    if (const BomRow* row = MarkRow(flags_)) {
        encoding_ = Ascii<Unit>(row->encodingName);
        unitSize_ = row->length == 2 ? 2 : 1;
        markLength = row->length;
    }
    position_ = markLength;
    if (markLength)
        AddItem("bom", nullptr, 0, -1);
    return true;
}

// Can be called before each write: once the file is open it returns at once, so the mark is
// written a single time and in front of the text.
template <class Traits>
bool MarkupFileStream<Traits>::CreateNewFile()
{
    if (file_)
        return true;
    // Beside the target, so that it can take the target's place in one step.
    for (unsigned attempt = 0;; ++attempt) {
        // For the target a.xml, process 1234 and tick count 5000 the name is a.xml.1234-5000.tmp,
        // and the next attempt ends in 5001.tmp.
        const std::wstring candidate = targetPath_ + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                       std::to_wstring(GetTickCount() + attempt) + L".tmp";
        // CREATE_NEW fails on an existing name, so another file is never overwritten.
        file_.Reset(CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file_) {
            // Set only after the file was created, because DiscardNewFile deletes whatever this
            // path names.
            newPath_ = candidate;
            break;
        }
        // Only a name clash is worth another try; after 101 attempts that is reported as well.
        if (GetLastError() != ERROR_FILE_EXISTS || attempt == 100)
            return ReportFileError();
    }
    if (const BomRow* row = MarkRow(flags_)) {
        DWORD written = 0;
        if (!WriteFile(file_.Get(), row->bytes, row->length, &written, nullptr) || written != row->length)
            return ReportFileError();
    }
    return true;
}

template <class Traits>
void MarkupFileStream<Traits>::ApplyEncodingArgument(String* argument)
{
    // A null argument means that the caller neither sets nor wants the encoding.
    if (!argument || *argument == encoding_)
        return;
    // With the stream at UTF-8, an argument of "windows-1252" replaces it, while an empty argument
    // receives "UTF-8". With two-byte units the argument is overwritten, since the mark has
    // settled the encoding.
    if (unitSize_ == 1 && !argument->empty())
        encoding_ = *argument;
    else
        *argument = encoding_;
}

// The buffer must hold the block length in bytes. Afterwards the unit count covers what is left in
// the buffer, while the position covers all bytes taken from the file, so the two can differ.
template <class Traits>
bool MarkupFileStream<Traits>::ReadBlock(void* buffer)
{
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    for (uint64_t done = 0; done < blockLength_;) {
        const DWORD chunk = static_cast<DWORD>(std::min<uint64_t>(blockLength_ - done, MaxChunk));
        DWORD got = 0;
        if (!ReadFile(file_.Get(), bytes + done, chunk, &got, nullptr))
            return ReportFileError();
        // ReadText limits the block to the size seen at open, so a short read means that the file
        // has shrunk since.
        if (got != chunk)
            return Fail(ERROR_HANDLE_EOF);
        done += got;
    }
    // An odd last byte of a UTF-16 file belongs to no unit and is dropped.
    units_ = blockLength_ / unitSize_;
    // Counts the raw bytes, including a dropped odd byte: 7 bytes of UTF-16 move the position by 7
    // but give 3 units.
    position_ += blockLength_;
    AddItem("read", &encoding_, ItemEncoding | ItemLength, static_cast<int64_t>(units_));

    // Can run before the swap, as a zero unit is zero in either byte order, and leaves fewer units
    // to swap.
    const uint64_t nulls = RemoveNulls(bytes, units_, unitSize_);
    if (nulls) {
        AddItem("nulls_removed", nullptr, ItemCount, static_cast<int64_t>(nulls));
        units_ -= nulls;
    }
    if (unitSize_ == 2 && (flags_ & FileUtf16BE)) {
        SwapByteOrder(bytes, static_cast<size_t>(units_));
        AddItem("endian_swap", nullptr, 0, -1);
    }
    return true;
}

// A partial read can stop inside a character. The cut bytes are handed back so that the next read
// starts with the whole character: if a 100-byte UTF-8 block read from offset 0 ends in E2 82, the
// tail is 2 and both position and unit count become 98.
template <class Traits>
void MarkupFileStream<Traits>::TrimIncompleteTail(const void* block)
{
    // ReadBlock has already swapped big-endian units, so the block is in native order whatever the
    // file's encoding is called.
    const String source = unitSize_ == 2 ? Ascii<Unit>("UTF-16") : encoding_;
    TextConverter<Unit> converter(source.c_str(), block, static_cast<int>(units_));
    int tail = 0;
    if (!converter.IncompleteTailLength(&tail)) {
        const String name = encoding_.empty() ? Ascii<Unit>("ANSI") : encoding_;
        AddItem("truncation_error", &name, ItemEncoding, -1);
        return;
    }
    // Position and count change only after the seek has worked, so they stay in step with the file
    // pointer.
    if (!tail || !Seek(position_ - static_cast<uint64_t>(tail)))
        return;
    position_ -= static_cast<uint64_t>(tail);
    units_ -= static_cast<uint64_t>(tail) / unitSize_;
    AddItem("read", nullptr, UpdateItem | ItemLength, static_cast<int64_t>(units_));
}

// The caller sets the block length beforehand; it is cut to what the file still holds. The mark
// bits and the width of the document's units then pick one of four ways to read.
template <class Traits>
bool MarkupFileStream<Traits>::ReadText(String& text)
{
    resultText_.clear();
    const uint64_t rest = fileSize_ > position_ ? fileSize_ - position_ : 0;
    blockLength_ = std::min(blockLength_, rest);
    // Nothing to read is a success, and the caller's text keeps its old content.
    if (!blockLength_) {
        AddItem("read", &encoding_, ItemEncoding | ItemLength, 0);
        return true;
    }
    // The converters take their counts as int, so a larger block would overflow the casts further
    // on.
    if (blockLength_ > MaxTextBytes)
        return Fail(ERROR_FILE_TOO_LARGE);
    const bool partial = blockLength_ < rest;
    try {
        const bool utf16 = (flags_ & (FileUtf16LE | FileUtf16BE)) != 0;
        if constexpr (sizeof(Unit) == 1) {
            if (utf16)
                return ReadUtf16Converted(text, partial);
            return ReadEightBit(text, partial);
        } else {
            if (!utf16)
                return ReadTextConverted(text, partial);
            // Room for an odd last byte, which is read but belongs to no unit.
            text.resize(static_cast<size_t>((blockLength_ + 1) / 2));
            if (!ReadBlock(&text[0]))
                return false;
            if (partial)
                TrimIncompleteTail(text.data());
            // Cuts off the room for an odd byte, the removed nulls and a trimmed tail. A block of
            // 7 bytes had room for 4 units and keeps at most 3.
            text.resize(static_cast<size_t>(units_));
            return true;
        }
    } catch (const std::bad_alloc&) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

// Converts in two passes, the first to measure and the second to fill a buffer of that size. It
// relies on the unit count that ReadBlock and TrimIncompleteTail left.
template <class Traits>
bool MarkupFileStream<Traits>::ConvertToText(const String& sourceName, const void* source, const String& targetName,
                                             String& text)
{
    int length = 0;
    bool lost = false;
    // A block of nothing but nulls has no units left. It must skip the converter, whose zero
    // length would count as a failure below.
    if (units_) {
        TextConverter<Unit> converter(sourceName.c_str(), source, static_cast<int>(units_));
        SetLastError(0);
        length = converter.Convert(nullptr, targetName.c_str());
        if (length <= 0)
            return Fail(ConversionError());
        String converted;
        // The spare hundredth, 100 units for a length of 10,000, passes to the text with the swap.
        converted.reserve(static_cast<size_t>(length) + static_cast<size_t>(length) / 100);
        converted.resize(static_cast<size_t>(length));
        converter.count = length;
        // A second pass that gives another length than the first is a failure, and the text is
        // still untouched at this point.
        if (converter.Convert(&converted[0], nullptr) != length)
            return Fail(ConversionError());
        lost = converter.lost;
        text.swap(converted);
    } else {
        text.clear();
    }
    AddItem("converted_to", &targetName, ItemEncoding | ItemLength, length);
    if (lost)
        AddItem("conversion_loss", nullptr, 0, -1);
    return true;
}

template <class Traits>
bool MarkupFileStream<Traits>::ReadTextConverted(String& text, bool partial)
{
    std::vector<unsigned char> bytes(static_cast<size_t>(blockLength_));
    if (!ReadBlock(bytes.data()))
        return false;
    if (partial)
        TrimIncompleteTail(bytes.data());
    if (encoding_.empty()) {
        // Without a declaration the bytes themselves decide. The item for the read was added
        // before this was known, so it is updated with the name found.
        if (DetectUtf8(bytes.data(), static_cast<size_t>(units_), nullptr, nullptr)) {
            encoding_ = Ascii<Unit>("UTF-8");
            AddItem("read", &encoding_, UpdateItem | ItemEncoding, -1);
        }
        AddItem("utf8_detection", nullptr, 0, -1);
    }
    // Only an argument can name these for a file without a mark.
    if (IsUtf16OrUtf32(EncodingToCodePage(encoding_.c_str())))
        return Fail(ERROR_NOT_SUPPORTED);
    return ConvertToText(encoding_, bytes.data(), Ascii<Unit>("UTF-16"), text);
}

template <class Traits>
bool MarkupFileStream<Traits>::ReadUtf16Converted(String& text, bool partial)
{
    if constexpr (sizeof(Unit) != 1)
        return Fail(ERROR_NOT_SUPPORTED); // UTF-16 text: ReadText reads the units straight in
    // Room for an odd last byte, which is read but belongs to no unit.
    std::vector<uint16_t> units(static_cast<size_t>(blockLength_ / 2 + 1));
    if (!ReadBlock(units.data()))
        return false;
    if (partial)
        TrimIncompleteTail(units.data());
    // The source is plain UTF-16 for both marks, because ReadBlock has brought the units into
    // native order.
    return ConvertToText(Ascii<Unit>("UTF-16"), units.data(), String(), text);
}

template <class Traits>
bool MarkupFileStream<Traits>::ReadEightBit(String& text, bool partial)
{
    if constexpr (sizeof(Unit) != 1)
        return Fail(ERROR_NOT_SUPPORTED); // UTF-16 text: ReadTextConverted
    // Detection may fill in the encoding further down; this copy still tells whether it was known
    // before the read.
    const String declared = encoding_;
    // Only an argument can name these for a file without a mark; their units are not bytes.
    if (IsUtf16OrUtf32(EncodingToCodePage(declared.c_str())))
        return Fail(ERROR_NOT_SUPPORTED);
    // Bytes that need conversion go through a separate buffer. The others are read into a string
    // that can become the text by a swap, without a copy.
    if (IsConversionNeeded(declared.c_str(), String().c_str())) {
        std::vector<unsigned char> bytes(static_cast<size_t>(blockLength_));
        if (!ReadBlock(bytes.data()))
            return false;
        if (partial)
            TrimIncompleteTail(bytes.data());
        return ConvertToText(declared, bytes.data(), String(), text);
    }

    String bytes;
    bytes.reserve(static_cast<size_t>(blockLength_ + blockLength_ / 100));
    bytes.resize(static_cast<size_t>(blockLength_));
    if (!ReadBlock(&bytes[0]))
        return false;
    if (partial)
        TrimIncompleteTail(bytes.data());
    bytes.resize(static_cast<size_t>(units_));
    // A known encoding that needs no conversion: the bytes are already the text.
    if (!declared.empty()) {
        text.swap(bytes);
        return true;
    }
    // Undecided: UTF-8 when the bytes are valid UTF-8 (converted when they hold more than ASCII),
    // else the ANSI code page as they are.
    size_t nonAscii = 0;
    if (DetectUtf8(bytes.data(), bytes.size(), &nonAscii, nullptr)) {
        encoding_ = Ascii<Unit>("UTF-8");
        AddItem("read", &encoding_, UpdateItem | ItemEncoding, -1);
    }
    bool converted = true;
    // An encoding is set here only if the bytes proved to be UTF-8. Pure ASCII such as "abc" has a
    // count of 0 and is taken over unconverted.
    if (nonAscii && !encoding_.empty())
        converted = ConvertToText(encoding_, bytes.data(), String(), text);
    else
        text.swap(bytes);
    AddItem("utf8_detection", nullptr, 0, -1);
    return converted;
}

// A negative length stands for a text that ends at its terminator. Conversion is finished before
// WriteBlock makes the new file, so text that cannot be converted leaves nothing on disk.
template <class Traits>
bool MarkupFileStream<Traits>::WriteText(const Unit* text, int64_t length)
{
    resultText_.clear();
    if (length < 0)
        length = static_cast<int64_t>(std::char_traits<Unit>::length(text));
    // Saving an empty text still has to produce a file, holding the mark or nothing; otherwise
    // Close would find no open file and fail.
    if (!length) {
        if (!CreateNewFile())
            return false;
        AddItem("write", &encoding_, ItemEncoding | ItemLength, 0);
        return true;
    }
    static_assert(sizeof(Unit) == 2, "an 8-bit build converts from the ANSI code page");
    if (flags_ & (FileUtf16LE | FileUtf16BE)) {
        units_ = static_cast<uint64_t>(length);
        // The units already have the file's width. Null tells WriteBlock that the data belongs to
        // the caller and must not be changed.
        return WriteBlock(nullptr, text);
    }
    if (length > INT32_MAX)
        return Fail(ERROR_FILE_TOO_LARGE);
    try {
        const String utf16 = Ascii<Unit>("UTF-16");
        TextConverter<Unit> converter(utf16.c_str(), text, static_cast<int>(length));
        SetLastError(0);
        const int bytes = converter.Convert(nullptr, encoding_.c_str());
        if (bytes <= 0)
            return Fail(ConversionError());
        std::vector<unsigned char> buffer(static_cast<size_t>(bytes));
        converter.count = bytes;
        if (converter.Convert(buffer.data(), nullptr) != bytes)
            return Fail(ConversionError());
        AddItem("converted_from", &utf16, ItemEncoding | ItemLength, length);
        if (converter.lost)
            AddItem("conversion_loss", nullptr, 0, -1);
        // The file's units are single bytes here, so the byte count is also the unit count.
        units_ = static_cast<uint64_t>(bytes);
        return WriteBlock(buffer.data(), buffer.data());
    } catch (const std::bad_alloc&) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

// Expects the unit count to be set by the caller. A buffer that the stream owns is swapped in
// place for big-endian output, while the caller's data is copied first.
template <class Traits>
bool MarkupFileStream<Traits>::WriteBlock(void* ownBuffer, const void* data)
{
    const uint64_t blockLength = unitSize_ * units_;
    std::vector<unsigned char> copy;
    if (flags_ & FileUtf16BE) {
        // The caller's text stays as it was.
        if (!ownBuffer) {
            const unsigned char* bytes = static_cast<const unsigned char*>(data);
            copy.assign(bytes, bytes + blockLength);
            ownBuffer = copy.data();
        }
        SwapByteOrder(ownBuffer, static_cast<size_t>(units_));
        data = ownBuffer;
        AddItem("endian_swap", nullptr, 0, -1);
    }
    if (!CreateNewFile())
        return false;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (uint64_t done = 0; done < blockLength;) {
        const DWORD chunk = static_cast<DWORD>(std::min<uint64_t>(blockLength - done, MaxChunk));
        DWORD written = 0;
        if (!WriteFile(file_.Get(), bytes + done, chunk, &written, nullptr))
            return ReportFileError();
        // A short write without a system error is reported as a full disk.
        if (written != chunk)
            return Fail(ERROR_DISK_FULL);
        done += written;
    }
    blockLength_ = blockLength;
    position_ += blockLength;
    AddItem("write", &encoding_, ItemEncoding | ItemLength, static_cast<int64_t>(units_));
    return true;
}

template <class Traits>
bool MarkupFileStream<Traits>::Close()
{
    // Also ends a save in which no new file was made, so the target stays untouched and the result
    // is false.
    if (!file_)
        return false;
    // Has to be read before the next line clears the mode bits.
    const bool writing = (flags_ & (WriteFileMode | AppendFileMode)) != 0;
    flags_ &= ~FileModeBits;
    if (!writing) {
        // A failed close after reading adds an item but does not change the result, as the text
        // has been read by then.
        if (!file_.Close())
            ReportFileError();
        return true;
    }
    if (!failed_ && !FlushFileBuffers(file_.Get()))
        ReportFileError();
    // The handle shares nothing, so the rename below would fail while it is open.
    if (!file_.Close())
        ReportFileError();
    if (!failed_) {
        // One rename within the folder: the target is either the old file or the whole new one.
        if (MoveFileExW(newPath_.c_str(), targetPath_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            newPath_.clear();
        else
            ReportFileError();
    }
    // After a successful rename the path is empty and nothing is deleted; after a failure this
    // removes the unfinished file.
    DiscardNewFile();
    return !failed_;
}

template class MarkupFileStream<MarkupTraits>;

// The 8-bit build reads only: its document is never saved.
template MarkupFileStream<AnsiTraits>::MarkupFileStream(uint32_t);
// The members are named one by one because instantiating the whole class would include WriteText,
// whose static_assert rejects 8-bit units. The private helpers they call are instantiated along
// with them.
template MarkupFileStream<AnsiTraits>::~MarkupFileStream();
template bool MarkupFileStream<AnsiTraits>::Open(const char*);
template void MarkupFileStream<AnsiTraits>::ApplyEncodingArgument(std::string*);
template bool MarkupFileStream<AnsiTraits>::ReadText(std::string&);
template bool MarkupFileStream<AnsiTraits>::ReadBlock(void*);
template bool MarkupFileStream<AnsiTraits>::Close();
template bool MarkupFileStream<AnsiTraits>::ReportFileError();
