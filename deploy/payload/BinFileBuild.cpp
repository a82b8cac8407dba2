// Filling a payload file object with files and taking them out again: compressed entries appended
// to the staging file (version 0), or one self-extracting archive built by the outside archiver
// (version 1).
#include "BinFile.h"

#include "CollectFiles.h"
#include "CommentFile.h"
#include "FileRoutines.h"
#include "FileSystemSeam.h"
#include "Md5.h"
#include "PayloadPaths.h"
#include "RunProcess.h"
#include "UniqueHandle.h"

#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr uint64_t FormatLimit = 0xFFFFFFFFu;  // sizes and positions of the format are 32-bit
constexpr DWORD IoBlock = 1u << 22;
// The staged archive does not match the payload it came from.
constexpr int ArchiveChanged = -static_cast<int>(ERROR_INVALID_DATA);

int ErrorOr(int fallback) {
    const int code = NegatedLastError();
    return code != 0 ? code : fallback;
}

bool WriteBlocks(HANDLE file, const unsigned char* bytes, uint64_t count) {
    while (count > 0) {
        const DWORD chunk = count < IoBlock ? static_cast<DWORD>(count) : IoBlock;
        DWORD written = 0;
        if (!FsWriteFile(file, bytes, chunk, &written) || written != chunk) {
            return false;
        }
        bytes += chunk;
        count -= chunk;
    }
    return true;
}

bool ReadBlocks(HANDLE file, unsigned char* bytes, uint64_t count) {
    while (count > 0) {
        const DWORD chunk = count < IoBlock ? static_cast<DWORD>(count) : IoBlock;
        DWORD read = 0;
        if (!FsReadFile(file, bytes, chunk, &read) || read != chunk) {
            return false;
        }
        bytes += chunk;
        count -= chunk;
    }
    return true;
}

bool SeekTo(HANDLE file, uint64_t offset, DWORD method = FILE_BEGIN, uint64_t* now = nullptr) {
    LARGE_INTEGER to, at;
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file, to, &at, method)) {
        return false;
    }
    if (now) {
        *now = static_cast<uint64_t>(at.QuadPart);
    }
    return true;
}

// The digest as the index writes it: 32 upper-case hexadecimal digits.
template <size_t N>
void DigestText(Md5Context& context, char (&hex)[N]) {
    static_assert(N >= 33, "room for 32 digits and a NUL");
    unsigned char digest[16];
    Md5Final(digest, &context);
    for (int i = 0; i < 16; ++i) {
        std::snprintf(hex + 2 * i, 3, "%02X", digest[i]);
    }
}

template <size_t N>
void DigestOfBytes(const unsigned char* bytes, uint64_t count, char (&hex)[N]) {
    Md5Context context;
    Md5Init(&context);
    for (uint64_t done = 0; done < count;) {
        const unsigned int chunk = count - done < IoBlock ? static_cast<unsigned int>(count - done) : IoBlock;
        Md5Update(&context, bytes + done, chunk);
        done += chunk;
    }
    DigestText(context, hex);
}

// The digest of a whole open file, read from its start in blocks; false when it cannot be read.
template <size_t N>
bool DigestOfFile(HANDLE file, char (&hex)[N]) {
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[1 << 16]);
    if (!block || !SeekTo(file, 0)) {
        return false;
    }
    Md5Context context;
    Md5Init(&context);
    DWORD read = 0;
    while (ReadFile(file, block.get(), 1 << 16, &read, nullptr)) {
        if (read == 0) {
            DigestText(context, hex);
            return true;
        }
        Md5Update(&context, block.get(), read);
    }
    return false;
}

uint64_t Ticks(const FILETIME& time) {
    return uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime;
}

// The name in the ANSI code page, when it converts there exactly and fits the index (255 bytes) and
// would name the same file again when extracted.
bool EntryNameOf(const std::wstring& name, char (&out)[256]) {
    if (name.empty() || name.size() > 255) {
        return false;
    }
    BOOL lossy = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), static_cast<int>(name.size()),
                                           out, 255, nullptr, &lossy);
    if (length <= 0 || lossy) {
        return false;
    }
    out[length] = '\0';
    wchar_t back[256];
    const int backLength = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, out, length, back, 256);
    return backLength == static_cast<int>(name.size()) && name.compare(0, name.size(), back, backLength) == 0 &&
           IsSafeEntryName(reinterpret_cast<const char16_t*>(name.c_str()), name.size());
}

// An 8-bit entry name as a path piece; empty when it does not convert.
std::wstring WideName(const char* name, size_t length) {
    wchar_t wide[256];
    const int count = length == 0 || length > 255
                          ? 0
                          : MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, static_cast<int>(length), wide, 256);
    return std::wstring(wide, count > 0 ? count : 0);
}

