// Throughput of Deploy's file helpers next to the same zlib and MD5 work on bytes already in
// memory, on a 64 MiB compressible file (the build's own binaries joined) and a 64 MiB random one;
// and what the old compression retry loop (100 bytes more per pass, at most 100 passes) costs on
// the random file.
//
//   helpers_bench [folder of binaries to join (default: the build folder)] [--no-retry-loop]
#include "DualString.h"
#include "FileRoutines.h"
#include "Md5.h"
#include "ScopedHolders.h"

#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kFileSize = 64u << 20;

double Seconds() {
    static const double frequency = [] {
        LARGE_INTEGER value;
        QueryPerformanceFrequency(&value);
        return static_cast<double>(value.QuadPart);
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / frequency;
}

double MegabytesPerSecond(size_t bytes, double seconds) {
    return seconds > 0 ? static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds : 0;
}

std::string Narrow(const std::wstring& path) {
    DualString holder;
    holder.AssignWide(path.c_str());
    return holder.GetNarrow();
}

// Appends the .exe, .dll and .a files under the folder until the buffer is full.
void JoinBinaries(const std::wstring& folder, std::vector<unsigned char>& bytes) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L".." || name == L"wineprefix" || bytes.size() >= kFileSize) {
            continue;
        }
        const std::wstring path = folder + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            JoinBinaries(path, bytes);
            continue;
        }
        const size_t dot = name.rfind(L'.');
        const std::wstring extension = dot == std::wstring::npos ? L"" : name.substr(dot);
        if (extension != L".exe" && extension != L".dll" && extension != L".a") {
            continue;
        }
        ScopedBuffer content;
        const int size = ReadWholeFile(Narrow(path).c_str(), content.Receive());
        if (size > 0) {
            const size_t take = std::min(static_cast<size_t>(size), kFileSize - bytes.size());
            bytes.insert(bytes.end(), content.Get(), content.Get() + take);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

bool WriteFile(const std::wstring& path, const std::vector<unsigned char>& bytes) {
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// Each figure is the best of a few rounds, the helper and its peer taking turns: the machine may
// be busy with other work.
constexpr int kRounds = 3;

template <class Work>
double Best(double& best, Work work) {
    const double start = Seconds();
    work();
    const double took = Seconds() - start;
    if (best == 0 || took < best) {
        best = took;
    }
    return took;
}

void Print(const char* what, const char* helperName, double helper, const char* peerName, double peer,
           size_t bytes, const std::string& check) {
    std::printf("  %-10s %-16s %8.1f MB/s   %-16s %8.1f MB/s   ratio %.2f   %s\n", what, helperName,
                MegabytesPerSecond(bytes, helper), peerName, MegabytesPerSecond(bytes, peer),
                helper > 0 ? peer / helper : 0, check.c_str());
}

void Measure(const char* label, const std::wstring& path, const std::vector<unsigned char>& bytes) {
    const std::string narrow = Narrow(path);
    std::printf("%s: %zu bytes, best of %d rounds\n", label, bytes.size(), kRounds);

    // Compression: the helper reads the file; zlib's compress starts from memory.
    ScopedBuffer packed;
    unsigned long packedLength = 0;
    int result = 0;
    const uLongf bound = compressBound(static_cast<uLong>(bytes.size()));
    ScopedBuffer direct;
    uLongf directLength = 0;
    double helper = 0;
    double peer = 0;
    for (int round = 0; round < kRounds; ++round) {
        Best(helper, [&] { result = CompressFile(packed.Receive(), &packedLength, narrow.c_str()); });
        // A fresh destination each time, as every caller of compress needs one.
        Best(peer, [&] {
            *direct.Receive() = static_cast<unsigned char*>(std::malloc(bound));
            directLength = bound;
            compress(direct.Get(), &directLength, bytes.data(), static_cast<uLong>(bytes.size()));
        });
    }
    Print("compress", "CompressFile", helper, "zlib compress", peer, bytes.size(),
          "result " + std::to_string(result) + ", " + std::to_string(packedLength) + " bytes");

    // Decompression: both from memory, the helper is the wrapper.
    std::vector<unsigned char> back(bytes.size());
    unsigned long backLength = 0;
    int unpacked = 0;
    helper = peer = 0;
    for (int round = 0; round < kRounds; ++round) {
        Best(helper, [&] {
            backLength = static_cast<unsigned long>(back.size());
            unpacked = UncompressBuffer(back.data(), &backLength, packed.Get(), packedLength);
        });
        Best(peer, [&] {
            uLongf length = static_cast<uLongf>(back.size());
            uncompress(back.data(), &length, direct.Get(), directLength);
        });
    }
    backLength = static_cast<unsigned long>(back.size());
    unpacked = UncompressBuffer(back.data(), &backLength, packed.Get(), packedLength);
    Print("uncompress", "UncompressBuffer", helper, "zlib uncompress", peer, bytes.size(),
          "result " + std::to_string(unpacked) + ", same bytes: " +
              (unpacked == 0 && backLength == bytes.size() && back == bytes ? "yes" : "NO"));

    // Digest: the helper reads the file in blocks; the MD5 routines run over memory.
    char hex[33] = {};
    int digest = 0;
    helper = peer = 0;
    for (int round = 0; round < kRounds; ++round) {
        Best(helper, [&] { digest = Md5HexOfFile(narrow.c_str(), hex); });
        Best(peer, [&] {
            Md5Context context;
            Md5Init(&context);
            Md5Update(&context, bytes.data(), static_cast<unsigned int>(bytes.size()));
            unsigned char raw[16];
            Md5Final(raw, &context);
        });
    }
    char memoryHex[33] = {};
    Md5HexOfBuffer(bytes.data(), static_cast<int>(bytes.size()), memoryHex);
    Print("md5", "Md5HexOfFile", helper, "MD5 in memory", peer, bytes.size(),
          "result " + std::to_string(digest) + ", same digest: " + (std::strcmp(hex, memoryHex) == 0 ? "yes" : "NO"));
}

// The loop CompressFile replaced: start at the size (at least 1,024) + 100 and grow by 100 bytes
// per pass that runs out of room, at most 100 passes.
void OldRetryLoop(const std::vector<unsigned char>& bytes) {
    const double start = Seconds();
    uLongf capacity = static_cast<uLongf>(std::max<size_t>(bytes.size(), 1024) + 100);
    std::vector<unsigned char> output(capacity);
    int attempts = 0;
    int result = Z_BUF_ERROR;
    while (attempts < 100) {
        ++attempts;
        uLongf length = capacity;
        result = compress(output.data(), &length, bytes.data(), static_cast<uLong>(bytes.size()));
        if (result != Z_BUF_ERROR) {
            break;
        }
        capacity += 100;
        output.resize(capacity);
    }
    std::printf("  old retry loop: %d attempts, %.1f s, result %d (zlib needs %lu bytes, the last try had %lu)\n",
                attempts, Seconds() - start, result, compressBound(static_cast<uLong>(bytes.size())),
                static_cast<unsigned long>(capacity));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring folder;
    bool retryLoop = true;
    for (int i = 1; i < argc; ++i) {
        if (std::wstring(argv[i]) == L"--no-retry-loop") {
            retryLoop = false;
        } else {
            folder = argv[i];
        }
    }
    if (folder.empty()) {
        wchar_t path[MAX_PATH];
        folder.assign(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
        for (int up = 0; up < 3; ++up) {  // bench\ -> deploy\ -> the build folder
            folder.erase(folder.find_last_of(L'\\'));
        }
    }

    std::vector<unsigned char> binaries;
    binaries.reserve(kFileSize);
    while (binaries.size() < kFileSize) {
        const size_t before = binaries.size();
        JoinBinaries(folder, binaries);
        if (binaries.size() == before) {
            std::fprintf(stderr, "no binaries found under %ls\n", folder.c_str());
            return 1;
        }
    }
    std::vector<unsigned char> random(kFileSize);
    uint32_t state = 0x9E3779B9;
    for (unsigned char& byte : random) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<unsigned char>(state >> 24);
    }

    wchar_t temp[MAX_PATH + 1];
    const std::wstring base(temp, GetTempPathW(MAX_PATH + 1, temp));
    const std::wstring binariesPath = base + L"helpers_bench_binaries.bin";
    const std::wstring randomPath = base + L"helpers_bench_random.bin";
    if (!WriteFile(binariesPath, binaries) || !WriteFile(randomPath, random)) {
        std::fprintf(stderr, "cannot write the files under %ls\n", base.c_str());
        return 1;
    }
    Measure("build binaries joined", binariesPath, binaries);
    Measure("random", randomPath, random);
    if (retryLoop) {
        OldRetryLoop(random);
    }
    DeleteFileW(binariesPath.c_str());
    DeleteFileW(randomPath.c_str());
    return 0;
}
