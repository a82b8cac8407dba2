#include "Downloader.h"

#include "FileRoutines.h"
#include "IBinFile.h"
#include "IHttpClient.h"
#include "IMarkup.h"
#include "IModContainer.h"
#include "IMsgBus.h"
#include "IPkgFactory.h"
#include "IPkgInfo.h"
#include "IPkgManager.h"
#include "MarkupText.h"
#include "PayloadPaths.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

namespace {

constexpr const wchar_t* Source = L"Downloader";
constexpr const wchar_t* HttpModuleName = L"HttpClientModule";
constexpr uint32_t HeaderSize = 512;
constexpr uint32_t RecordSize = 284;
constexpr uint32_t ChunkSize = 10240;
// Received chunks go to the piece file this many bytes at a time (and at the piece's end, a short
// chunk or a cancel): each write is a call through the system, which small writes pay for often.
constexpr uint32_t WriteBlock = 1u << 20;
constexpr size_t MaxLocalPath = 260;

// Adds the time of its scope to a phase's total.
class PhaseTimer {
public:
    explicit PhaseTimer(std::atomic<int64_t>& total) noexcept : total_(total), start_(Now()) {}
    ~PhaseTimer() { total_ += Now() - start_; }
    PhaseTimer(const PhaseTimer&) = delete;
    PhaseTimer& operator=(const PhaseTimer&) = delete;

private:
    static int64_t Now() noexcept {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        return now.QuadPart;
    }
    std::atomic<int64_t>& total_;
    int64_t start_;
};

// The URL's parts; false for a scheme other than http(s), an empty server or a bad port.
bool SplitUrl(const std::wstring& url, std::wstring& server, uint16_t& port, std::wstring& path) {
    std::wstring rest = url;
    port = 80;
    const size_t scheme = rest.find(L"://");
    if (scheme != std::wstring::npos) {
        const std::wstring name = rest.substr(0, scheme);
        if (_wcsicmp(name.c_str(), L"https") == 0) {
            port = 443;
        } else if (_wcsicmp(name.c_str(), L"http") != 0) {
            return false;
        }
        rest = rest.substr(scheme + 3);
    }
    const size_t slash = rest.find_first_of(L"/?");
    std::wstring authority = rest.substr(0, slash);
    path = slash == std::wstring::npos ? L"/" : rest.substr(slash);
    if (!path.empty() && path[0] == L'?') {
        path = L"/" + path;
    }
    const size_t colon = authority.rfind(L':');
    if (colon != std::wstring::npos) {
        const std::wstring digits = authority.substr(colon + 1);
        if (digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of(L"0123456789") != std::wstring::npos) {
            return false;
        }
        const unsigned long number = std::wcstoul(digits.c_str(), nullptr, 10);
        if (number == 0 || number > 65535) {
            return false;
        }
        port = static_cast<uint16_t>(number);
        authority.erase(colon);
    }
    server = authority;
    return !server.empty();
}

uint32_t ReadNumber(const std::wstring& text) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of(L"0123456789") != std::wstring::npos) {
        return 0;
    }
    const unsigned long long value = std::wcstoull(text.c_str(), nullptr, 10);
    return value > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(value);
}

uint32_t Uint32At(const unsigned char* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

bool EqualIgnoringCase(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

std::wstring Narrow8ToWide(const char* text, size_t length) {
    const int size = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
    std::wstring wide(static_cast<size_t>(std::max(size, 0)), L'\0');
    if (size > 0) {
        MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), &wide[0], size);
    }
    return wide;
}

std::wstring Md5Wide(const unsigned char* bytes, size_t count) {
    char hex[33] = {};
    Md5HexOfBuffer(bytes, static_cast<int>(count), hex);
    return Narrow8ToWide(hex, 32);
}