bool HoldsQuote(const std::wstring& text) {
    return text.find(L'"') != std::wstring::npos;
}

// A whole-file buffer that only grows: allocated afresh for every entry, a large buffer is new
// virtual memory each time, and faulting its pages in cost more than the zlib work on them.
class ReusedBuffer {
public:
    // Room for `size` bytes (at least one), or null when it cannot be had.
    unsigned char* Room(uint64_t size) {
        size = std::max<uint64_t>(size, 1);
        if (size > capacity_) {
            // The old buffer goes first: never two of them at once.
            bytes_.reset();
            capacity_ = 0;
            bytes_.reset(new (std::nothrow) unsigned char[size]);
            capacity_ = bytes_ ? size : 0;
        }
        return bytes_.get();
    }

private:
    std::unique_ptr<unsigned char[]> bytes_;
    uint64_t capacity_ = 0;
};

// A whole source file, read once for both its digest and its compression.
struct SourceFile {
    unsigned char* bytes = nullptr;
    uint64_t size = 0;
    FILETIME written{};
};

// 0, -1 when the file cannot be opened, -2 when it cannot be read whole or is beyond the format.
int ReadSource(const std::wstring& path, ReusedBuffer& buffer, SourceFile& file) {
    UniqueHandle handle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER size;
    if (!handle) {
        return -1;
    }
    if (!GetFileTime(handle.Get(), nullptr, nullptr, &file.written) || !GetFileSizeEx(handle.Get(), &size) ||
        static_cast<uint64_t>(size.QuadPart) > FormatLimit - PayloadRecordSize) {
        return -2;
    }
    file.size = static_cast<uint64_t>(size.QuadPart);
    if (file.size == 0) {
        return 0;
    }
    file.bytes = buffer.Room(file.size);
    return file.bytes && ReadBlocks(handle.Get(), file.bytes, file.size) ? 0 : -2;
}

}  // namespace

struct BinFile::EntryScratch {
    ReusedBuffer source;    // building: the file; extracting: the stored stream
    ReusedBuffer produced;  // building: the compressed stream; extracting: the file
    std::wstring madeFolder;  // extracting: the folder of the last entry, known to exist
};

int BinFile::AddEntry(const std::wstring& folder, const std::wstring& name) {
    EntryScratch scratch;
    return AddEntry(folder, name, scratch);
}

int BinFile::AddEntry(const std::wstring& folder, const std::wstring& name, EntryScratch& scratch) {
    if (!staging_) {
        return -1;
    }
    SourceFile source;
    const int read = ReadSource(folder + L"\\" + name, scratch.source, source);
    if (read != 0) {
        return read;
    }
    BinFileEntry entry{};
    if (!EntryNameOf(name, entry.name)) {
        return -2;
    }
    // Same capacity rule as whole-file compression: never too small for data that does not shrink.
    unsigned char* compressed = nullptr;
    unsigned long compressedLength = 0;
    if (source.size > 0) {
        DigestOfBytes(source.bytes, source.size, entry.md5);
        const uint64_t bound = compressBound(static_cast<uLong>(source.size));
        const uint64_t capacity = std::max<uint64_t>(bound, std::max<uint64_t>(source.size, 1024) + 100);
        if (capacity > FormatLimit) {
            return -2;
        }
        compressed = scratch.produced.Room(capacity);
        compressedLength = static_cast<unsigned long>(capacity);
        if (!compressed || CompressBuffer(compressed, &compressedLength, source.bytes,
                                          static_cast<unsigned long>(source.size)) != Z_OK) {
            return -2;
        }
        DigestOfBytes(compressed, compressedLength, entry.zipmd5);
    }

    // Appended at the end, wherever earlier work left the file position.
    uint64_t position = 0;
    if (!SeekTo(staging_.Get(), 0, FILE_END, &position)) {
        return -2;
    }
    const uint64_t pieceLength = uint64_t{PayloadRecordSize} + compressedLength;
    if (position + pieceLength > FormatLimit) {
        return -2;
    }
    entry.filelen = static_cast<uint32_t>(source.size);
    entry.zipfilelen = static_cast<uint32_t>(pieceLength);
    entry.zipfilepos = static_cast<uint32_t>(position);
    uint8_t record[PayloadRecordSize];
    WriteRecord(MakeRecord(0, compressedLength, entry.filelen, Ticks(source.written), entry.name), record);
    if (!WriteBlocks(staging_.Get(), record, sizeof record) ||
        !WriteBlocks(staging_.Get(), compressed, compressedLength)) {
        // No half piece stays behind for the next entry to follow.
        SeekTo(staging_.Get(), position);
        SetEndOfFile(staging_.Get());
        return -2;
    }
    entries_.push_back(entry);
    return static_cast<int>(entries_.size());
}

