#include "HttpConnection.h"

#include "HttpClientModule.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Bytes asked of the socket at a time while the head arrives.
constexpr int HeadChunk = 4096;
// Bytes asked of the socket at a time for a body.
constexpr uint64_t ReadAhead = 256 * 1024;

bool WaitReadable(SOCKET socket, uint32_t timeoutMs) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    timeval timeout{static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000};
    return select(0, &readable, nullptr, nullptr, &timeout) == 1;
}

bool SendAll(SOCKET socket, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        const int count = send(socket, text.data() + sent, static_cast<int>(text.size() - sent), 0);
        if (count <= 0) {
            return false;
        }
        sent += static_cast<size_t>(count);
    }
    return true;
}

}  // namespace

void Socket::Close() noexcept {
    if (socket_ != INVALID_SOCKET) {
        closesocket(socket_);
        socket_ = INVALID_SOCKET;
    }
}

HttpConnection::HttpConnection(HttpClientModule* module, const sockaddr_storage& address, int addressLength,
                               std::string hostHeader)
    : address_(address), addressLength_(addressLength), hostHeader_(std::move(hostHeader)) {
    TakeRef(module);
    module_.Reset(module);
    WSADATA data;
    winsock_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

HttpConnection::~HttpConnection() {
    if (winsock_) {
        WSACleanup();
    }
}

uint32_t HttpConnection::StallTimeout() const noexcept {
    return module_->StallTimeout();
}

SOCKET HttpConnection::OpenSocket() const noexcept {
    if (!winsock_) {
        return INVALID_SOCKET;
    }
    Socket socket;
    socket.Reset(::socket(address_.ss_family, SOCK_STREAM, IPPROTO_TCP));
    if (!socket) {
        return INVALID_SOCKET;
    }
    // A connect that hangs is bounded like a stalled read.
    u_long nonBlocking = 1;
    ioctlsocket(socket.Get(), FIONBIO, &nonBlocking);
    if (connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address_), addressLength_) != 0) {
        if (WSAGetLastError() != WSAEWOULDBLOCK) {
            return INVALID_SOCKET;
        }
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(socket.Get(), &writable);
        FD_SET(socket.Get(), &failed);
        const uint32_t timeoutMs = StallTimeout();
        timeval timeout{static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000};
        if (select(0, nullptr, &writable, &failed, &timeout) != 1 || !FD_ISSET(socket.Get(), &writable)) {
            return INVALID_SOCKET;
        }
        int error = 0;
        int size = sizeof error;
        if (getsockopt(socket.Get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0 || error) {
            return INVALID_SOCKET;
        }
    }
    nonBlocking = 0;
    ioctlsocket(socket.Get(), FIONBIO, &nonBlocking);
    // Requests are single small writes; none of them should wait for an acknowledgement.
    BOOL noDelay = TRUE;
    setsockopt(socket.Get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    int receiveBuffer = 1 << 20;
    setsockopt(socket.Get(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer), sizeof receiveBuffer);
    DWORD sendTimeout = StallTimeout();
    setsockopt(socket.Get(), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendTimeout), sizeof sendTimeout);
    return socket.Release();
}

