#pragma once

#include "MarkupFileFlags.h"
#include "UniqueHandle.h"

#include <cstddef>
#include <cstdint>
#include <string>

// A byte-order mark, the encoding it announces and the flag that remembers it.
struct BomRow
{
    unsigned char bytes[3];
    uint32_t length;
    const char* encodingName;
    uint32_t flag;
};
extern const BomRow BomTable[3];

// Swaps the two bytes of every 16-bit unit.
void SwapByteOrder(void* units, size_t count);

// One load or one save of a markup file: opens it, reads or writes the byte-order mark, decides the
// file's encoding, moves the bytes and converts between that encoding and the document's text. Every
// step leaves a result item in the result text.
//
// A save never writes the target itself: the text goes to a new file in the same folder, which
// replaces the target only once it is complete, flushed and closed. Whatever fails before that, the
// old file stays as it was.
//
// Traits is the document's (see UnitTraits.h): UTF-16 text, or 8-bit text in the ANSI code page.
template <class Traits>
class MarkupFileStream
{
public:
    using Unit = typename Traits::Unit;
    using String = std::basic_string<Unit>;

    // Bytes of text a file may hold after its mark: any more would not fit the document's offsets
    // nor the system conversion calls.
    static constexpr uint64_t MaxTextBytes = INT32_MAX;

    explicit MarkupFileStream(uint32_t flags);
    ~MarkupFileStream();
    MarkupFileStream(const MarkupFileStream&) = delete;
    MarkupFileStream& operator=(const MarkupFileStream&) = delete;

    // Read mode: opens the file, recognises its mark and decides its encoding. Write mode: checks
    // that the target can be written; the new file beside it is made (with the mark) by the first
    // write, once the text has been converted.
    bool Open(const Unit* path);
    // An argument other than the stream's encoding overrides it for an 8-bit file; otherwise the
    // argument receives the stream's encoding.
    void ApplyEncodingArgument(String* argument);
    // Write mode, before Open: the encoding from the mark bits, else the one the text declares, else
    // UTF-8, then the argument. UTF-16 is always written with its mark; UTF-32 is refused.
    bool ChooseWriteEncoding(const String& text, String* argument);

    bool ReadText(String& text);
    bool ReadBlock(void* buffer);
    bool WriteText(const Unit* text, int64_t length);
    bool WriteBlock(void* ownBuffer, const void* data);
    // Read mode: false when no file was open. Write mode: true when the new file was flushed, closed
    // and put in the target's place (never after a failed step).
    bool Close();
    // Adds a "file_error" item for the calling thread's last system error; returns false.
    bool ReportFileError();

    uint32_t Flags() const { return flags_; }
    const String& ResultText() const { return resultText_; }
    const String& Encoding() const { return encoding_; }
    uint64_t FileSize() const { return fileSize_; }
    uint64_t Position() const { return position_; }
    uint64_t BlockLength() const { return blockLength_; }
    void SetBlockLength(uint64_t length) { blockLength_ = length; }

private:
    bool OpenForReading(const Unit* path);
    bool OpenForWriting(const Unit* path);
    bool CreateNewFile();
    // The reads by the file's kind: an 8-bit file into UTF-16 text; into 8-bit text, a file with a
    // UTF-16 mark and an 8-bit file.
    bool ReadTextConverted(String& text, bool partial);
    bool ReadUtf16Converted(String& text, bool partial);
    bool ReadEightBit(String& text, bool partial);
    // Converts the units of the last block into the text (replaced only on success); items
    // "converted_to" and "conversion_loss".
    bool ConvertToText(const String& sourceName, const void* source, const String& targetName, String& text);
    void TrimIncompleteTail(const void* block);
    void AddItem(const char* name, const String* text, uint32_t itemFlags, int64_t number);
    bool Fail(uint32_t error);
    bool Seek(uint64_t offset);
    void DiscardNewFile();

    UniqueHandle file_;        // empty when no file is open
    uint32_t flags_;
    uint64_t blockLength_ = 0; // bytes of the next read or write
    uint64_t fileSize_ = 0;    // taken at open in read mode
    uint64_t position_ = 0;    // bytes consumed or written so far, the mark included
    uint32_t unitSize_ = 1;    // 2 for a file with a UTF-16 mark
    uint64_t units_ = 0;       // of the last block
    String resultText_;
    String encoding_;
    std::wstring targetPath_;  // write mode: the file to replace
    std::wstring newPath_;     // write mode: the file being written
    bool failed_ = false;      // a step reported a file error; a save then keeps the target
};
