// A connection (server address and port) and its requests.
#pragma once

#include "CountedRef.h"
#include "HttpResponse.h"
#include "IHttpClient.h"
#include "RefCounted.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>
#include <string>
#include <vector>

class HttpClientModule;

// Owns a socket; closes it when it goes.
class Socket {
public:
    Socket() = default;
    ~Socket() { Close(); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    void Reset(SOCKET socket) noexcept {
        Close();
        socket_ = socket;
    }
    void Close() noexcept;
    SOCKET Release() noexcept {
        const SOCKET socket = socket_;
        socket_ = INVALID_SOCKET;
        return socket;
    }
    SOCKET Get() const noexcept { return socket_; }
    explicit operator bool() const noexcept { return socket_ != INVALID_SOCKET; }

private:
    SOCKET socket_ = INVALID_SOCKET;
};

class HttpConnection final : public RefCounted<IHttpConnection> {
public:
    // Holds the module (counted) and Winsock while it lives.
    HttpConnection(HttpClientModule* module, const sockaddr_storage& address, int addressLength,
                   std::string hostHeader);

    IHttpRequest* OpenRequest(const wchar_t* verb, const wchar_t* objectPath, uint32_t flags) noexcept override;

    // A new connected socket, or none after a failure or a stall in the connect.
    SOCKET OpenSocket() const noexcept;
    const std::string& HostHeader() const noexcept { return hostHeader_; }
    uint32_t StallTimeout() const noexcept;

private:
    ~HttpConnection() override;

    CountedRef<HttpClientModule> module_;
    sockaddr_storage address_{};
    int addressLength_ = 0;
    std::string hostHeader_;
    bool winsock_ = false;
};

class HttpRequest final : public RefCounted<IHttpRequest> {
public:
    HttpRequest(HttpConnection* connection, std::string path);

    int32_t RequestReserved1() noexcept override { return -1; }
    bool QueryContentLength(uint32_t* length) noexcept override;
    void SetRange(uint32_t start, uint32_t end) noexcept override;
    bool Send(const void* body, uint32_t length) noexcept override;
    int32_t RequestReserved5() noexcept override { return -1; }
    int32_t Read(void* buffer, uint32_t* inOut) noexcept override;

private:
    ~HttpRequest() override = default;

    // Sends the request text and reads the response head, on the kept socket when it is idle (a
    // closed idle socket is replaced once) or a new one.
    bool Exchange(const std::string& request, ResponseHead& head);
    bool ReadHead(ResponseHead& head, bool& nothingReceived);
    // Waits for bytes up to the stall timeout, then receives up to `capacity` of them: the count,
    // 0 when the peer closed, negative on an error or a stall.
    int Receive(char* buffer, int capacity);
    void Drop() noexcept;  // abandons the socket and any response in progress

    CountedRef<HttpConnection> connection_;
    std::string path_;
    Socket socket_;
    bool keepAlive_ = false;     // the socket may carry the next request
    std::vector<char> pending_;  // bytes received after the head, not yet read
    size_t pendingOffset_ = 0;
    bool haveTotal_ = false;
    uint64_t total_ = 0;
    uint64_t rangeStart_ = 0, rangeEnd_ = 0;  // set by SetRange
    bool open_ = false;                       // a ranged response is being read
    uint64_t bodyPosition_ = 0;               // resource offset of the next body byte
    uint64_t bodyEnd_ = 0;                    // exclusive end of the response's body
    uint64_t readEnd_ = 0;                    // exclusive end of the range sent last
};
