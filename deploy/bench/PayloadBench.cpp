// Building and extracting a version 0 payload beside raw zlib over the same files, a plain copy of
// the tree, the digest check of the extracted files, and the peak memory of a build and of an
// extraction, each in a process of its own. The tree is generated from a fixed seed: a few hundred
// files in nested folders, text-like, binary-like, incompressible and empty, from bytes to a few MB.
//
//   tools/wine-run.sh --prefix build/x86_64/wineprefix build/x86_64/deploy/bench/payload_bench.exe [runs]
#include "BinFile.h"
#include "FileRoutines.h"
#include "PayloadFormat.h"
#include "TempFolder.h"
#include "UniqueHandle.h"

#include <windows.h>
#include <psapi.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One generated file, its path taken from the tree's root. The raw zlib and copy passes walk this
// list rather than the disk, so they handle the same files that BinFile finds by folder.
struct TreeFile {
    std::wstring name;  // relative
    uint64_t size;
};

// A linear congruential generator modulo 2^64. The order of the calls decides the tree, so an
// added or dropped draw changes every file after it.
struct Random {
    uint64_t state;
    uint32_t Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The top 31 bits are kept, because the low bits of such a generator repeat in short
        // cycles and callers reduce the result with small remainders such as `% 4`. Results lie
        // between 0 and 2147483647.
        return static_cast<uint32_t>(state >> 33);
    }
};

// The folder must exist already, and an existing file is replaced. The bytes go out in a single
// WriteFile, whose length is a DWORD, so they must stay below 4 GB; a short write counts as
// failure.
bool WriteWhole(const std::wstring& path, const std::string& bytes) {
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    return file && WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

void MakeFolders(const std::wstring& path) {
    // The search starts at index 3 to step over the root in `C:\`. For `C:\a\b` the loop makes
    // `C:\a` and the call after it makes `C:\a\b`; folders that exist just fail to be created,
    // which is harmless.
    for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
        CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    }
    CreateDirectoryW(path.c_str(), nullptr);
}

// About 300 files, 50 to 100 MB in all.
std::vector<TreeFile> MakeTree(const std::wstring& root) {
    Random random{20261217};
    static const char* words[] = {"payload", "install", "package", "folder", "version", "client", "driver",
                                  "network", "registry", "archive", "the", "of", "and", "a", "to"};
    std::vector<TreeFile> files;
    uint64_t total = 0;
    for (int i = 0; i < 300; ++i) {
        const int depth = static_cast<int>(random.Next() % 4);
        std::wstring folder;
        for (int d = 0; d < depth; ++d) {
            folder += L"dir" + std::to_wstring(random.Next() % 4) + L"\\";
        }
        // The index keeps names unique even when two files land in the same folder.
        const std::wstring name = folder + L"file" + std::to_wstring(i) + L".dat";
        // Every tenth file is the empty kind and draws no number here, so 30 of the 300 files are
        // empty.
        const uint32_t kind = i % 10 == 0 ? 3 : random.Next() % 3;
        const uint32_t scale = random.Next() % 100;
        // Half the draws give less than 4 KiB, four in ten less than 256 KiB, and one in ten
        // between 1 MiB and just under 4 MiB.
        uint64_t size = scale < 50 ? random.Next() % 4096 : scale < 90 ? random.Next() % 262144
                                                                       : 1048576 + random.Next() % 3145728;
        if (kind == 3) {
            size = 0;
        }
        std::string bytes;
        bytes.reserve(size);
        while (bytes.size() < size) {
            if (kind == 0) {  // text
                bytes += words[random.Next() % 15];
                bytes += random.Next() % 12 == 0 ? "\r\n" : " ";
            } else if (kind == 1) {  // binary-like: records with small numbers and repeats
                const uint32_t value = random.Next();
                // A draw has 31 bits, so `value >> 28` gives 0 to 7. The last byte changes only
                // every 1024 bytes, or 128 records, which leaves zlib long repeats to find.
                const char record[8] = {static_cast<char>(value & 0x0F), 0, 0, 0, static_cast<char>(value >> 28),
                                        'R', 'C', static_cast<char>(bytes.size() >> 10)};
                bytes.append(record, 8);
            } else {  // incompressible
                const uint32_t value = random.Next();
                bytes.append(reinterpret_cast<const char*>(&value), 4);
            }
        }
        // The loop adds whole words or records and can overshoot: a size of 10 in 8-byte records
        // reaches 16 and is cut back here.
        bytes.resize(size);
        MakeFolders(root + L"\\" + name.substr(0, name.rfind(L'\\') == std::wstring::npos ? 0 : name.rfind(L'\\')));
        WriteWhole(root + L"\\" + name, bytes);
        files.push_back({name, size});
        total += size;
    }
    std::printf("tree: %zu files, %.1f MB, largest %.1f MB\n", files.size(), total / 1e6,
                std::max_element(files.begin(), files.end(), [](const TreeFile& a, const TreeFile& b) {
                    return a.size < b.size;
                })->size / 1e6);
    return files;
}

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The steps of the last build or extraction, and of the best one.
struct Steps {
    // Seconds. A build fills them with Open, AddFolder and Save; an extraction with Open and
    // ExtractAll, leaving the third 0.
    double first, second, third;
};
// Build and Extract overwrite `steps`, and Best copies it to `bestSteps` whatever work it timed. A
// caller must therefore save `bestSteps` before the next Best, even one that only times raw zlib.
Steps steps{}, bestSteps{};