int BinFile::MakeArchiveEntry(const std::wstring& folder, const std::wstring& name, BinFileEntry& entry) {
    entry = BinFileEntry{};
    if (!EntryNameOf(name, entry.name)) {
        return -2;
    }
    UniqueHandle file(CreateFileW((folder + L"\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER size;
    if (!file || !GetFileSizeEx(file.Get(), &size)) {
        return -1;
    }
    // An empty file has no digest, as in a version 0 entry.
    if (size.QuadPart > 0 && !DigestOfFile(file.Get(), entry.md5)) {
        return -1;
    }
    return 0;
}

int BinFile::RunArchiver(const std::wstring& arguments, const std::vector<BinFileEntry>& made) {
    wchar_t archiver[MAX_PATH];
    if (GetArchiverPath(archiver) <= 0) {
        return -1;
    }
    // The comment file gives the archive its settings and exists only while the archiver runs.
    CommentFile comment;
    if (!comment.IsWritten() || HoldsQuote(comment.GetPath())) {
        return -1;
    }
    entries_.insert(entries_.end(), made.begin(), made.end());
    DeleteFileW(archivePath_.c_str());
    std::memset(header_.archiveDigest, 0, sizeof header_.archiveDigest);
    const int result =
        RunProcess(archiver, (arguments + L" -z\"" + comment.GetPath() + L"\"").c_str(), nullptr);
    comment.Delete();
    if (result == 0) {
        // The archive this object built needs no other check before it runs.
        UniqueHandle archive(CreateFileW(archivePath_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
        if (!archive || !DigestOfFile(archive.Get(), header_.archiveDigest)) {
            return ErrorOr(-1);
        }
    }
    return result;
}

int32_t BinFile::AddFile(const wchar_t* path) {
    const std::wstring full = path ? path : L"";
    const size_t slash = full.rfind(L'\\');
    if (slash == std::wstring::npos) {
        return -1;
    }
    const std::wstring folder = full.substr(0, slash);
    const std::wstring name = full.substr(slash + 1);
    if (version_ == 0) {
        return AddEntry(folder, name);
    }
    if (version_ != 1) {
        return -1;
    }
    std::vector<BinFileEntry> made(1);
    if (GetArchiverPath(nullptr) <= 0 || archivePath_.empty() || HoldsQuote(full) || HoldsQuote(archivePath_) ||
        MakeArchiveEntry(folder, name, made[0]) != 0) {
        return -1;
    }
    // The file's own path: the archive holds that one file under its name.
    return RunArchiver(L"  a \"" + archivePath_ + L"\" \"" + full +
                       L"\" -k -r -s -m5 -sfxDefault.SFX -ep1 -y -c- -inul ", made);
}

int32_t BinFile::AddFolder(const wchar_t* folderPath) {
    std::wstring folder = folderPath ? folderPath : L"";
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) {
        folder.pop_back();
    }
    if (version_ != 0 && version_ != 1) {
        return -1;
    }
    if (version_ == 1 && (GetArchiverPath(nullptr) <= 0 || archivePath_.empty())) {
        return -1;
    }
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (folder.empty() || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return -1;
    }
    std::vector<std::wstring> files;
    CollectFiles(folder, files);
    if (version_ == 0) {
        EntryScratch scratch;
        int added = 0;
        for (const std::wstring& file : files) {
            if (AddEntry(folder, file.substr(folder.size() + 1), scratch) < 0) {
                return -2;
            }
            ++added;
        }
        return added;
    }

    if (HoldsQuote(folder) || HoldsQuote(archivePath_)) {
        return -1;
    }
    std::vector<BinFileEntry> made(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        if (MakeArchiveEntry(folder, files[i].substr(folder.size() + 1), made[i]) != 0) {
            return -2;
        }
    }
    return RunArchiver(L" a \"" + archivePath_ + L"\" \"" + folder +
                       L"\\*.*\" -k -r -s -m5 -sfxDefault.SFX -ep1 -y -c- -inul", made);
}

int BinFile::ExtractEntry(const PayloadRecord& record, const unsigned char* stored, const std::wstring& path,
                          EntryScratch& scratch) {
    const std::wstring entryFolder = path.substr(0, path.rfind(L'\\'));
    // Entries of one folder follow each other: the folders are made once for them.
    const bool folderKnown = entryFolder == scratch.madeFolder;
    if (!folderKnown) {
        scratch.madeFolder.clear();
        const int created = CreateFolders(entryFolder.c_str());
        if (created != 0) {
            return created;
        }
        scratch.madeFolder = entryFolder;
    }
    // Decompressed before the file is touched: damaged data leaves an older file as it was.
    unsigned char* bytes = nullptr;
    unsigned long length = record.fullLength;
    if (record.storedLength > 0) {
        bytes = scratch.produced.Room(record.fullLength);
        if (!bytes) {
            return Z_MEM_ERROR;
        }
        const int inflated = UncompressBuffer(bytes, &length, stored, record.storedLength);
        if (inflated != Z_OK) {
            return inflated < 0 ? inflated : Z_DATA_ERROR;
        }
        if (length != record.fullLength) {
            return Z_DATA_ERROR;
        }
    } else if (record.fullLength != 0) {
        return Z_DATA_ERROR;
    }
    UniqueHandle file(FsCreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL));
    if (!file && folderKnown && GetLastError() == ERROR_PATH_NOT_FOUND) {
        // The folder went away since the entry before: made again, as for any other entry.
        scratch.madeFolder.clear();
        const int created = CreateFolders(entryFolder.c_str());
        if (created != 0) {
            return created;
        }
        scratch.madeFolder = entryFolder;
        file.Reset(FsCreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL));
    }
    if (!file) {
        return -1;
    }
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(record.time);
    time.dwHighDateTime = static_cast<DWORD>(record.time >> 32);
    if (!WriteBlocks(file.Get(), bytes, length) || !FsSetEndOfFile(file.Get()) ||
        !FsSetFileTime(file.Get(), &time) || !file.Close()) {
        const int code = ErrorOr(-1);
        file.Reset();
        // A part of the file would pass for the file.
        FsDeleteFileW(path.c_str());
        return code;
    }
    return 0;
}

int BinFile::ExtractArchive(const std::wstring& folder) {
    // Held without write sharing from the check until the archive has run: no writer can change it
    // in between.
    UniqueHandle archive(CreateFileW(archivePath_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     0, nullptr));
    if (!archive) {
        return ErrorOr(-1);
    }
    char digest[33] = {};
    if (!DigestOfFile(archive.Get(), digest)) {
        return ErrorOr(-1);
    }
    if (header_.archiveDigest[0] == '\0' || _stricmp(digest, header_.archiveDigest) != 0) {
        return ArchiveChanged;
    }
    return RunProcess(archivePath_.c_str(), L"", folder.c_str());
}

int32_t BinFile::ExtractAll(const wchar_t* folderPath) {
    std::wstring folder = folderPath ? folderPath : L"";
    if (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) {
        folder.pop_back();
    }
    if (folder.empty()) {
        return -1;
    }
    const int created = CreateFolders(folder.c_str());
    if (created != 0) {
        return created;
    }
    if (version_ == 1) {
        return ExtractArchive(folder);
    }
    if (version_ != 0) {
        return -1;
    }
    if (entries_.empty()) {
        return 0;
    }
    LARGE_INTEGER stagingSize;
    if (!staging_ || !GetFileSizeEx(staging_.Get(), &stagingSize)) {
        return -1;
    }
    const uint64_t stagingEnd = static_cast<uint64_t>(stagingSize.QuadPart);
    const bool selecting = selection_.size() == entries_.size();
    EntryScratch scratch;
    int extracted = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (selecting && selection_[i] == 0) {
            continue;
        }
        const BinFileEntry& entry = entries_[i];
        if (!SeekTo(staging_.Get(), entry.zipfilepos)) {
            continue;
        }
        uint8_t head[PayloadRecordSize];
        if (uint64_t{entry.zipfilepos} + PayloadRecordSize > stagingEnd ||
            !ReadBlocks(staging_.Get(), head, sizeof head)) {
            break;
        }
        // The record must describe this entry, or the bytes that follow belong to something else.
        PayloadRecord record;
        if (!ReadRecord(head, sizeof head, &record)) {
            continue;
        }
        const std::wstring indexName = WideName(entry.name, strnlen(entry.name, sizeof entry.name));
        const std::wstring recordName = WideName(record.name, strnlen(record.name, sizeof record.name));
        if (indexName.empty() || recordName.empty() ||
            !IsSafeEntryName(reinterpret_cast<const char16_t*>(recordName.c_str()), recordName.size()) ||
            CompareStringOrdinal(indexName.c_str(), -1, recordName.c_str(), -1, TRUE) != CSTR_EQUAL ||
            entry.zipfilelen < PayloadRecordSize || record.storedLength != entry.zipfilelen - PayloadRecordSize ||
            record.fullLength != entry.filelen) {
            continue;
        }
        // Nothing is allocated for bytes the staging file does not hold.
        if (uint64_t{entry.zipfilepos} + entry.zipfilelen > stagingEnd) {
            break;
        }
        unsigned char* stored = scratch.source.Room(uint64_t{record.storedLength} + 1);
        if (!stored) {
            continue;
        }
        if (!ReadBlocks(staging_.Get(), stored, record.storedLength)) {
            break;
        }
        if (ExtractEntry(record, stored, folder + L"\\" + indexName, scratch) >= 0) {
            ++extracted;
        }
    }
    return extracted;
}
