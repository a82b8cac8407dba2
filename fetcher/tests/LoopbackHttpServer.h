// A small HTTP/1.1 server on 127.0.0.1 (a free port) for the fetcher's tests and benchmark: each
// request is answered by the handler the test gives, on its own connection, and recorded.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct HttpRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name (any case), or an empty text.
    std::string Header(const std::string& name) const;
};

struct HttpReply {
    std::string status = "200 OK";  // code and reason phrase, sent as they stand
    std::vector<std::string> headers;  // "Name: value"
    std::shared_ptr<const std::string> body = std::make_shared<std::string>();
    // Content-Length announced; -1 announces the body's own length, -2 announces none.
    std::int64_t announcedLength = -1;
    // Bytes of the body sent before the connection is closed; -1 sends all of it.
    std::int64_t sentLength = -1;
};

using HttpHandler = std::function<HttpReply(const HttpRequest&)>;

HttpReply BodyReply(std::string body);
HttpReply RedirectReply(const std::string& location);

class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(HttpHandler handler);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    unsigned short Port() const { return port_; }
    std::vector<HttpRequest> Requests() const;

private:
    void Serve();
    void Answer(SOCKET connection);

    HttpHandler handler_;
    SOCKET listener_ = INVALID_SOCKET;
    unsigned short port_ = 0;
    mutable std::mutex lock_;
    std::vector<HttpRequest> requests_;  // guarded by lock_
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// A loopback port that nothing listens on (bound, then let go).
unsigned short UnusedLoopbackPort();
