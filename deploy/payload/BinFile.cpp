#include "BinFile.h"

#include "FileRoutines.h"
#include "IMarkup.h"
#include "IModContainer.h"
#include "IMsgBus.h"
#include "IPkgFactory.h"
#include "IPkgManager.h"
#include "Md5.h"
#include "OwnedRef.h"
#include "PayloadPaths.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr DWORD CopyBlockSize = 8192;
// A read that ends before the bytes it needs, with no system error to report.
constexpr int EndOfFileCode = -static_cast<int>(ERROR_HANDLE_EOF);

// The system's error when it reports one, else the given code: a short transfer is never a success.
int FailureCode(int fallback)
{
    const int code = NegatedLastError();
    return code != 0 ? code : fallback;
}

uint64_t SystemTimeNow()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime;
}

bool WriteAll(HANDLE file, const void* bytes, DWORD count)
{
    DWORD written = 0;
    return WriteFile(file, bytes, count, &written, nullptr) && written == count;
}

bool ReadAll(HANDLE file, void* bytes, DWORD count)
{
    DWORD read = 0;
    return ReadFile(file, bytes, count, &read, nullptr) && read == count;
}

bool Seek(HANDLE file, uint64_t position)
{
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(position);
    return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) != 0;
}

bool Position(HANDLE file, uint64_t* position)
{
    LARGE_INTEGER zero{};
    LARGE_INTEGER at;
    if (!SetFilePointerEx(file, zero, &at, FILE_CURRENT)) {
        return false;
    }
    *position = static_cast<uint64_t>(at.QuadPart);
    return true;
}

bool FileSize(HANDLE file, uint64_t* size)
{
    LARGE_INTEGER value;
    if (!GetFileSizeEx(file, &value)) {
        return false;
    }
    *size = static_cast<uint64_t>(value.QuadPart);
    return true;
}

void HexOf(const unsigned char digest[16], char* hex)
{
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        hex[2 * i] = digits[digest[i] >> 4];
        hex[2 * i + 1] = digits[digest[i] & 15];
    }
    hex[32] = '\0';
}

// The digest of `length` bytes from the file's current position, read in blocks; false when the
// file ends first.
bool Md5HexOfRange(HANDLE file, uint64_t length, char* hex)
{
    Md5Context context;
    Md5Init(&context);
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[65536]);
    if (!block) {
        return false;
    }
    while (length > 0) {
        const DWORD want = static_cast<DWORD>(std::min<uint64_t>(length, 65536));
        if (!ReadAll(file, block.get(), want)) {
            return false;
        }
        Md5Update(&context, block.get(), want);
        length -= want;
    }
    unsigned char digest[16];
    Md5Final(digest, &context);
    HexOf(digest, hex);
    return true;
}

// Copies up to `length` bytes (all that is left when length is UINT64_MAX) in blocks. 0, the
// system's error, or EndOfFileCode when the source ends before `length` bytes.
int CopyBytes(HANDLE from, HANDLE to, uint64_t length, uint64_t* copied = nullptr)
{
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[CopyBlockSize]);
    if (!block) {
        return -static_cast<int>(ERROR_NOT_ENOUGH_MEMORY);
    }
    const bool toEnd = length == UINT64_MAX;
    uint64_t total = 0;
    while (toEnd || total < length) {
        const DWORD want = static_cast<DWORD>(std::min<uint64_t>(toEnd ? CopyBlockSize : length - total, CopyBlockSize));
        DWORD read = 0;
        if (!ReadFile(from, block.get(), want, &read, nullptr)) {
            return FailureCode(EndOfFileCode);
        }
        if (read == 0) {
            break;
        }
        if (!WriteAll(to, block.get(), read)) {
            return FailureCode(-static_cast<int>(ERROR_HANDLE_DISK_FULL));
        }
        total += read;
    }
    if (copied) {
        *copied = total;
    }
    return toEnd || total == length ? 0 : EndOfFileCode;
}

std::wstring WideOf(const char* text)
{
    const int count = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (count <= 0) {
        return std::wstring();
    }
    std::wstring wide(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], count);
    wide.resize(static_cast<size_t>(count - 1));
    return wide;
}

