// Throughput and peak memory of the fetcher's download and save, beside a plain read loop over the
// same HTTP client writing straight to a file and the system's URLDownloadToFileW, on a 64 MiB and
// a 256 MiB signed payload served from 127.0.0.1; the fetcher's signature check is timed apart,
// and fetcher.exe's whole run is shown too. Each way runs in a process of its own, so each peak is
// its own. Run through run-bench.sh, which makes the payloads.
#include "FetcherTestSupport.h"
#include "LoopbackHttpServer.h"
#include "SetupDownload.h"
#include "SetupFile.h"
#include "SetupSignature.h"

#include "ModuleLibrary.h"
#include "ProgramFolder.h"
#include "TempFolder.h"
#include "UniqueHandle.h"

#include <windows.h>
#include <psapi.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int Rounds = 3;
constexpr double MiB = 1024.0 * 1024.0;

double Now() {
    LARGE_INTEGER count;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return double(count.QuadPart) / double(frequency.QuadPart);
}

SIZE_T OwnPeak() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakWorkingSetSize;
}

std::wstring Url(const std::wstring& port) {
    return L"http://127.0.0.1:" + port + SetupDownloadPath;
}

// Child: the fetcher's own download and save, then its check. Prints "seconds checkSeconds".
int FetcherWay(const std::wstring& port, const std::wstring& out) {
    const double start = Now();
    DownloadResult download =
        DownloadSetup(L"127.0.0.1", static_cast<unsigned short>(std::wcstoul(port.c_str(), nullptr, 10)));
    if (download.failure != DownloadFailure::None) {
        std::fwprintf(stderr, L"download failed: %ls\n", download.text.c_str());
        return 1;
    }
    std::wstring path;
    std::wstring error;
    UniqueHandle held;
    if (!SetupFilePath(out, path, error) ||
        !SaveSetupFile(path, download.body.Data(), download.body.Size(), held, error)) {
        std::fwprintf(stderr, L"save failed: %ls\n", error.c_str());
        return 1;
    }
    download.body.Clear();
    const double saved = Now();
    const std::wstring refusal = CheckSetupSignature(held.Get(), path, TestPublisher);
    const double checked = Now();
    if (!refusal.empty()) {
        std::fwprintf(stderr, L"check failed: %ls\n", refusal.c_str());
        return 1;
    }
    std::printf("%.4f %.4f %llu\n", saved - start, checked - saved,
                static_cast<unsigned long long>(OwnPeak()));
    return 0;
}

// Child: the plain loop, 64 KiB at a time straight into the file.
int PlainWay(const std::wstring& port, const std::wstring& out) {
    const double start = Now();
    const HINTERNET session = WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                          WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    const HINTERNET connection = WinHttpConnect(
        session, L"127.0.0.1", static_cast<INTERNET_PORT>(std::wcstoul(port.c_str(), nullptr, 10)), 0);
    const HINTERNET request = WinHttpOpenRequest(connection, L"GET", SetupDownloadPath, nullptr,
                                                 WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
    if (!request || !WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, nullptr, 0, 0, 0) ||
        !WinHttpReceiveResponse(request, nullptr)) {
        std::fprintf(stderr, "plain request failed (%lu)\n", GetLastError());
        return 1;
    }
    const UniqueHandle file(CreateFileW((out + L"\\plain.bin").c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, 0, nullptr));
    std::vector<char> buffer(64 * 1024);
    DWORD read = 0;
    DWORD written = 0;
    while (WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &read) && read > 0) {
        WriteFile(file.Get(), buffer.data(), read, &written, nullptr);
    }
    WinHttpCloseHandle(request);
    WinHttpCloseHandle(connection);
    WinHttpCloseHandle(session);
    std::printf("%.4f 0 %llu\n", Now() - start, static_cast<unsigned long long>(OwnPeak()));
    return 0;
}

