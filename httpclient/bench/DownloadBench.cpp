// Deploy's Downloader over the HTTP client module against the loopback range server;
// run-download-bench.sh runs it in turns with the plain read loops and curl, one fresh process per
// download, and prints the figures side by side:
//   download_bench make PAYLOAD      builds a version 0 payload (about 80 MB, fixed seed)
//   download_bench download URL      one fresh download; prints "download" and its whole time, the
//                                    time per phase (transfer, piece files, digests, staging,
//                                    saving), the bytes fetched, the requests the server saw, the
//                                    peak working set, the working set before the download and
//                                    the largest piece
//   download_bench resume URL SIZE   cancels a download halfway and prints what its resumption
//                                    fetched again
// Deploy's code is linked in (its phase totals are read); Tessel.dll and HttpClientModule.dll lie
// beside the program. Everything is written below a work folder of the program's own, which also
// serves as the temporary folder.
#include "CountedRef.h"
#include "Downloader.h"
#include "FileTree.h"
#include "IBinFile.h"
#include "IMarkup.h"
#include "IModContainer.h"
#include "IPkgDownloader.h"
#include "IPkgFactory.h"
#include "IPkgInfo.h"
#include "IPkgManager.h"
#include "OwnedRef.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C" IModule* CreatePkgFactoryModule() noexcept;

namespace {

constexpr double MB = 1048576.0;

std::string Utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                         nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &bytes[0], size, nullptr, nullptr);
    return bytes;
}

bool WriteWhole(const std::wstring& path, const void* bytes, size_t size) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr) && written == size;
    CloseHandle(file);
    return ok;
}

void RemoveFolder(const std::wstring& folder) {
    FileList list;
    ListFileTree(folder, list);
    DeleteListedFiles(list);
}

// The process's working set now, or its peak so far.
SIZE_T WorkingSet(bool peak) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return peak ? counters.PeakWorkingSetSize : counters.WorkingSetSize;
}

// The phase totals as seconds, and the bytes fetched.
struct Phases {
    double transfer = 0, pieceFiles = 0, digests = 0, staging = 0, saving = 0;
    uint64_t bytes = 0;
};

Phases Snapshot() {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    const double tick = 1.0 / static_cast<double>(frequency.QuadPart);
    DownloadPhaseTotals& totals = DownloadPhases();
    Phases now;
    now.transfer = static_cast<double>(totals.transfer.load()) * tick;
    now.pieceFiles = static_cast<double>(totals.pieceFiles.load()) * tick;
    now.digests = static_cast<double>(totals.digests.load()) * tick;
    now.staging = static_cast<double>(totals.staging.load()) * tick;
    now.saving = static_cast<double>(totals.saving.load()) * tick;
    now.bytes = totals.bytesFetched.load();
    return now;
}

Phases Since(const Phases& before) {
    const Phases now = Snapshot();
    Phases spent;
    spent.transfer = now.transfer - before.transfer;
    spent.pieceFiles = now.pieceFiles - before.pieceFiles;
    spent.digests = now.digests - before.digests;
    spent.staging = now.staging - before.staging;
    spent.saving = now.saving - before.saving;
    spent.bytes = now.bytes - before.bytes;
    return spent;
}

// The number of requests in the range server's log.
size_t LoggedRequests() {
    wchar_t log[MAX_PATH + 1] = L"";
    if (GetEnvironmentVariableW(L"RANGE_SERVER_LOG", log, MAX_PATH + 1) == 0) {
        return 0;
    }
    HANDLE file = CreateFileW(log, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 0;
    }
    size_t lines = 0;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        lines += static_cast<size_t>(std::count(buffer, buffer + read, '\n'));
    }
    CloseHandle(file);
    return lines;
}

