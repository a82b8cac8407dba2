// The plainest fetch of a whole resource under the same system as the package downloader: one GET,
// its body received in large blocks and written to a file, either over plain Winsock or over the
// HTTP client module (loaded from HttpClientModule.dll beside the program). run-download-bench.sh
// runs it in turns with the downloader's benchmark:
//   plain_download winsock URL OUT
//   plain_download module URL OUT
// Prints one line: "<way> <whole seconds> <receiving seconds> <bytes> <peak working set>", the
// whole time from connecting to the closed file, the receiving time only the calls that waited
// for and received body bytes.
#include "IHttpClient.h"
#include "RefCounted.h"
#include "UniqueHandle.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Bytes received before each write to the file.
constexpr size_t Block = 1u << 20;

double Now() {
    LARGE_INTEGER count{};
    LARGE_INTEGER frequency{};
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

struct Url {
    std::string host;
    std::string port = "80";
    std::string path = "/";
};

// "http://host[:port]/path" only.
bool SplitUrl(const std::wstring& wide, Url& url) {
    std::string text(wide.begin(), wide.end());
    const std::string scheme = "http://";
    if (text.compare(0, scheme.size(), scheme) != 0) {
        return false;
    }
    text.erase(0, scheme.size());
    const size_t slash = text.find('/');
    if (slash != std::string::npos) {
        url.path = text.substr(slash);
        text.erase(slash);
    }
    const size_t colon = text.find(':');
    if (colon != std::string::npos) {
        url.port = text.substr(colon + 1);
        text.erase(colon);
    }
    url.host = text;
    return !url.host.empty();
}

bool WriteBlock(HANDLE file, const char* bytes, size_t count) {
    DWORD written = 0;
    return count == 0 || (WriteFile(file, bytes, static_cast<DWORD>(count), &written, nullptr) && written == count);
}

UniqueHandle CreateOutput(const wchar_t* path) {
    return UniqueHandle(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

struct Figures {
    double whole = 0, receiving = 0;
    uint64_t bytes = 0;
};

// GET over a socket of its own; the head is read with the first bytes of the body.
bool WinsockWay(const Url& url, const wchar_t* out, Figures& figures) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        return false;
    }
    const double start = Now();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(url.host.c_str(), url.port.c_str(), &hints, &found) != 0) {
        return false;
    }
    const SOCKET socket = ::socket(found->ai_family, SOCK_STREAM, IPPROTO_TCP);
    const bool connected = socket != INVALID_SOCKET && connect(socket, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0;
    freeaddrinfo(found);
    int receiveBuffer = 1 << 20;
    setsockopt(socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer), sizeof receiveBuffer);
    const std::string request = "GET " + url.path + " HTTP/1.1\r\nHost: " + url.host + ":" + url.port +
                                "\r\nConnection: close\r\n\r\n";
    UniqueHandle file = CreateOutput(out);
    std::unique_ptr<char[]> buffer(new char[Block]);
    bool ok = connected && file && send(socket, request.data(), static_cast<int>(request.size()), 0) ==
                                            static_cast<int>(request.size());
    size_t held = 0;
    uint64_t body = 0;
    bool inBody = false;
    while (ok) {
        const double before = Now();
        const int count = recv(socket, buffer.get() + held, static_cast<int>(Block - held), 0);
        figures.receiving += Now() - before;
        if (count < 0) {
            ok = false;
            break;
        }
        held += static_cast<size_t>(count);
        if (!inBody) {
            const std::string text(buffer.get(), held);
            const size_t end = text.find("\r\n\r\n");
            if (end == std::string::npos) {
                ok = count > 0 && held < Block;
                continue;
            }
            ok = text.compare(0, 12, "HTTP/1.1 200") == 0;
            held -= end + 4;
            std::memmove(buffer.get(), buffer.get() + end + 4, held);
            inBody = true;
        }
        if (held == Block || count == 0) {
            ok = ok && WriteBlock(file.Get(), buffer.get(), held);
            body += held;
            held = 0;
        }
        if (count == 0) {
            break;
        }
    }
    closesocket(socket);
    ok = file.Close() && ok;
    figures.whole = Now() - start;
    figures.bytes = body;
    WSACleanup();
    return ok;
}

// The HTTP client module's requests: the length, then the whole resource as one range, read in
// large blocks.
bool ModuleWay(const Url& url, const wchar_t* out, Figures& figures) {
    HMODULE library = LoadLibraryW(L"HttpClientModule.dll");
    auto create = library ? reinterpret_cast<IModule* (*)()>(
                                reinterpret_cast<void (*)()>(GetProcAddress(library, "CreateHttpClientModule")))
                          : nullptr;
    IHttpClient* client = create ? static_cast<IHttpClient*>(create()) : nullptr;
    if (!client) {
        return false;
    }
    const double start = Now();
    const std::wstring host(url.host.begin(), url.host.end());
    const std::wstring path(url.path.begin(), url.path.end());
    IHttpConnection* connection = client->Connect(host.c_str(), static_cast<uint16_t>(std::atoi(url.port.c_str())));
    IHttpRequest* request = connection ? connection->OpenRequest(L"GET", path.c_str(), 0) : nullptr;
    uint32_t total = 0;
    UniqueHandle file = CreateOutput(out);
    bool ok = request && file && request->QueryContentLength(&total) && total > 0;
    if (ok) {
        request->SetRange(0, total);
        ok = request->Send(nullptr, 0);
    }
    std::unique_ptr<char[]> buffer(new char[Block]);
    size_t held = 0;
    while (ok && figures.bytes + held < total) {
        uint32_t count = static_cast<uint32_t>(Block - held);
        const double before = Now();
        const int32_t result = request->Read(buffer.get() + held, &count);
        figures.receiving += Now() - before;
        if (result <= 0) {
            ok = false;
            break;
        }
        held += count;
        if (held == Block || figures.bytes + held == total) {
            ok = WriteBlock(file.Get(), buffer.get(), held);
            figures.bytes += held;
            held = 0;
        }
    }
    if (request) {
        DropRef(request);
    }
    if (connection) {
        DropRef(connection);
    }
    ok = file.Close() && ok;
    figures.whole = Now() - start;
    DropRef(client);
    return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring way = argc == 4 ? argv[1] : L"";
    Url url;
    if ((way != L"winsock" && way != L"module") || !SplitUrl(argv[2], url)) {
        std::fprintf(stderr, "usage: plain_download winsock|module http://HOST:PORT/PATH OUT\n");
        return 2;
    }
    Figures figures;
    if (!(way == L"winsock" ? WinsockWay(url, argv[3], figures) : ModuleWay(url, argv[3], figures))) {
        std::fprintf(stderr, "plain_download %ls failed\n", way.c_str());
        return 1;
    }
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    std::printf("%ls %.4f %.4f %llu %llu\n", way.c_str(), figures.whole, figures.receiving,
                static_cast<unsigned long long>(figures.bytes), static_cast<unsigned long long>(counters.PeakWorkingSetSize));
    return 0;
}