// Whether the installed file exists with the listed digest; an entry without one is current only
// as an empty file.
bool InstalledFileCurrent(const std::wstring& path, const std::wstring& md5) {
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return false;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart > 0x7FFFFFFF) {
        return false;
    }
    if (md5.empty()) {
        return size.QuadPart == 0;
    }
    std::vector<unsigned char> bytes(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!bytes.empty() &&
        (!ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size())) {
        return false;
    }
    return bytes.size() > 0 && Md5Wide(bytes.data(), bytes.size()) == md5;
}

// A piece is complete when its record names the entry with its lengths and its stream has the
// listed digest (an empty file's piece is its record alone).
bool PieceComplete(const unsigned char* piece, uint64_t size, const Downloader::Entry& entry) {
    if (size != entry.zipfilelen || size < RecordSize) {
        return false;
    }
    const unsigned char* record = piece;
    const char* name = reinterpret_cast<const char*>(record + 28);
    const size_t nameLength = strnlen(name, 256);
    if (nameLength == 256 || !EqualIgnoringCase(Narrow8ToWide(name, nameLength), entry.name) ||
        Uint32At(record + 16) != entry.zipfilelen - RecordSize || Uint32At(record + 20) != entry.filelen) {
        return false;
    }
    if (entry.zipmd5.empty()) {
        return entry.filelen == 0 && entry.zipfilelen == RecordSize;
    }
    return EqualIgnoringCase(Md5Wide(piece + RecordSize, size - RecordSize), entry.zipmd5);
}

std::vector<Downloader::Entry> ReadEntries(IMarkup& list) {
    std::vector<Downloader::Entry> entries;
    list.RewindAll();
    if (!list.FindElement(L"files")) {
        return entries;
    }
    while (list.FindChildElement(L"file")) {
        Downloader::Entry entry;
        entry.name = TakeText(list.GetChildText());
        entry.md5 = TakeText(list.GetChildAttribute(L"md5"));
        entry.zipmd5 = TakeText(list.GetChildAttribute(L"zipmd5"));
        entry.filelen = ReadNumber(TakeText(list.GetChildAttribute(L"filelen")));
        entry.zipfilelen = ReadNumber(TakeText(list.GetChildAttribute(L"zipfilelen")));
        entry.zipfilepos = ReadNumber(TakeText(list.GetChildAttribute(L"zipfilepos")));
        entries.push_back(std::move(entry));
    }
    list.RewindAll();
    return entries;
}

}  // namespace

const wchar_t* DownloadErrorText(int32_t code) noexcept {
    switch (code) {
    case -1: return L"获取下载对象出错";
    case -2: return L"获取软件包配置信息出错";
    case -3: return L"软件包配置不合法";
    case -4: return L"下载地址为空";
    case -5: return L"获取软件包大小出错";
    case -6: return L"创建软件包对象出错";
    case -7:
    case -8:
    case -9: return L"下载文件出错";
    case -10: return L"保存下载的文件出错";
    case -11: return L"用户取消";
    default: return L"未知错误";
    }
}

Downloader::~Downloader() {
    Stop();
    Uninit();
    listener_.Reset();
}

bool Downloader::Init(IPkgManager* manager, IPkgInfo* package, const wchar_t* config) noexcept {
    Uninit();
    manager_ = manager;
    package_ = package;
    IPkgFactory* factory = manager ? manager->GetFactory() : nullptr;
    if (!factory) {
        return true;
    }
    TakeRef(factory);
    factory_.Reset(factory);
    IModContainer* container = factory->GetContainer();
    if (!config || !container) {
        return true;
    }
    try {
        OwnedRef<IMarkup> document(container->CreateDocument());
        if (document && document->SetDocumentText(config) && document->IsWellFormed() &&
            document->FindElement(nullptr) && document->FindChildElement(L"file")) {
            std::wstring path = TakeText(document->GetChildText());
            // A longer path would not fit the field; refused rather than cut.
            if (path.size() <= MaxLocalPath) {
                localPath_ = std::move(path);
            }
        }
    } catch (const std::bad_alloc&) {
        localPath_.clear();
    }
    return true;
}