class Bench {
public:
    Bench() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        work_ = std::wstring(temp) + L"download_bench_" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(work_.c_str(), nullptr);
        // The pieces go to the temporary folder's "package_down": this program's own.
        SetEnvironmentVariableW(L"TMP", work_.c_str());
        SetEnvironmentVariableW(L"TEMP", work_.c_str());
        registry_ = L"Software\\DownloadBench" + std::to_wstring(GetCurrentProcessId());
    }
    ~Bench() {
        if (container_) {
            container_->Shutdown();
        }
        RegDeleteTreeW(HKEY_CURRENT_USER, registry_.c_str());
        RemoveFolder(work_);
    }

    bool Start() {
        HMODULE tessel = LoadLibraryW(L"Tessel.dll");
        auto create = tessel ? reinterpret_cast<IModContainer* (*)()>(
                                   reinterpret_cast<void (*)()>(GetProcAddress(tessel, "CreateModContainer")))
                             : nullptr;
        container_ = create ? create() : nullptr;
        if (!container_ ||
            container_->LoadConfigText(L"<container log=\"0\" msg=\"MsgBusFactory\">"
                                       L"<module name=\"HttpClientModule\" dll=\"HttpClientModule\" "
                                       L"function=\"CreateHttpClientModule\"/></container>") < 0) {
            return false;
        }
        IModule* module = CreatePkgFactoryModule();
        OwnedRef<IMarkup> element(container_->CreateDocument());
        const std::wstring text = L"<module name=\"deploy.IPkgFactory\"><product>bench</product><DefaultManageFile>" +
                                  work_ + L"\\DefaultPkg.xml</DefaultManageFile><RegeditPath>" + registry_ +
                                  L"</RegeditPath></module>";
        if (!module || !element->SetDocumentText(text.c_str()) || !element->FindElement(L"module") ||
            !module->Config(element.Get()) || !container_->RegisterModule(L"deploy.IPkgFactory", module)) {
            return false;
        }
        DropRef(module);
        factory_ = static_cast<IPkgFactory*>(module);
        return module->Init(container_) && module->Start();
    }

    // A version 0 payload of fixed-seed files: mostly random bytes (pieces as large as the
    // files), some text, one empty file, some in a sub-folder.
    bool Make(const std::wstring& payloadPath) {
        const std::wstring tree = work_ + L"\\tree";
        CreateDirectoryW(tree.c_str(), nullptr);
        CreateDirectoryW((tree + L"\\sub").c_str(), nullptr);
        std::mt19937 random(28);
        const char words[] = "download payload piece range resume digest staging ";
        size_t total = 0;
        for (int i = 0; i < 48; ++i) {
            const size_t size = i == 0 ? 0 : (512u << 10) + random() % (3u << 20);
            std::vector<char> bytes(size);
            for (size_t b = 0; b < size; ++b) {
                bytes[b] = i % 6 == 5 ? words[(b * 7 + i) % (sizeof words - 1)] : static_cast<char>(random() >> 7);
            }
            total += size;
            const std::wstring name = (i % 4 == 3 ? tree + L"\\sub\\f" : tree + L"\\f") + std::to_wstring(i) + L".dat";
            if (!WriteWhole(name, bytes.data(), bytes.size())) {
                return false;
            }
        }
        CountedRef<IBinFile> payload(static_cast<IBinFile*>(factory_->CreateObject(L"BinFile")));
        DeleteFileW(payloadPath.c_str());
        if (!payload || payload->Open(payloadPath.c_str()) != 0 || payload->AddFolder(tree.c_str()) != 48 ||
            payload->Save() != 0) {
            return false;
        }
        WIN32_FILE_ATTRIBUTE_DATA data{};
        GetFileAttributesExW(payloadPath.c_str(), GetFileExInfoStandard, &data);
        std::printf("payload: 48 files, %.1f MB of files, %.1f MB payload\n", total / MB,
                    static_cast<double>(data.nFileSizeLow) / MB);
        return true;
    }

    // One download into a new local file; the pieces of an earlier one are kept when asked. With
    // cancelAfter, another thread cancels it once it has fetched that many bytes.
    // The largest piece of the saved payload goes to `largest` when given.
    bool Download(const std::wstring& url, bool keepPieces, uint64_t cancelAfter, bool& cancelled, double& seconds,
                  uint32_t* largest = nullptr) {
        if (!keepPieces) {
            RemoveFolder(work_ + L"\\package_down");
            DeleteFileW(Local().c_str());
        }
        const std::wstring list = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<pkgxml>\r\n<pkglist>\r\n"
                                  L"<pkg name=\"client\"><pfile><binfile>" + url + L"</binfile></pfile></pkg>\r\n"
                                  L"</pkglist>\r\n<pkgman>\r\n<pkg name=\"client\"><Downloader factory=\"deploy.IPkgFactory\" "
                                  L"fname=\"Downloader\"><file>" + Local() + L"</file></Downloader></pkg>\r\n"
                                  L"</pkgman>\r\n</pkgxml>\r\n";
        const std::string bytes = Utf8(list);
        const std::wstring listPath = work_ + L"\\pkgs.xml";
        IPkgManager* manager = nullptr;
        if (!WriteWhole(listPath, bytes.data(), bytes.size()) || factory_->OpenPkgList(&manager, listPath.c_str()) != 0) {
            return false;
        }
        IPkgInfo** packages = nullptr;
        IPkgDownloader* downloader = manager->GetPackages(&packages) == 1
                                         ? static_cast<IPkgDownloader*>(manager->GetObject(L"Downloader", packages[0]))
                                         : nullptr;
        bool ok = false;
        cancelled = false;
        if (downloader) {
            std::atomic<bool> done{false};
            std::thread watcher;
            if (cancelAfter > 0) {
                watcher = std::thread([&] {
                    const uint64_t start = DownloadPhases().bytesFetched;
                    while (!done) {
                        if (DownloadPhases().bytesFetched - start >= cancelAfter) {
                            cancelled = true;
                            downloader->Cancel();
                            return;
                        }
                        Sleep(1);
                    }
                });
            }
            const auto start = std::chrono::steady_clock::now();
            ok = downloader->Download();
            // Before the saved payload is opened to find its largest piece.
            peakAfterDownload_ = WorkingSet(true);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            done = true;
            if (watcher.joinable()) {
                watcher.join();
            }
        }
        if (ok && largest) {
            *largest = LargestPiece(manager, packages[0]);
        }
        DropRef(manager);
        return ok;
    }

    SIZE_T PeakAfterDownload() const { return peakAfterDownload_; }