// Entry names arrive in the ANSI code page; one that does not convert cannot name a file.
bool DecodeAnsiName(const char* bytes, size_t length, std::u16string& out)
{
    if (length == 0) {
        return false;
    }
    const int count = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(length), nullptr, 0);
    if (count <= 0) {
        return false;
    }
    out.assign(static_cast<size_t>(count), u'\0');
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(length),
                               reinterpret_cast<wchar_t*>(&out[0]), count) == count;
}

bool IsOkStatus(const char* status)
{
    return (status[0] == 'o' || status[0] == 'O') && (status[1] == 'k' || status[1] == 'K') && status[2] == '\0';
}

// The number in the text of the element's first child of that name, read like the version text.
bool ReadChildNumber(IMarkup* element, const wchar_t* name, int32_t* number)
{
    element->RewindChild();
    if (!element->FindChildElement(name)) {
        return false;
    }
    DualString text;
    text.AttachMarkupString(element->GetChildText());
    const char* narrow = text.GetNarrow();
    *number = narrow ? ReadVersionNumber(narrow, std::strlen(narrow)) : 0;
    return true;
}

template <size_t N>
void CopyText(char (&out)[N], const char* text)
{
    const size_t length = strnlen(text, N - 1);
    std::memcpy(out, text, length);
    std::fill(out + length, out + N, '\0');
}

} // namespace

IPkgObject* CreateBinFile() noexcept
{
    return new (std::nothrow) BinFile;
}

BinFile::BinFile()
{
    CopyText(header_.typeTag, PayloadTypeTag);
    CopyText(header_.versionText, "0");
}

BinFile::~BinFile()
{
    DeleteStagingFiles();
    if (deleteSource_) {
        const wchar_t* source = sourcePath_.GetWide();
        if (source && *source) {
            DeleteFileW(source);
        }
    }
    SetListener(nullptr);
}

bool BinFile::Init(IPkgManager* manager, IPkgInfo* package, const wchar_t* config)
{
    manager_ = manager;
    package_ = package;
    if (container_ || !manager) {
        return true;
    }
    IPkgFactory* factory = manager->GetFactory();
    if (!factory) {
        return true;
    }
    TakeRef(factory);
    container_ = factory->GetContainer();
    DropRef(factory);
    if (!config || !container_) {
        return true;
    }
    OwnedRef<IMarkup> document(container_->CreateDocument());
    if (!document || !document->SetDocumentText(config) || !document->IsWellFormed() ||
        !document->FindElement(nullptr)) {
        return true;
    }
    int32_t number = 0;
    if (ReadChildNumber(document.Get(), L"version", &number)) {
        // Version 1 payloads are built by the archiver; without it they are built as version 0.
        version_ = number == 1 && GetArchiverPath(nullptr) <= 0 ? 0 : number;
        // The header states the version the object builds.
        std::snprintf(header_.versionText, sizeof header_.versionText, "%d", static_cast<int>(version_));
    }
    if (ReadChildNumber(document.Get(), L"FileBindFlag", &number)) {
        deleteSource_ = number;
    }
    return true;
}

void BinFile::Uninit()
{
    manager_ = nullptr;
    package_ = nullptr;
}

int32_t BinFile::SetListener(IMsgBus* listener)
{
    if (listener && listener_) {
        return listener == listener_ ? 0 : -2;
    }
    if (listener) {
        TakeRef(listener);
        listener_ = listener;
        return 0;
    }
    IMsgBus* held = listener_;
    listener_ = nullptr;
    DropRef(held);
    return 0;
}

int32_t BinFile::Cancel()
{
    return 0;
}

void BinFile::DeleteStagingFiles()
{
    staging_.Reset();
    if (!stagingPath_.empty()) {
        DeleteFileW(stagingPath_.c_str());
    }
    if (!archivePath_.empty()) {
        DeleteFileW(archivePath_.c_str());
    }
}