IHttpRequest* HttpConnection::OpenRequest(const wchar_t* verb, const wchar_t* objectPath, uint32_t) noexcept {
    if (!verb || std::wcscmp(verb, L"GET") != 0 || !objectPath) {
        return nullptr;
    }
    // The path goes into the request line as it stands: only printable ASCII without blanks, so
    // a URL cannot add headers or requests of its own.
    std::string path;
    try {
        for (const wchar_t* c = objectPath; *c; ++c) {
            if (*c <= L' ' || *c >= 0x7F) {
                return nullptr;
            }
            path += static_cast<char>(*c);
        }
        if (path.empty()) {
            path = "/";
        }
        if (path[0] != '/') {
            return nullptr;
        }
        return new HttpRequest(this, std::move(path));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

HttpRequest::HttpRequest(HttpConnection* connection, std::string path) : path_(std::move(path)) {
    TakeRef(connection);
    connection_.Reset(connection);
}

void HttpRequest::Drop() noexcept {
    socket_.Close();
    keepAlive_ = false;
    open_ = false;
    pending_.clear();
    pendingOffset_ = 0;
}

int HttpRequest::Receive(char* buffer, int capacity) {
    // Bytes already waiting are taken at once: under Wine the wait is a trip through the server
    // that costs as much as the receive, and a body streams mostly ahead of its reader.
    u_long waiting = 0;
    if (ioctlsocket(socket_.Get(), FIONREAD, &waiting) != 0 || waiting == 0) {
        if (!WaitReadable(socket_.Get(), connection_->StallTimeout())) {
            return -1;
        }
    }
    const int count = recv(socket_.Get(), buffer, capacity, 0);
    return count < 0 ? -1 : count;
}

bool HttpRequest::ReadHead(ResponseHead& head, bool& nothingReceived) {
    std::string received;
    nothingReceived = true;
    for (;;) {
        const size_t end = received.find("\r\n\r\n");
        if (end != std::string::npos) {
            if (end > MaxResponseHead) {
                return false;
            }
            pending_.assign(received.begin() + static_cast<std::ptrdiff_t>(end + 4), received.end());
            pendingOffset_ = 0;
            return ParseResponseHead(received.substr(0, end), head);
        }
        if (received.size() > MaxResponseHead + 4) {
            return false;
        }
        char chunk[HeadChunk];
        const int count = Receive(chunk, sizeof chunk);
        if (count <= 0) {
            return false;
        }
        nothingReceived = false;
        received.append(chunk, static_cast<size_t>(count));
    }
}

bool HttpRequest::Exchange(const std::string& request, ResponseHead& head) {
    // An unfinished response cannot share the socket with the next request.
    if (open_ && bodyPosition_ < bodyEnd_) {
        Drop();
    }
    open_ = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool reused = socket_ && keepAlive_;
        if (!reused) {
            Drop();
            socket_.Reset(connection_->OpenSocket());
            if (!socket_) {
                return false;
            }
        }
        bool nothingReceived = true;
        if (SendAll(socket_.Get(), request) && ReadHead(head, nothingReceived)) {
            keepAlive_ = !head.close;
            return true;
        }
        Drop();
        // A kept socket the server had closed meanwhile: once more on a new one.
        if (!reused || !nothingReceived) {
            return false;
        }
    }
    return false;
}

bool HttpRequest::QueryContentLength(uint32_t* length) noexcept {
    if (!length) {
        return false;
    }
    try {
        const std::string request = "HEAD " + path_ + " HTTP/1.1\r\nHost: " + connection_->HostHeader() +
                                    "\r\nConnection: keep-alive\r\n\r\n";
        ResponseHead head;
        if (!Exchange(request, head)) {
            return false;
        }
        // A HEAD response has no body, whatever its headers say.
        pending_.clear();
        if (head.close) {
            Drop();
        }
        uint64_t total = 0;
        if (head.status == 200 && head.hasContentLength) {
            total = head.contentLength;
        } else if (head.status == 206 && head.hasContentRange) {
            total = head.rangeTotal;
        } else {
            return false;
        }
        total_ = total;
        haveTotal_ = true;
        *length = static_cast<uint32_t>(total);
        return true;
    } catch (const std::bad_alloc&) {
        Drop();
        return false;
    }
}

void HttpRequest::SetRange(uint32_t start, uint32_t end) noexcept {
    rangeStart_ = start;
    rangeEnd_ = end;
}

bool HttpRequest::Send(const void*, uint32_t length) noexcept {
    if (length != 0 || rangeStart_ >= rangeEnd_ || (haveTotal_ && rangeEnd_ > total_)) {
        Drop();
        return false;
    }
    // The next range of the response being read.
    if (open_ && socket_ && bodyPosition_ == rangeStart_ && rangeEnd_ <= bodyEnd_) {
        readEnd_ = rangeEnd_;
        return true;
    }
    try {
        // The rest of the resource is asked for, so that adjoining ranges follow in one response.
        const std::string request = "GET " + path_ + " HTTP/1.1\r\nHost: " + connection_->HostHeader() +
                                    "\r\nRange: bytes=" + std::to_string(rangeStart_) +
                                    "-\r\nConnection: keep-alive\r\n\r\n";
        ResponseHead head;
        if (!Exchange(request, head)) {
            return false;
        }
        const bool exact = head.status == 206 && head.hasContentRange && !head.chunked && head.hasContentLength &&
                           head.rangeFirst == rangeStart_ && head.rangeLast + 1 >= rangeEnd_ &&
                           head.contentLength == head.rangeLast - head.rangeFirst + 1 &&
                           (!haveTotal_ || head.rangeTotal == total_);
        if (!exact) {
            Drop();
            return false;
        }
        if (!haveTotal_) {
            total_ = head.rangeTotal;
            haveTotal_ = true;
        }
        open_ = true;
        bodyPosition_ = head.rangeFirst;
        bodyEnd_ = head.rangeLast + 1;
        readEnd_ = rangeEnd_;
        return true;
    } catch (const std::bad_alloc&) {
        Drop();
        return false;
    }
}

int32_t HttpRequest::Read(void* buffer, uint32_t* inOut) noexcept {
    if (!inOut) {
        return -1;
    }
    const uint32_t capacity = *inOut;
    *inOut = 0;
    if (!open_ || (capacity > 0 && !buffer)) {
        return -1;
    }
    const uint64_t want = std::min<uint64_t>({capacity, readEnd_ - bodyPosition_, 0x7FFFFFFF});
    if (want == 0) {
        return 0;
    }
    if (pendingOffset_ >= pending_.size()) {
        // The body is received in large blocks, never past its end: each receive costs a wait
        // and a call through the system, which small reads would pay for every few kilobytes.
        const size_t block = static_cast<size_t>(std::min<uint64_t>(bodyEnd_ - bodyPosition_, ReadAhead));
        pending_.resize(block);
        pendingOffset_ = 0;
        const int received = Receive(pending_.data(), static_cast<int>(block));
        if (received <= 0) {
            // Closed before the range's end, a socket error or a stall.
            Drop();
            return -1;
        }
        pending_.resize(static_cast<size_t>(received));
    }
    const size_t count = std::min<size_t>(static_cast<size_t>(want), pending_.size() - pendingOffset_);
    std::memcpy(buffer, pending_.data() + pendingOffset_, count);
    pendingOffset_ += count;
    bodyPosition_ += count;
    if (bodyPosition_ == bodyEnd_) {
        pending_.clear();
        pendingOffset_ = 0;
        if (!keepAlive_) {
            socket_.Close();
        }
    }
    *inOut = static_cast<uint32_t>(count);
    return static_cast<int32_t>(count);
}