private:
    std::wstring Local() const { return work_ + L"\\local.bin"; }

    // The largest piece of the saved payload, from its file list.
    uint32_t LargestPiece(IPkgManager* manager, IPkgInfo* package) {
        CountedRef<IBinFile> payload(static_cast<IBinFile*>(factory_->CreateObject(L"BinFile")));
        if (!payload || !payload->Init(manager, package, nullptr) || payload->Open(Local().c_str()) != 0) {
            return 0;
        }
        OwnedRef<IMarkup> list(payload->GetFileList());
        uint32_t largest = 0;
        if (list && list->FindElement(L"files")) {
            while (list->FindChildElement(L"file")) {
                OwnedRef<IMarkupString> length(list->GetChildAttribute(L"zipfilelen"));
                if (length && length->GetString()) {
                    largest = std::max<uint32_t>(largest, static_cast<uint32_t>(_wtoi(length->GetString())));
                }
            }
        }
        return largest;
    }

    std::wstring work_;
    std::wstring registry_;
    IModContainer* container_ = nullptr;
    IPkgFactory* factory_ = nullptr;  // the container's
    SIZE_T peakAfterDownload_ = 0;
};

// One fresh download in this process: its time, phases, requests and peak working set above
// the working set of the process idle before it, and the largest piece of the saved payload.
int RunOne(Bench& bench, const std::wstring& url) {
    const size_t logged = LoggedRequests();
    const SIZE_T idle = WorkingSet(false);
    const Phases before = Snapshot();
    double seconds = 0;
    bool cancelled = false;
    uint32_t largest = 0;
    if (!bench.Download(url, false, 0, cancelled, seconds, &largest)) {
        std::fprintf(stderr, "download failed\n");
        return 1;
    }
    const Phases p = Since(before);
    std::printf("download %.4f %.4f %.4f %.4f %.4f %.4f %llu %zu %llu %llu %llu\n", seconds, p.transfer,
                p.pieceFiles, p.digests, p.staging, p.saving, static_cast<unsigned long long>(p.bytes),
                LoggedRequests() - logged, static_cast<unsigned long long>(bench.PeakAfterDownload()),
                static_cast<unsigned long long>(idle), static_cast<unsigned long long>(largest));
    return 0;
}

// A download cancelled by another thread once it has fetched half of SIZE, then resumed: what the
// resumption fetched, and how many bytes were fetched twice.
int RunResume(Bench& bench, const std::wstring& url, double size) {
    const Phases before = Snapshot();
    double spent = 0;
    bool cancelled = false;
    const bool finished = bench.Download(url, false, static_cast<uint64_t>(size / 2), cancelled, spent);
    const Phases first = Since(before);
    if (finished || !cancelled) {
        std::printf("the download was not cancelled halfway\n");
        return 1;
    }
    const size_t logged = LoggedRequests();
    const Phases resumedFrom = Snapshot();
    if (!bench.Download(url, true, 0, cancelled, spent)) {
        std::printf("the resumed download failed\n");
        return 1;
    }
    const Phases second = Since(resumedFrom);
    const double fetchedAgain = static_cast<double>(first.bytes + second.bytes) - size;
    std::printf("cancelled after %.1f MB (%.0f%%); resumed: %.2f s, %.1f MB fetched in %zu requests; "
                "bytes fetched again: %.0f\n",
                static_cast<double>(first.bytes) / MB, 100.0 * static_cast<double>(first.bytes) / size, spent,
                static_cast<double>(second.bytes) / MB, LoggedRequests() - logged, fetchedAgain);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    Bench bench;
    if (!bench.Start()) {
        std::printf("no container with the package factory and the HTTP client module\n");
        return 1;
    }
    if (mode == L"make" && argc == 3) {
        return bench.Make(argv[2]) ? 0 : 1;
    }
    if (mode == L"download" && argc == 3) {
        return RunOne(bench, argv[2]);
    }
    if (mode == L"resume" && argc == 4) {
        return RunResume(bench, argv[2], _wtof(argv[3]));
    }
    std::printf("usage: download_bench make PAYLOAD | download URL | resume URL SIZE\n");
    return 2;
}