int BinFile::MakeStagingPaths()
{
    DeleteStagingFiles();
    stagingPath_.clear();
    archivePath_.clear();
    const std::wstring folder = SystemTempFolder() + L"SelkaSetup";
    const int created = CreateFolders(folder.c_str());
    if (created != 0) {
        return created;
    }
    // The staging file is claimed "new only": a clash takes the next number, so no object ever
    // touches another's files.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::wstring stem = folder + L"\\SetupFile" + NextFileNumberText();
        const std::wstring archive = stem + L".exe";
        if (GetFileAttributesW(archive.c_str()) != INVALID_FILE_ATTRIBUTES) {
            continue;
        }
        const std::wstring staging = stem + L".mr";
        UniqueHandle file(CreateFileW(staging.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            if (GetLastError() == ERROR_FILE_EXISTS) {
                continue;
            }
            return FailureCode(-1);
        }
        stagingPath_ = staging;
        archivePath_ = archive;
        staging_ = std::move(file);
        return 0;
    }
    return -static_cast<int>(ERROR_FILE_EXISTS);
}

int BinFile::ResetStaging()
{
    DeleteStagingFiles();
    entries_.clear();
    selection_.clear();
    header_ = BinFileHeader{};
    CopyText(header_.typeTag, PayloadTypeTag);
    std::snprintf(header_.versionText, sizeof header_.versionText, "%d", static_cast<int>(version_));
    const int made = MakeStagingPaths();
    if (made != 0) {
        return made;
    }
    uint8_t start[PayloadStartSize];
    WritePayloadStart(SystemTimeNow(), start);
    if (!WriteAll(staging_.Get(), start, sizeof start)) {
        const int code = FailureCode(EndOfFileCode);
        staging_.Reset();
        return code;
    }
    return 0;
}

