// The package object "Downloader": fetches a package's payload file from a web server by byte
// ranges through the module "HttpClientModule", only the entries whose installed files differ,
// with progress, cancel and resumption from the pieces kept in the temporary folder.
#pragma once

#include "CountedRef.h"
#include "IPkgDownloader.h"
#include "OwnedRef.h"
#include "RefCounted.h"
#include "UniqueHandle.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IBinFile;
class IHttpConnection;
class IHttpRequest;
class IMarkup;
class IModule;
class IMsgBus;
class IPkgFactory;
class IPkgInfo;
class IPkgManager;

class Downloader final : public RefCounted<IPkgDownloader> {
public:
    Downloader() = default;

    bool Init(IPkgManager* manager, IPkgInfo* package, const wchar_t* config) noexcept override;
    void Uninit() noexcept override;
    int32_t SetListener(IMsgBus* listener) noexcept override;
    int32_t Cancel() noexcept override;
    bool Download() noexcept override;

    // One entry of the payload's file list.
    struct Entry {
        std::wstring name, md5, zipmd5;
        uint32_t filelen = 0, zipfilelen = 0, zipfilepos = 0;
    };

private:
    ~Downloader() override;

    int32_t Run(bool& silent);
    // Ends what a download left: the thread is told to stop and joined before anything it reads
    // is cleared; then the HTTP objects and the package document go.
    void Stop() noexcept;
    static DWORD WINAPI ProgressThread(void* self) noexcept;
    void ProgressLoop() noexcept;

    uint32_t DownloadHeader(IBinFile& file);
    uint32_t DownloadIndex(IBinFile& file, std::vector<Entry>& entries, std::vector<unsigned char>& states);
    uint32_t DownloadEntries(IBinFile& file, const std::vector<Entry>& entries, std::vector<unsigned char>& states,
                             uint64_t base);
    // Brings the file to `length` bytes, fetched from the remote offset after what it held
    // already; once complete, its bytes are in the piece buffer. The result is the file's size (0
    // when it cannot be opened or on cancel).
    uint64_t DownloadToFile(uint32_t length, uint64_t offset, const std::wstring& path);
    // The piece buffer with room for `length` bytes; false when memory runs out.
    bool ReservePiece(uint32_t length) noexcept;
    uint32_t ReadRange(unsigned char* buffer, uint32_t length, uint64_t offset);
    // A path in the temporary folder for a name from the payload or the package; empty when it
    // would lie outside that folder.
    std::wstring TempPath(const std::wstring& name) const;
    void Notify(bool send, const wchar_t* code, const std::wstring& text) noexcept;

    CountedRef<IPkgFactory> factory_;
    IPkgManager* manager_ = nullptr;  // not counted
    CountedRef<IMsgBus> listener_;
    IPkgInfo* package_ = nullptr;  // not counted
    std::atomic<int32_t> running_{0};
    std::wstring localPath_;
    CountedRef<IModule> module_;
    CountedRef<IHttpConnection> connection_;
    CountedRef<IHttpRequest> request_;
    OwnedRef<IMarkup> document_;
    std::wstring url_;
    uint32_t total_ = 0;  // set before the progress thread starts, cleared after it ended
    std::atomic<uint32_t> progress_{0};
    UniqueHandle stopEvent_;
    UniqueHandle thread_;
    std::wstring tempFolder_;  // the temporary folder + "package_down"
    std::vector<unsigned char> header_;  // the header fetched last
    // One buffer for every piece and the index, grown to the largest: chunks are received into it
    // at their place, written to the piece file from it in blocks and handed on from it.
    std::unique_ptr<unsigned char[]> piece_;
    uint32_t pieceCapacity_ = 0;
};

// The factory's creation function for the type name "Downloader": count 1, or null when memory
// runs out.
IPkgObject* CreateDownloader() noexcept;

// What the downloads of this process spent in each phase (QueryPerformanceCounter ticks) and the
// bytes they fetched; the benchmark reads them (it links Deploy's code in).
struct DownloadPhaseTotals {
    std::atomic<int64_t> transfer{0};    // reading ranges from the server
    std::atomic<int64_t> pieceFiles{0};  // opening, writing and flushing the piece files, reading back resumed ones
    std::atomic<int64_t> digests{0};     // checking the pieces' digests
    std::atomic<int64_t> staging{0};     // handing the pieces to the payload object
    std::atomic<int64_t> saving{0};      // saving the payload file
    std::atomic<uint64_t> bytesFetched{0};
};
DownloadPhaseTotals& DownloadPhases() noexcept;

// The text of a download's result code.
const wchar_t* DownloadErrorText(int32_t code) noexcept;