// Gives the shortest time in seconds over `runs` counted runs. `runs` must be at least 1, or the
// starting value of 1e30 comes back.
double Best(int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
    double best = 1e30;
    for (int run = 0; run < runs + 1; ++run) {  // the first run warms the caches
        // Outside the timed span, so clearing an old target folder does not count against the
        // work.
        prepare();
        const auto start = Clock::now();
        work();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (run > 0 && seconds < best) {
            best = seconds;
            // Taken together with the time, so the printed steps belong to the run whose total is
            // printed.
            bestSteps = steps;
        }
    }
    return best;
}

// Returns 0 on success, otherwise the code of the step that failed, with -1 standing for any
// AddFolder failure. Later steps are then skipped and show close to no time.
int Build(const std::wstring& root, const std::wstring& payload) {
    // Open also reads existing payloads, as Extract relies on, so the previous run's file has to
    // go for each build to start from nothing.
    DeleteFileW(payload.c_str());
    BinFile* file = new BinFile;
    auto t0 = Clock::now();
    int result = file->Open(payload.c_str());
    auto t1 = Clock::now();
    if (result == 0 && file->AddFolder(root.c_str()) < 0) {
        result = -1;
    }
    auto t2 = Clock::now();
    if (result == 0) {
        result = file->Save();
    }
    auto t3 = Clock::now();
    steps = {Seconds(t0, t1), Seconds(t1, t2), Seconds(t2, t3)};
    DropRef(file);
    return result;
}

// Returns Open's code when that is not 0, otherwise ExtractAll's result, which the caller compares
// with the number of files.
int Extract(const std::wstring& payload, const std::wstring& target) {
    BinFile* file = new BinFile;
    auto t0 = Clock::now();
    int result = file->Open(payload.c_str());
    auto t1 = Clock::now();
    if (result == 0) {
        result = file->ExtractAll(target.c_str());
    }
    auto t2 = Clock::now();
    steps = {Seconds(t0, t1), Seconds(t1, t2), 0};
    DropRef(file);
    return result;
}

// Runs this program as a child for one step and reads the peak it reports.
void PeakOf(const wchar_t* step, const std::wstring& a, const std::wstring& b, const std::wstring& report,
            uint64_t largest) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // Four arguments after the program name make `argc` 5, which sends the child to Child. The
    // quotes keep paths with spaces in one piece.
    std::wstring line = L"\"" + std::wstring(self) + L"\" " + step + L" \"" + a + L"\" \"" + b + L"\" \"" + report + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into its command line, so it gets the string's own buffer and not a
    // constant.
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::printf("peak %ls: cannot start the child\n", step);
        return;
    }
    // The child writes its report as its last step, so the file is read only after it has ended.
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    const std::string figures = ReadBytes(report);
    unsigned long long privatePeak = 0, workingPeak = 0;
    std::sscanf(figures.c_str(), "%llu %llu", &privatePeak, &workingPeak);
    // The goal is twice the largest file plus 16 MiB: a largest file of 3 MiB allows 22.0 MiB.
    std::printf("peak memory, %-8ls private %7.1f MiB, working set %7.1f MiB (goal: at most %.1f MiB)\n", step,
                privatePeak / 1048576.0, workingPeak / 1048576.0, (2.0 * largest + 16 * 1048576.0) / 1048576.0);
}