int32_t BinFile::Open(const wchar_t* path)
{
    sourcePath_.AssignWide(path);
    if (ResetStaging() < 0) {
        return -1;
    }
    const wchar_t* source = sourcePath_.GetWide();
    UniqueHandle file(CreateFileW(source ? source : L"", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        // Only a file that is not there starts an empty object; one that cannot be read is an
        // error, or a later Save would replace it with an empty payload.
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : -1;
    }
    const int32_t configured = version_;
    if (ReadHeaderAndIndex(file.Get()) == 0 && StagePayload(file.Get()) == 0) {
        return 0;
    }
    // Nothing of the file stays half read: the object is empty again, as configured.
    file.Reset();
    version_ = configured;
    ResetStaging();
    return -1;
}

int BinFile::ReadHeaderAndIndex(HANDLE source)
{
    uint8_t header[PayloadHeaderSize];
    if (!ReadAll(source, header, sizeof header)) {
        return -2;
    }
    if (ParseHeader(header, sizeof header, &header_) != HeaderOk) {
        return -3;
    }
    version_ = HeaderVersion(header_);
    // The index is read only when the file holds it: its length comes from the file itself.
    uint64_t size = 0;
    if (!FileSize(source, &size) || size < PayloadHeaderSize + uint64_t{header_.indexLength}) {
        return -4;
    }
    std::unique_ptr<uint8_t[]> index(new (std::nothrow) uint8_t[header_.indexLength]);
    if (!index || !ReadAll(source, index.get(), header_.indexLength)) {
        return -4;
    }
    if (ParseIndex(index.get(), header_.indexLength, header_.indexLength, version_, DecodeAnsiName, entries_) !=
        IndexOk) {
        return -5;
    }
    return 0;
}

int BinFile::StagePayload(HANDLE source)
{
    if (!staging_ || !Seek(staging_.Get(), 0) || !SetEndOfFile(staging_.Get())) {
        return -1;
    }
    uint8_t head[PayloadRecordSize];
    if (!ReadAll(source, head, sizeof head)) {
        return -1;
    }
    if (version_ == 0) {
        if (!WriteAll(staging_.Get(), head, sizeof head)) {
            return FailureCode(-1);
        }
        return CopyBytes(source, staging_.Get(), UINT64_MAX);
    }
    if (version_ != 1) {
        return -1;
    }
    UniqueHandle archive(CreateFileW(archivePath_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!archive) {
        return FailureCode(-1);
    }
    uint8_t skipped[PayloadBlockSize];
    if (!ReadAll(source, skipped, sizeof skipped)) {
        return -1;
    }
    const int copied = CopyBytes(source, archive.Get(), UINT64_MAX);
    if (copied != 0) {
        return copied;
    }
    PayloadRecord record;
    ReadRecord(head, sizeof head, &record);
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(record.time);
    time.dwHighDateTime = static_cast<DWORD>(record.time >> 32);
    return SetFileTime(archive.Get(), nullptr, nullptr, &time) ? 0 : FailureCode(-1);
}

const wchar_t* BinFile::GetPath()
{
    return sourcePath_.GetWide();
}

int32_t BinFile::Save()
{
    const wchar_t* source = sourcePath_.GetWide();
    const std::wstring target = source ? source : L"";
    // Everything goes to a new file beside the target, which replaces it only once complete: a
    // failure at any step leaves the old file as it was.
    UniqueHandle file;
    std::wstring temporary;
    for (int attempt = 0; attempt < 1000 && !file; ++attempt) {
        temporary = target + L"." + NextFileNumberText() + L".tmp";
        file.Reset(CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file && GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    if (!file) {
        return FailureCode(-1);
    }
    int result = WriteSaveFile(file.Get());
    if (result == 0 && !file.Close()) {
        result = FailureCode(-6);
    }
    if (result == 0 && !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        result = FailureCode(-6);
    }
    if (result != 0) {
        file.Reset();
        DeleteFileW(temporary.c_str());
        return result;
    }
    // The staged archive went into the file; it is dropped only now that the file is in place.
    if (version_ == 1) {
        DeleteFileW(archivePath_.c_str());
    }
    return 0;
}

int BinFile::WriteSaveFile(HANDLE file)
{
    char archiveDigest[33] = {};
    if (version_ == 1) {
        UniqueHandle archive(CreateFileW(archivePath_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        uint64_t size = 0;
        if (!archive || !FileSize(archive.Get(), &size) || size == 0 ||
            !Md5HexOfRange(archive.Get(), size, archiveDigest)) {
            archiveDigest[0] = '\0';
        }
    }
    uint8_t fields[HeaderIndexDigestField.offset];
    PutTextField(fields + HeaderTypeTagField.offset, HeaderTypeTagField.width, header_.typeTag);
    PutTextField(fields + HeaderVersionField.offset, HeaderVersionField.width, header_.versionText);
    PutTextField(fields + HeaderTotalSizeField.offset, HeaderTotalSizeField.width, header_.totalSizeText);
    PutTextField(fields + HeaderArchiveDigestField.offset, HeaderArchiveDigestField.width, archiveDigest);
    for (const HeaderField& field : {HeaderTypeTagField, HeaderVersionField, HeaderTotalSizeField,
                                     HeaderArchiveDigestField}) {
        if (!WriteAll(file, fields + field.offset, field.width)) {
            return -1;
        }
    }

    const std::vector<uint8_t> index = BuildIndex(entries_, selection_.data(), selection_.size(), SystemTimeNow());
    if (index.empty()) {
        return -2;
    }
    char indexDigest[33] = {};
    Md5HexOfBuffer(index.data() + PayloadRecordSize, static_cast<int>(index.size() - PayloadRecordSize), indexDigest);
    uint8_t digestField[HeaderIndexDigestField.width];
    PutTextField(digestField, sizeof digestField, indexDigest);
    if (!WriteAll(file, digestField, sizeof digestField)) {
        return -2;
    }
    uint8_t lengthField[HeaderIndexLengthField.width];
    PutTextField(lengthField, sizeof lengthField, std::to_string(index.size()).c_str());
    if (!WriteAll(file, lengthField, sizeof lengthField)) {
        return -3;
    }
    if (!WriteAll(file, index.data(), static_cast<DWORD>(index.size()))) {
        return -4;
    }
    const int payload = WritePayload(file);
    if (payload != 0) {
        return payload;
    }

    uint64_t size = 0;
    if (!FlushFileBuffers(file) || !SetEndOfFile(file) || !FileSize(file, &size) ||
        !Seek(file, HeaderTotalSizeField.offset)) {
        return -6;
    }
    uint8_t sizeField[HeaderTotalSizeField.width];
    PutTextField(sizeField, sizeof sizeField, std::to_string(size).c_str());
    if (!WriteAll(file, sizeField, sizeof sizeField) || !FlushFileBuffers(file)) {
        return -6;
    }
    return 0;
}

int BinFile::WritePayload(HANDLE file)
{
    if (version_ == 1) {
        UniqueHandle archive(CreateFileW(archivePath_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        uint64_t size = 0;
        FILETIME written{};
        if (!archive || !FileSize(archive.Get(), &size) || !GetFileTime(archive.Get(), nullptr, nullptr, &written)) {
            return FailureCode(-5);
        }
        const uint32_t length = static_cast<uint32_t>(size);
        uint8_t start[PayloadStartSize] = {};
        WriteRecord(MakeRecord(length, length, length,
                               uint64_t{written.dwHighDateTime} << 32 | written.dwLowDateTime, PayloadRecordName),
                    start);
        if (!WriteAll(file, start, sizeof start)) {
            return FailureCode(-5);
        }
        uint64_t copied = 0;
        const int result = CopyBytes(archive.Get(), file, UINT64_MAX, &copied);
        if (result != 0) {
            return result;
        }
        return copied == size ? 0 : -5;
    }

    uint64_t stagingSize = 0;
    if (!staging_ || !FileSize(staging_.Get(), &stagingSize) || stagingSize == 0) {
        return 0;
    }
    if (!Seek(staging_.Get(), 0)) {
        return FailureCode(-3);
    }
    uint8_t start[PayloadStartSize];
    if (!ReadAll(staging_.Get(), start, sizeof start)) {
        return -3;
    }
    if (!WriteAll(file, start, sizeof start)) {
        return -4;
    }
    const bool selecting = selection_.size() == entries_.size();
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (selecting && selection_[i] == 0) {
            continue;
        }
        if (!Seek(staging_.Get(), entries_[i].zipfilepos)) {
            return FailureCode(EndOfFileCode);
        }
        const int copied = CopyBytes(staging_.Get(), file, entries_[i].zipfilelen);
        if (copied != 0) {
            return copied;
        }
    }
    return 0;
}

IMarkup* BinFile::GetFileList()
{
    if (entries_.empty() || !container_) {
        return nullptr;
    }
    OwnedRef<IMarkup> document(container_->CreateDocument());
    if (!document || !document->SetDocumentText(L"<files></files>") || !document->FindElement(L"files")) {
        return nullptr;
    }
    for (const BinFileEntry& entry : entries_) {
        const bool added = document->AddChildElement(L"file", WideOf(entry.name).c_str()) &&
                           document->SetChildAttribute(L"md5", WideOf(entry.md5).c_str()) &&
                           document->SetChildAttribute(L"ch5", WideOf(entry.status).c_str()) &&
                           document->SetChildAttribute(L"zipmd5", WideOf(entry.zipmd5).c_str()) &&
                           document->SetChildAttribute(L"filelen", std::to_wstring(entry.filelen).c_str()) &&
                           document->SetChildAttribute(L"zipfilelen", std::to_wstring(entry.zipfilelen).c_str()) &&
                           document->SetChildAttribute(L"zipfilepos", std::to_wstring(entry.zipfilepos).c_str());
        if (!added) {
            return nullptr;
        }
    }
    document->RewindAll();
    return document.Release();
}

int32_t BinFile::GetHeaderSize()
{
    return PayloadHeaderSize;
}

bool BinFile::LoadHeader(const unsigned char* bytes, int32_t length)
{
    BinFileHeader scratch;
    if (length < 0 || ParseHeader(bytes, static_cast<size_t>(length), &scratch) != HeaderOk) {
        return false;
    }
    if (std::strcmp(scratch.indexDigest, header_.indexDigest) == 0) {
        return true;
    }
    // Another index: what was staged belongs to another payload.
    if (ResetStaging() != 0) {
        return false;
    }
    header_ = scratch;
    version_ = HeaderVersion(scratch);
    return true;
}

int32_t BinFile::GetIndexSize()
{
    if (version_ == 1) {
        return static_cast<int32_t>(header_.indexLength);
    }
    if (version_ != 0) {
        return 0;
    }
    if (header_.indexLength != 0) {
        return static_cast<int32_t>(header_.indexLength);
    }
    return static_cast<int32_t>(BuildIndex(entries_, selection_.data(), selection_.size(), 0).size());
}

bool BinFile::LoadIndex(const unsigned char* bytes, int32_t length)
{
    // A version 1 payload's archive does not arrive in pieces.
    if (version_ != 0 || length < 0) {
        return false;
    }
    entries_.clear();
    selection_.clear();
    if (ParseIndex(bytes, static_cast<size_t>(length), header_.indexLength, version_, DecodeAnsiName, entries_) !=
        IndexOk) {
        return false;
    }
    if (MakeStagingPaths() != 0) {
        return false;
    }
    // Pieces arrive by position; others may write them too.
    staging_.Reset();
    staging_.Reset(CreateFileW(stagingPath_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(staging_);
}

bool BinFile::SetSelection(const unsigned char* bytes, int32_t count)
{
    selection_.clear();
    if (count < 0 || static_cast<size_t>(count) != entries_.size() || (count > 0 && !bytes)) {
        return false;
    }
    selection_.assign(bytes, bytes + count);
    return true;
}

BinFileEntry* BinFile::FindEntry(const wchar_t* name)
{
    if (!name) {
        return nullptr;
    }
    for (BinFileEntry& entry : entries_) {
        const std::wstring entryName = WideOf(entry.name);
        if (CompareStringOrdinal(entryName.c_str(), -1, name, -1, TRUE) == CSTR_EQUAL) {
            return &entry;
        }
    }
    return nullptr;
}

int32_t BinFile::WriteEntry(const wchar_t* name, const unsigned char* bytes, int32_t length)
{
    if (!staging_) {
        return -1;
    }
    BinFileEntry* entry = FindEntry(name);
    if (!entry) {
        return -2;
    }
    // More than the piece holds would overwrite the next piece.
    if (length < 0 || static_cast<uint32_t>(length) > entry->zipfilelen || (length > 0 && !bytes)) {
        return -static_cast<int32_t>(ERROR_INVALID_PARAMETER);
    }
    if (!Seek(staging_.Get(), entry->zipfilepos)) {
        return -3;
    }
    if (length > 0 && !WriteAll(staging_.Get(), bytes, static_cast<DWORD>(length))) {
        return FailureCode(-static_cast<int>(ERROR_HANDLE_DISK_FULL));
    }
    if (static_cast<uint32_t>(length) == entry->zipfilelen) {
        CopyText(entry->status, "ok");
    }
    return 0;
}

bool BinFile::VerifyPiece(const BinFileEntry& entry, uint64_t stagingSize)
{
    if (entry.zipfilepos >= stagingSize || stagingSize < uint64_t{entry.zipfilepos} + entry.zipfilelen) {
        return false;
    }
    const uint64_t streamLength = entry.zipfilelen - PayloadRecordSize;
    // An empty file's piece is its record alone: there is no stream to digest.
    if (streamLength == 0 && entry.zipmd5[0] == '\0') {
        return true;
    }
    uint64_t remembered = 0;
    if (!Position(staging_.Get(), &remembered) || !Seek(staging_.Get(), uint64_t{entry.zipfilepos} + PayloadRecordSize)) {
        return false;
    }
    char hex[33];
    const bool read = Md5HexOfRange(staging_.Get(), streamLength, hex);
    Seek(staging_.Get(), remembered);
    return read && CompareStringOrdinal(WideOf(hex).c_str(), -1, WideOf(entry.zipmd5).c_str(), -1, TRUE) == CSTR_EQUAL;
}

bool BinFile::GetEntryStates(unsigned char* states, int32_t count)
{
    if (count < 0 || static_cast<size_t>(count) > entries_.size() || (count > 0 && !states)) {
        return false;
    }
    if (version_ != 0 || !staging_) {
        return true;
    }
    uint64_t stagingSize = 0;
    if (!FileSize(staging_.Get(), &stagingSize)) {
        stagingSize = 0;
    }
    std::vector<uint8_t> verified(entries_.size(), 2);
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (IsOkStatus(entries_[i].status) && VerifyPiece(entries_[i], stagingSize)) {
            verified[i] = 1;
        }
    }
    selection_ = verified;
    std::copy(verified.begin(), verified.begin() + count, states);
    return true;
}
