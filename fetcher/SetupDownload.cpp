#include "SetupDownload.h"

#include "FetcherText.h"
#include "UniqueOwner.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

struct InternetHandleTraits {
    using Handle = HINTERNET;
    static HINTERNET Normal(HINTERNET handle) noexcept { return handle; }
    static bool Close(HINTERNET handle) noexcept { return WinHttpCloseHandle(handle) != 0; }
};
using InternetHandle = UniqueOwner<InternetHandleTraits>;

// Without Content-Length the buffer grows by this much at least, by half its size at most.
constexpr std::size_t GrowStep = std::size_t(1) << 20;
// WinHTTP hands over at most this much per read anyway; asking for more gains nothing.
constexpr DWORD MaxReadBytes = DWORD(1) << 24;

std::wstring WinHttpErrorText(DWORD error) {
    return SystemErrorText(error, GetModuleHandleW(L"winhttp.dll"));
}

std::wstring LastWinHttpError(const wchar_t* what) {
    const DWORD error = GetLastError();
    return std::wstring(what) + L": " + WinHttpErrorText(error);
}

// A header as text; false when the answer has none.
bool QueryHeader(HINTERNET request, DWORD info, std::wstring& value) {
    DWORD bytes = 0;
    WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &bytes, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        return false;
    }
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (!WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, &text[0], &bytes,
                             WINHTTP_NO_HEADER_INDEX)) {
        return false;
    }
    text.resize(bytes / sizeof(wchar_t));
    value = text;
    return true;
}

bool ParseLength(const std::wstring& text, std::uint64_t& length) {
    if (text.empty() || text.size() > 19) {
        return false;
    }
    length = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') {
            return false;
        }
        length = length * 10 + static_cast<unsigned>(c - L'0');
    }
    return true;
}

}  // namespace

void DownloadBody::Clear() {
    data_.reset();
    size_ = 0;
    capacity_ = 0;
}

// Fills a DownloadBody; false with the reason when the body cannot be held.
class BodyReader {
public:
    explicit BodyReader(DownloadBody& body) : body_(body) {}

    bool Reserve(std::uint64_t bytes, std::wstring& error) {
        if (bytes > MaxSetupBytes) {
            error = L"the download is " + std::to_wstring(bytes) +
                    L" bytes long, more than a browser setup can be";
            return false;
        }
        if (bytes <= body_.capacity_) {
            return true;
        }
        std::unique_ptr<char[]> data(new (std::nothrow) char[static_cast<std::size_t>(bytes)]);
        if (!data) {
            error = L"not enough memory for " + std::to_wstring(bytes) + L" bytes";
            return false;
        }
        if (body_.size_) {
            std::memcpy(data.get(), body_.data_.get(), body_.size_);
        }
        // Every page touched once now: under Wine, the client reading into a page never touched
        // costs several times more than the touch (measured by fetcher/bench).
        for (std::size_t page = body_.size_; page < bytes; page += 4096) {
            data[page] = 0;
        }
        body_.data_ = std::move(data);
        body_.capacity_ = static_cast<std::size_t>(bytes);
        return true;
    }

    // Room for at least one more read.
    bool Grow(std::wstring& error) {
        std::uint64_t wanted = body_.capacity_ + std::max(GrowStep, body_.capacity_ / 2);
        if (wanted > MaxSetupBytes && body_.capacity_ < MaxSetupBytes) {
            wanted = MaxSetupBytes;
        } else if (wanted > MaxSetupBytes) {
            wanted = MaxSetupBytes + 1;  // refused with the size it has reached
        }
        return Reserve(wanted, error);
    }

    char* Free() { return body_.data_.get() + body_.size_; }
    std::size_t Room() const { return body_.capacity_ - body_.size_; }
    void Add(std::size_t bytes) { body_.size_ += bytes; }
    std::size_t Size() const { return body_.size_; }

private:
    DownloadBody& body_;
};

DownloadResult DownloadSetup(const std::wstring& server, unsigned short port, const wchar_t* path) {
    DownloadResult result;
    auto fail = [&result](DownloadFailure failure, std::wstring text) {
        result.failure = failure;
        result.text = std::move(text);
        result.body.Clear();
    };

    const InternetHandle session(WinHttpOpen(L"lumorabrower", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) {
        fail(DownloadFailure::Transport, LastWinHttpError(L"cannot start the HTTP client"));
        return result;
    }
    // 0: wait as long as the server takes.
    WinHttpSetTimeouts(session.Get(), 0, 0, 0, 0);
    // Made before any call whose error it reports, so nothing in between can change that error.
    const std::wstring get = L"GET http://" + server + L":" + std::to_wstring(port) + path;
    const InternetHandle connection(WinHttpConnect(session.Get(), server.c_str(), port, 0));
    if (!connection) {
        fail(DownloadFailure::Transport, LastWinHttpError(get.c_str()));
        return result;
    }
    const InternetHandle request(WinHttpOpenRequest(connection.Get(), L"GET", path, nullptr,
                                                    WINHTTP_NO_REFERER,
                                                    WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
    if (!request ||
        !WinHttpSendRequest(request.Get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.Get(), nullptr)) {
        fail(DownloadFailure::Transport, LastWinHttpError(get.c_str()));
        return result;
    }

    DWORD status = 0;
    DWORD statusBytes = sizeof status;
    if (!WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusBytes,
                             WINHTTP_NO_HEADER_INDEX)) {
        fail(DownloadFailure::Transport, LastWinHttpError(get.c_str()));
        return result;
    }
    if (status != 200) {
        std::wstring reason;
        QueryHeader(request.Get(), WINHTTP_QUERY_STATUS_TEXT, reason);
        std::wstring text = std::to_wstring(status);
        if (!reason.empty()) {
            text += L" " + reason;
        }
        fail(DownloadFailure::Status, text);
        return result;
    }

    BodyReader reader(result.body);
    std::wstring error;
    std::wstring lengthText;
    bool known = false;
    std::uint64_t length = 0;
    if (QueryHeader(request.Get(), WINHTTP_QUERY_CONTENT_LENGTH, lengthText)) {
        if (!ParseLength(lengthText, length)) {
            fail(DownloadFailure::Read, L"the server announced a length of \"" + lengthText + L"\"");
            return result;
        }
        known = true;
        if (!reader.Reserve(length, error)) {
            fail(DownloadFailure::Read, error);
            return result;
        }
    }
    for (;;) {
        if (known && reader.Size() == length) {
            break;
        }
        if (reader.Room() == 0 && !reader.Grow(error)) {
            fail(DownloadFailure::Read, error);
            return result;
        }
        DWORD read = 0;
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(reader.Room(), MaxReadBytes));
        if (!WinHttpReadData(request.Get(), reader.Free(), wanted, &read)) {
            fail(DownloadFailure::Read, LastWinHttpError(L"reading the body"));
            return result;
        }
        if (read == 0) {
            break;
        }
        reader.Add(read);
    }
    // The client takes a connection closed early for the end of the body.
    if (known && reader.Size() != length) {
        fail(DownloadFailure::Read, L"the body ended after " + std::to_wstring(reader.Size()) + L" of " +
                                        std::to_wstring(length) + L" bytes");
        return result;
    }
    return result;
}