void Downloader::Uninit() noexcept {
    factory_.Reset();
    manager_ = nullptr;
    package_ = nullptr;
    localPath_.clear();
}

int32_t Downloader::SetListener(IMsgBus* listener) noexcept {
    if (listener_ && listener && listener != listener_.Get()) {
        return -2;
    }
    if (listener) {
        TakeRef(listener);
    }
    listener_.Reset(listener);
    return 0;
}

int32_t Downloader::Cancel() noexcept {
    running_ = 0;
    return 0;
}

void Downloader::Notify(bool send, const wchar_t* code, const std::wstring& text) noexcept {
    if (!listener_) {
        return;
    }
    if (send) {
        listener_->Send(Source, code, text.c_str());
    } else {
        listener_->Post(Source, code, text.c_str());
    }
}

void Downloader::Stop() noexcept {
    running_ = 0;
    if (stopEvent_) {
        SetEvent(stopEvent_.Get());
    }
    if (thread_) {
        WaitForSingleObject(thread_.Get(), INFINITE);
        thread_.Reset();
    }
    request_.Reset();
    connection_.Reset();
    module_.Reset();
    document_.Assign(nullptr);
    total_ = 0;
    stopEvent_.Reset();
    progress_ = 0;
}

DWORD WINAPI Downloader::ProgressThread(void* self) noexcept {
    static_cast<Downloader*>(self)->ProgressLoop();
    return 0;
}

void Downloader::ProgressLoop() noexcept {
    if (!listener_ || !stopEvent_) {
        return;
    }
    uint32_t seen = 0;
    bool any = false;
    uint64_t posted = 0;
    while (running_) {
        if (WaitForSingleObject(stopEvent_.Get(), 1000) != WAIT_TIMEOUT) {
            return;
        }
        const uint32_t progress = progress_.load();
        if ((any && progress == seen) || total_ == 0) {
            continue;
        }
        seen = progress;
        // In 64 bits, within 0 to 100, never below what was posted: a piece fetched again counts
        // twice.
        const uint64_t percent = std::min<uint64_t>(100, uint64_t{progress} * 100 / total_);
        if (any && percent < posted) {
            continue;
        }
        any = true;
        posted = percent;
        try {
            Notify(false, L"进度反馈", std::to_wstring(percent));
        } catch (const std::bad_alloc&) {
        }
    }
}