int Child(const std::wstring& step, const std::wstring& a, const std::wstring& b, const std::wstring& report) {
    const int result = step == L"build" ? Build(a, b) : Extract(a, b);
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    // These peaks cover the whole life of the process. Measured in the parent, they would include
    // its own streams and buffers.
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    char text[64];
    std::snprintf(text, sizeof text, "%llu %llu", static_cast<unsigned long long>(counters.PeakPagefileUsage),
                  static_cast<unsigned long long>(counters.PeakWorkingSetSize));
    WriteWhole(report, text);
    // A successful extraction can return a positive count, so only negative results are failures.
    return result < 0 ? 1 : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 5) {
        return Child(argv[1], argv[2], argv[3], argv[4]);
    }
    // _wtoi gives 0 for text that is not a number; raising it to 1 keeps Best's precondition.
    const int runs = argc > 1 ? std::max(1, _wtoi(argv[1])) : 3;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps benches running at the same time out of each other's folders.
    // GetTempPathW ends its path with a backslash, so none is added.
    const std::wstring work = std::wstring(temp) + L"payload-bench-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring root = work + L"\\tree";
    const std::wstring payload = work + L"\\tree.bin";
    MakeFolders(root);
    const std::vector<TreeFile> files = MakeTree(root);
    uint64_t total = 0, largest = 0;
    for (const TreeFile& file : files) {
        total += file.size;
        largest = std::max(largest, file.size);
    }
    const double megabytes = total / 1e6;

    int built = 0;
    const double build = Best(runs, [] {}, [&] { built = Build(root, payload); });
    const Steps buildSteps = bestSteps;
    // Filled by the compression pass and kept, because the inflate pass further down reads the
    // same streams.
    std::vector<std::string> streams(files.size());
    const double rawCompress = Best(runs, [] {}, [&] {
        UniqueHandle out(CreateFileW((work + L"\\raw.z").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string bytes = ReadBytes(root + L"\\" + files[i].name);
            // compressBound is the worst case, so the buffer always suffices. compress then
            // replaces `length` with the real size, to which the stream is trimmed.
            uLongf length = compressBound(static_cast<uLong>(bytes.size()));
            streams[i].resize(length);
            compress(reinterpret_cast<Bytef*>(&streams[i][0]), &length, reinterpret_cast<const Bytef*>(bytes.data()),
                     static_cast<uLong>(bytes.size()));
            streams[i].resize(length);
            DWORD written = 0;
            WriteFile(out.Get(), streams[i].data(), static_cast<DWORD>(length), &written, nullptr);
        }
    });
    // The ratio is raw time over BinFile time: 1 s against 2 s prints 0.50, and above 1 BinFile is
    // the faster.
    std::printf("build    BinFile AddFolder+Save %7.1f MB/s   raw compress+write %7.1f MB/s   ratio %.2f%s\n",
                megabytes / build, megabytes / rawCompress, rawCompress / build, built == 0 ? "" : "  (FAILED)");
    std::printf("         steps: Open %.2f s, AddFolder %.2f s, Save %.2f s; raw %.2f s\n", buildSteps.first,
                buildSteps.second, buildSteps.third, rawCompress);

    const std::wstring target = work + L"\\out";
    int extracted = 0;
    // The target is emptied before each run and not after, so the last extraction stays on disk
    // for the digest check.
    const double extract = Best(runs, [&] { RemoveTree(target); }, [&] { extracted = Extract(payload, target); });
    const Steps extractSteps = bestSteps;
    const std::wstring rawTarget = work + L"\\raw";
    const double rawInflate = Best(runs, [&] { RemoveTree(rawTarget); }, [&] {
        for (size_t i = 0; i < files.size(); ++i) {
            const std::wstring path = rawTarget + L"\\" + files[i].name;
            MakeFolders(path.substr(0, path.rfind(L'\\')));
            // zlib's stream does not tell its unpacked size, so the buffer is sized from the tree
            // list.
            std::string bytes(files[i].size, '\0');
            uLongf length = static_cast<uLongf>(bytes.size());
            if (length > 0) {
                uncompress(reinterpret_cast<Bytef*>(&bytes[0]), &length,
                           reinterpret_cast<const Bytef*>(streams[i].data()), static_cast<uLong>(streams[i].size()));
            }
            WriteWhole(path, bytes);
        }
    });
    const std::wstring copyTarget = work + L"\\copy";
    const double copy = Best(runs, [&] { RemoveTree(copyTarget); }, [&] {
        for (const TreeFile& file : files) {
            const std::wstring path = copyTarget + L"\\" + file.name;
            MakeFolders(path.substr(0, path.rfind(L'\\')));
            CopyFileW((root + L"\\" + file.name).c_str(), path.c_str(), FALSE);
        }
    });
    std::printf("extract  BinFile Open+ExtractAll %7.1f MB/s  raw inflate+write %7.1f MB/s   ratio %.2f   copy %7.1f MB/s%s\n",
                megabytes / extract, megabytes / rawInflate, rawInflate / extract, megabytes / copy,
                extracted == static_cast<int>(files.size()) ? "" : "  (FAILED)");
    std::printf("         steps: Open %.2f s, ExtractAll %.2f s; raw %.2f s\n", extractSteps.first, extractSteps.second,
                rawInflate);

    // The digests every entry needs (file and stream), in memory: what building pays beyond zlib.
    std::string block(64 << 20, '\0');
    Random fill{7};
    for (char& c : block) {
        c = static_cast<char>(fill.Next() >> 24);
    }
    char hex[33];
    const double md5 = Best(runs, [] {}, [&] {
        Md5HexOfBuffer(reinterpret_cast<const unsigned char*>(block.data()), static_cast<int>(block.size()), hex);
    });
    std::printf("md5      in memory %7.1f MB/s\n", block.size() / 1e6 / md5);

    // Every extracted file against the digest of its index line.
    const std::string saved = ReadBytes(payload);
    BinFileHeader header;
    std::vector<BinFileEntry> entries;
    if (saved.size() >= 512 && ParseHeader(reinterpret_cast<const uint8_t*>(saved.data()), 512, &header) == HeaderOk) {
        ParseIndex(reinterpret_cast<const uint8_t*>(saved.data()) + 512, header.indexLength, header.indexLength, 0,
                   [](const char* bytes, size_t length, std::u16string& out) {
                       // Widens byte by byte without a code page, which is enough for the ASCII
                       // names MakeTree produces.
                       out.assign(bytes, bytes + length);
                       return true;
                   },
                   entries);
    }
    int mismatched = 0;
    const double verify = Best(runs, [] {}, [&] {
        // Reset in each run, or the count would add up over all of them.
        mismatched = 0;
        for (const BinFileEntry& entry : entries) {
            // The entry name is widened to join the wide target path, then the whole is narrowed
            // again for Md5HexOfFile.
            wchar_t wide[256] = {};
            MultiByteToWideChar(CP_ACP, 0, entry.name, -1, wide, 256);
            char path[MAX_PATH * 2] = {};
            WideCharToMultiByte(CP_ACP, 0, (target + L"\\" + wide).c_str(), -1, path, sizeof path, nullptr, nullptr);
            char hex[33] = {};
            Md5HexOfFile(path, hex);
            mismatched += std::string(hex) != entry.md5;
        }
    });
    std::printf("verify   MD5 of %zu extracted files %7.1f MB/s   %d mismatched\n", entries.size(), megabytes / verify,
                mismatched);

    // The build must come first: the extraction reads the `peak.bin` it leaves.
    PeakOf(L"build", root, work + L"\\peak.bin", work + L"\\peak.txt", largest);
    PeakOf(L"extract", work + L"\\peak.bin", work + L"\\peak-out", work + L"\\peak.txt", largest);
    RemoveTree(work);
    // The staging files live under the temporary folder's SelkaSetup and go with each object.
    return built == 0 && mismatched == 0 ? 0 : 1;
}