// Child: the system's one-call download.
int UrlmonWay(const std::wstring& port, const std::wstring& out) {
    const ModuleLibrary urlmon(LoadLibraryW(L"urlmon.dll"));
    using Download = HRESULT(WINAPI*)(void*, const wchar_t*, const wchar_t*, DWORD, void*);
    const auto download =
        urlmon ? reinterpret_cast<Download>(reinterpret_cast<void*>(GetProcAddress(urlmon.Get(), "URLDownloadToFileW"))) : nullptr;
    if (!download) {
        std::fprintf(stderr, "no URLDownloadToFileW\n");
        return 1;
    }
    const double start = Now();
    const HRESULT result = download(nullptr, Url(port).c_str(), (out + L"\\urlmon.bin").c_str(), 0, nullptr);
    if (FAILED(result)) {
        std::fprintf(stderr, "URLDownloadToFileW failed (0x%08lX)\n", static_cast<unsigned long>(result));
        return 1;
    }
    std::printf("%.4f 0 %llu\n", Now() - start, static_cast<unsigned long long>(OwnPeak()));
    return 0;
}

struct Figures {
    bool ok = false;
    double seconds = 0;
    double checkSeconds = 0;
    double peakMiB = 0;
};

// Runs a child (this program or fetcher.exe) once; its figures from its standard output, or for
// fetcher.exe its wall time and the peak seen from outside.
Figures RunChild(const std::wstring& program, const std::wstring& arguments, bool reports) {
    Figures figures;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &inheritable, 1 << 16);
    UniqueHandle reader(readEnd);
    UniqueHandle writer(writeEnd);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writer.Get();
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    const double start = Now();
    if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return figures;
    }
    const UniqueHandle thread(process.hThread);
    const UniqueHandle child(process.hProcess);
    writer.Reset();
    SIZE_T peak = 0;
    while (WaitForSingleObject(child.Get(), 5) == WAIT_TIMEOUT) {
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        if (GetProcessMemoryInfo(child.Get(), &counters, sizeof counters)) {
            peak = std::max(peak, counters.PeakWorkingSetSize);
        }
    }
    const double wall = Now() - start;
    DWORD exitCode = 1;
    GetExitCodeProcess(child.Get(), &exitCode);
    std::string output;
    DWORD available = 0;
    char buffer[512];
    DWORD read = 0;
    while (PeekNamedPipe(reader.Get(), nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
           ReadFile(reader.Get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
        output.append(buffer, read);
    }
    if (exitCode != 0) {
        return figures;
    }
    figures.ok = true;
    if (!reports) {
        figures.seconds = wall;
        figures.peakMiB = double(peak) / MiB;
        return figures;
    }
    unsigned long long ownPeak = 0;
    figures.ok = std::sscanf(output.c_str(), "%lf %lf %llu", &figures.seconds, &figures.checkSeconds,
                             &ownPeak) == 3;
    figures.peakMiB = double(ownPeak) / MiB;
    return figures;
}

// Keeps the best time and the highest peak over the rounds; a failed round spoils the figures.
void Keep(Figures& best, const Figures& figures, int round) {
    if (!figures.ok || (round > 0 && !best.ok)) {
        best.ok = false;
        return;
    }
    const double peak = std::max(best.peakMiB, figures.peakMiB);
    if (round == 0 || figures.seconds < best.seconds) {
        best = figures;
    }
    best.peakMiB = peak;
}

void Row(const char* payload, const char* what, const Figures& figures, double bytes) {
    if (!figures.ok) {
        std::printf("%-8s %-40s %10s\n", payload, what, "failed");
        return;
    }
    std::printf("%-8s %-40s %10.1f %10.1f\n", payload, what, bytes / MiB / figures.seconds, figures.peakMiB);
}

int Parent(const std::vector<int>& sizes) {
    const std::wstring payloads = BesideThisProgram(L"bench-payloads\\");
    TrustedRootCertificate ca(ReadBytes(payloads + L"test-ca.der"));
    if (!ca.Added()) {
        std::fprintf(stderr, "no test CA in %ls (run fetcher/bench/run-bench.sh)\n", payloads.c_str());
        return 1;
    }
    const std::wstring self = BesideThisProgram(L"fetcher_bench.exe");
    TempFolder out;
    const std::wstring record = out / L"standin-record.txt";
    SetEnvironmentVariableW(L"FETCHER_STANDIN_RECORD", record.c_str());

    std::printf("%-8s %-40s %10s %10s\n", "payload", "way", "MB/s", "peak MiB");
    const Figures idle = RunChild(self, L"idle", true);
    std::printf("%-8s %-40s %10s %10.1f\n", "-", "idle process (baseline)", "-", idle.peakMiB);
    for (const int mib : sizes) {
        const auto body = std::make_shared<const std::string>(
            ReadBytes(payloads + L"payload-" + std::to_wstring(mib) + L".exe"));
        if (body->empty()) {
            std::fprintf(stderr, "no %d MiB payload (run fetcher/bench/run-bench.sh)\n", mib);
            return 1;
        }
        LoopbackHttpServer server([body](const HttpRequest&) {
            HttpReply reply;
            reply.body = body;
            return reply;
        });
        SettingsOverride settings;
        settings.PointAt(server.Port(), TestPublisher);
        const std::wstring port = std::to_wstring(server.Port());
        const std::wstring folder = L" \"" + out.Path() + L"\"";
        const double bytes = double(body->size());
        const std::string payload = std::to_string(mib) + " MiB";

        // The ways take turns in every round, so a busy moment of the machine falls on each alike.
        Figures fetcher;
        Figures plain;
        Figures urlmon;
        Figures whole;
        for (int round = 0; round < Rounds; ++round) {
            Keep(fetcher, RunChild(self, L"fetcher " + port + folder, true), round);
            Keep(plain, RunChild(self, L"plain " + port + folder, true), round);
            Keep(urlmon, RunChild(self, L"urlmon " + port + folder, true), round);
            Keep(whole, RunChild(BesideThisProgram(L"fetcher.exe"), L"-f" + folder, false), round);
        }
        Row(payload.c_str(), "fetcher: download and save", fetcher, bytes);
        std::printf("%-8s %-40s %10.3f s\n", payload.c_str(), "fetcher: signature check (apart)",
                    fetcher.checkSeconds);
        Row(payload.c_str(), "plain WinHTTP loop to a file", plain, bytes);
        Row(payload.c_str(), "URLDownloadToFileW", urlmon, bytes);
        Row(payload.c_str(), "fetcher.exe whole run (check, /S run)", whole, bytes);
        if (fetcher.ok && plain.ok) {
            // Wine's own share of a process (the idle baseline) is not the fetcher's doing.
            std::printf("%-8s fetcher/plain throughput %.2f (goal >= 0.80); fetcher peak - body %.1f MiB,"
                        " above the idle baseline %.1f MiB (goal <= 16)\n",
                        payload.c_str(), plain.seconds / fetcher.seconds, fetcher.peakMiB - bytes / MiB,
                        fetcher.peakMiB - idle.peakMiB - bytes / MiB);
        }
    }
    SetEnvironmentVariableW(L"FETCHER_STANDIN_RECORD", nullptr);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"idle") {
        std::printf("0 0 %llu\n", static_cast<unsigned long long>(OwnPeak()));
        return 0;
    }
    if (argc == 4 && mode == L"fetcher") {
        return FetcherWay(argv[2], argv[3]);
    }
    if (argc == 4 && mode == L"plain") {
        return PlainWay(argv[2], argv[3]);
    }
    if (argc == 4 && mode == L"urlmon") {
        return UrlmonWay(argv[2], argv[3]);
    }
    // The payload sizes in MiB (run-bench.sh makes 64 and 256).
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(std::wcstol(argv[i], nullptr, 10));
    }
    if (sizes.empty()) {
        sizes = {64, 256};
    }
    return Parent(sizes);
}