bool Downloader::Download() noexcept {
    if (!package_) {
        return false;
    }
    Stop();
    stopEvent_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    if (!stopEvent_ || length == 0 || length > MAX_PATH) {
        return false;
    }
    bool silent = false;
    int32_t code = -1;
    try {
        tempFolder_ = std::wstring(temp, length) + L"package_down";
        if (!CreateDirectoryW(tempFolder_.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            return false;
        }
        running_ = 1;
        progress_ = 0;
        code = Run(silent);
    } catch (...) {
        code = code == 0 ? -12 : code;
    }
    // A download that finished is not undone by a late cancel.
    if (code != 0 && !running_) {
        code = -11;
    }
    if (code != 0 && !silent) {
        try {
            Notify(true, L"下载失败", DownloadErrorText(code));
        } catch (...) {
        }
    }
    Stop();
    return code == 0;
}

int32_t Downloader::Run(bool& silent) {
    if (!factory_) {
        return -1;
    }
    module_.Reset(factory_->QueryModule(HttpModuleName));
    if (!module_) {
        return -1;
    }
    document_.Assign(package_->GetMarkup());
    if (!document_) {
        return -2;
    }
    IMarkup& document = *document_.Get();
    if (!document.FindElement(L"pkg") || !document.FindChildElement(L"pfile") || !document.EnterElement() ||
        !document.FindChildElement(L"binfile")) {
        return -3;
    }
    url_ = TakeText(document.GetChildText());
    if (url_.empty()) {
        return -4;
    }

    Notify(true, L"连接服务器", L"正在获取软件包大小");
    OutputDebugStringW(url_.c_str());
    std::wstring server, path;
    uint16_t port = 0;
    if (!SplitUrl(url_, server, port, path)) {
        return -5;
    }
    IHttpClient* client = static_cast<IHttpClient*>(module_.Get());
    connection_.Reset(client->Connect(server.c_str(), port));
    if (!connection_) {
        return -5;
    }
    request_.Reset(connection_->OpenRequest(L"GET", path.c_str(), 0));
    uint32_t total = 0;
    if (!request_ || !request_->QueryContentLength(&total)) {
        return -5;
    }
    total_ = total;

    CountedRef<IBinFile> file(static_cast<IBinFile*>(factory_->CreateObject(L"BinFile")));
    if (!file) {
        return -6;
    }
    file->Init(manager_, package_, nullptr);
    if (file->Open(localPath_.c_str()) < 0) {
        // Not a payload file: replaced by the download.
        DeleteFileW(localPath_.c_str());
        if (file->Open(localPath_.c_str()) < 0) {
            return -6;
        }
    }
    thread_.Reset(CreateThread(nullptr, 0, ProgressThread, this, 0, nullptr));
    if (!thread_) {
        return -6;
    }

    const uint32_t headerSize = DownloadHeader(*file.Get());
    if (headerSize == 0) {
        return -7;
    }
    progress_ = headerSize;
    std::vector<Entry> entries;
    std::vector<unsigned char> states;
    const uint32_t indexSize = DownloadIndex(*file.Get(), entries, states);
    if (indexSize == 0) {
        return -8;
    }
    if (!running_) {
        return -11;
    }
    if (uint64_t{headerSize} + indexSize >= total_) {
        silent = true;
        return -8;
    }
    const uint32_t handled = DownloadEntries(*file.Get(), entries, states, uint64_t{headerSize} + indexSize);
    if (handled != entries.size()) {
        return -9;
    }
    // With every installed file current there is nothing to save: a payload of no entries is no
    // payload file the payload object could open again.
    bool nothingToSave = true;
    for (size_t i = 0; i < entries.size(); ++i) {
        nothingToSave = nothingToSave && states[i] == 0;
    }
    if (!nothingToSave) {
        PhaseTimer timer(DownloadPhases().saving);
        if (file->Save() < 0) {
            return -10;
        }
    }
    progress_ = total_;
    Notify(false, L"进度反馈", L"100");
    return 0;
}

uint32_t Downloader::ReadRange(unsigned char* buffer, uint32_t length, uint64_t offset) {
    if (!request_ || offset + length > 0xFFFFFFFFull) {
        return 0;
    }
    PhaseTimer timer(DownloadPhases().transfer);
    uint32_t got = 0;
    try {
        request_->SetRange(static_cast<uint32_t>(offset), static_cast<uint32_t>(offset + length));
        if (!request_->Send(nullptr, 0)) {
            return 0;
        }
        while (got < length && running_) {
            uint32_t count = length - got;
            if (request_->Read(buffer + got, &count) < 0 || count == 0) {
                break;
            }
            got += std::min(count, length - got);
        }
    } catch (...) {
        got = 0;
    }
    DownloadPhases().bytesFetched += got;
    return got;
}

uint32_t Downloader::DownloadHeader(IBinFile& file) {
    const int32_t size = file.GetHeaderSize();
    if (size != static_cast<int32_t>(HeaderSize)) {
        return 0;
    }
    std::vector<unsigned char> header(HeaderSize);
    if (ReadRange(header.data(), HeaderSize, 0) != HeaderSize) {
        return 0;
    }
    // Only version 0 payloads come in pieces; a version 1 payload ends at the index step.
    header_ = header;
    return file.LoadHeader(header.data(), static_cast<int32_t>(HeaderSize)) ? HeaderSize : 0;
}

std::wstring Downloader::TempPath(const std::wstring& name) const {
    if (name.empty()) {
        return std::wstring();
    }
    const std::wstring joined = tempFolder_ + L"\\" + name;
    wchar_t full[MAX_PATH + 1];
    const DWORD length = GetFullPathNameW(joined.c_str(), MAX_PATH + 1, full, nullptr);
    if (length == 0 || length > MAX_PATH) {
        return std::wstring();
    }
    const std::wstring path(full, length);
    const std::wstring prefix = tempFolder_ + L"\\";
    if (path.size() <= prefix.size() || !EqualIgnoringCase(path.substr(0, prefix.size()), prefix)) {
        return std::wstring();
    }
    return path;
}

uint32_t Downloader::DownloadIndex(IBinFile& file, std::vector<Entry>& entries, std::vector<unsigned char>& states) {
    if (header_.size() != HeaderSize || header_[128] != '0' || header_[129] != '\0') {
        return 0;
    }
    int32_t indexSize = file.GetIndexSize();
    if (indexSize <= 0) {
        return 0;
    }
    OwnedRef<IMarkup> list(file.GetFileList());
    if (list) {
        indexSize = file.GetIndexSize();
    } else {
        // The index file is named after the package's last segment.
        const std::wstring packageName = package_->GetName() ? package_->GetName() : L"";
        const size_t cut = packageName.find_last_of(packageName.find(L'/') != std::wstring::npos ? L"/" : L"\\");
        const std::wstring indexPath = TempPath(cut == std::wstring::npos ? packageName : packageName.substr(cut + 1));
        if (indexPath.empty()) {
            return 0;
        }
        DeleteFileW(indexPath.c_str());
        const uint64_t got = DownloadToFile(static_cast<uint32_t>(indexSize), HeaderSize, indexPath);
        if (got != static_cast<uint64_t>(indexSize)) {
            return 0;
        }
        progress_ = HeaderSize + static_cast<uint32_t>(indexSize);
        if (!file.LoadIndex(piece_.get(), indexSize)) {
            return 0;
        }
        list.Assign(file.GetFileList());
        if (!list) {
            return 0;
        }
    }
    entries = ReadEntries(*list.Get());
    const int32_t count = static_cast<int32_t>(entries.size());
    states.assign(entries.size() + 1, 2);
    if (!file.GetEntryStates(states.data(), count)) {
        return 0;
    }
    std::wstring installDir;
    CountedRef<IPkgInfo> installed(package_->GetName() ? factory_->OpenPkg(package_->GetName(), true) : nullptr);
    if (installed && installed->GetInstallDir()) {
        installDir = installed->GetInstallDir();
    }
    if (!installDir.empty()) {
        for (size_t i = 0; i < entries.size(); ++i) {
            if (states[i] != 1) {
                states[i] = InstalledFileCurrent(installDir + L"\\" + entries[i].name, entries[i].md5) ? 0 : 2;
            }
        }
    }
    if (!file.SetSelection(states.data(), count)) {
        return 0;
    }
    return static_cast<uint32_t>(indexSize);
}

uint32_t Downloader::DownloadEntries(IBinFile& file, const std::vector<Entry>& entries,
                                     std::vector<unsigned char>& states, uint64_t base) {
    uint32_t handled = 0;
    int failures = 0;
    size_t i = 0;
    while (i < entries.size() && running_) {
        const Entry& entry = entries[i];
        if (states[i] != 2) {
            progress_ += entry.zipfilelen;
            ++handled;
            ++i;
            continue;
        }
        const std::wstring piecePath = TempPath(entry.name + L".bin");
        if (piecePath.empty()) {
            break;
        }
        const uint64_t got = DownloadToFile(entry.zipfilelen, base + entry.zipfilepos, piecePath);
        if (got < entry.zipfilelen) {
            break;
        }
        // A longer file than the piece is not in the buffer; it is deleted below.
        bool complete = false;
        if (got == entry.zipfilelen) {
            PhaseTimer timer(DownloadPhases().digests);
            complete = PieceComplete(piece_.get(), got, entry);
        }
        if (complete) {
            PhaseTimer timer(DownloadPhases().staging);
            if (file.WriteEntry(entry.name.c_str(), piece_.get(), static_cast<int32_t>(got)) < 0) {
                break;
            }
            states[i] = 1;
            failures = 0;
            ++handled;
            ++i;
            continue;
        }
        // Fetched once more; twice wrong in a row ends the walk.
        DeleteFileW(piecePath.c_str());
        if (++failures >= 2) {
            break;
        }
    }
    return handled;
}

bool Downloader::ReservePiece(uint32_t length) noexcept {
    if (length <= pieceCapacity_ && piece_) {
        return true;
    }
    // The old buffer goes first: its bytes are not needed, and two at once would raise the peak.
    piece_.reset();
    pieceCapacity_ = 0;
    piece_.reset(new (std::nothrow) unsigned char[std::max<uint32_t>(length, 1)]);
    if (!piece_) {
        return false;
    }
    pieceCapacity_ = length;
    return true;
}

uint64_t Downloader::DownloadToFile(uint32_t length, uint64_t offset, const std::wstring& path) {
    std::atomic<int64_t>& fileTime = DownloadPhases().pieceFiles;
    std::optional<PhaseTimer> opening(std::in_place, fileTime);
    const auto open = [&path] {
        return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    };
    UniqueHandle file(open());
    // The entry's folders are made when missing, not walked for every piece.
    const size_t slash = path.find_last_of(L'\\');
    if (!file && GetLastError() == ERROR_PATH_NOT_FOUND && slash != std::wstring::npos &&
        CreateFolders(path.substr(0, slash).c_str()) == 0) {
        file.Reset(open());
    }
    if (!file || !ReservePiece(length)) {
        return 0;
    }
    // What the file holds already was fetched by an earlier download: read back into its place,
    // writing goes on at its end.
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size)) {
        size.QuadPart = 0;
        SetEndOfFile(file.Get());
    }
    uint64_t present = static_cast<uint64_t>(size.QuadPart);
    if (present > length) {
        return present;
    }
    DWORD read = 0;
    if (present > 0 && (!ReadFile(file.Get(), piece_.get(), static_cast<DWORD>(present), &read, nullptr) ||
                        read != present)) {
        // Unreadable: fetched anew.
        present = 0;
        if (!SetFilePointerEx(file.Get(), LARGE_INTEGER{}, nullptr, FILE_BEGIN) || !SetEndOfFile(file.Get())) {
            return 0;
        }
    }
    opening.reset();
    // Chunks are received into the buffer at their place; what arrived counts as present once it
    // is written.
    uint64_t written = present;
    bool writeFailed = false;
    const auto writeReceived = [&] {
        const DWORD count = static_cast<DWORD>(present - written);
        DWORD done = 0;
        if (count > 0 && (!WriteFile(file.Get(), piece_.get() + written, count, &done, nullptr) || done != count)) {
            writeFailed = true;
        }
        written += done;
    };
    while (present < length && running_) {
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(length - present, ChunkSize));
        const uint32_t got = ReadRange(piece_.get() + present, want, offset + present);
        progress_ += got;
        present += got;
        // What arrived of a short chunk is kept too: the next download goes on after it.
        if (got < want) {
            break;
        }
        if (present - written >= WriteBlock) {
            PhaseTimer timer(fileTime);
            writeReceived();
            if (writeFailed) {
                break;
            }
        }
    }
    PhaseTimer timer(fileTime);
    if (!writeFailed) {
        writeReceived();
    }
    // Not flushed to the disk: what was written outlives the process, and a piece torn by a
    // system crash fails its digest and is fetched again.
    if (!running_) {
        return 0;
    }
    return written;
}

DownloadPhaseTotals& DownloadPhases() noexcept {
    static DownloadPhaseTotals totals;
    return totals;
}

IPkgObject* CreateDownloader() noexcept {
    return new (std::nothrow) Downloader();
}
