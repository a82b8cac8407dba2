#include "LoopbackHttpServer.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

struct WinsockStart {
    WinsockStart() {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
            std::fprintf(stderr, "WSAStartup failed\n");
            std::abort();
        }
    }
};

void StartWinsock() {
    static WinsockStart started;
}

SOCKET BoundLoopbackSocket(unsigned short& port) {
    StartWinsock();
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        std::fprintf(stderr, "cannot bind a loopback socket (%d)\n", WSAGetLastError());
        std::abort();
    }
    port = ntohs(address.sin_port);
    return s;
}

bool SendAll(SOCKET s, const char* data, std::size_t size) {
    while (size > 0) {
        const int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
        const int sent = send(s, data, chunk, 0);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

bool ParseRequest(const std::string& head, HttpRequest& request) {
    size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    const size_t space1 = first.find(' ');
    const size_t space2 = first.find(' ', space1 + 1);
    if (space1 == std::string::npos || space2 == std::string::npos) {
        return false;
    }
    request.method = first.substr(0, space1);
    request.target = first.substr(space1 + 1, space2 - space1 - 1);
    while (lineEnd != std::string::npos && lineEnd + 2 < head.size()) {
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd - start);
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        request.headers.emplace_back(line.substr(0, colon), value);
    }
    return true;
}

}  // namespace

std::string HttpRequest::Header(const std::string& name) const {
    for (const auto& header : headers) {
        if (Lower(header.first) == Lower(name)) {
            return header.second;
        }
    }
    return {};
}

HttpReply BodyReply(std::string body) {
    HttpReply reply;
    reply.body = std::make_shared<std::string>(std::move(body));
    return reply;
}

HttpReply RedirectReply(const std::string& location) {
    HttpReply reply;
    reply.status = "302 Found";
    reply.headers.push_back("Location: " + location);
    return reply;
}

LoopbackHttpServer::LoopbackHttpServer(HttpHandler handler) : handler_(std::move(handler)) {
    listener_ = BoundLoopbackSocket(port_);
    if (listen(listener_, SOMAXCONN) != 0) {
        std::fprintf(stderr, "cannot listen on port %u (%d)\n", port_, WSAGetLastError());
        std::abort();
    }
    thread_ = std::thread([this] { Serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    stopping_ = true;
    thread_.join();
    closesocket(listener_);
}

std::vector<HttpRequest> LoopbackHttpServer::Requests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

// Closing a socket does not end an accept that waits on it everywhere: the loop looks at
// stopping_ between short waits instead.
void LoopbackHttpServer::Serve() {
    while (!stopping_) {
        fd_set waiting;
        FD_ZERO(&waiting);
        FD_SET(listener_, &waiting);
        timeval step{0, 20000};
        if (select(0, &waiting, nullptr, nullptr, &step) <= 0) {
            continue;
        }
        const SOCKET connection = accept(listener_, nullptr, nullptr);
        if (connection == INVALID_SOCKET) {
            continue;
        }
        Answer(connection);
        closesocket(connection);
    }
}

// One request per connection: every answer says "Connection: close", so a client never waits on
// a second request while the server waits on the first connection.
void LoopbackHttpServer::Answer(SOCKET connection) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const int got = recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0 || head.size() > 65536) {
            return;
        }
        head.append(buffer, static_cast<size_t>(got));
    }
    HttpRequest request;
    if (!ParseRequest(head, request)) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        requests_.push_back(request);
    }
    const HttpReply reply = handler_(request);
    const std::string& body = *reply.body;
    std::string answer = "HTTP/1.1 " + reply.status + "\r\n";
    for (const std::string& header : reply.headers) {
        answer += header + "\r\n";
    }
    if (reply.announcedLength != -2) {
        const std::int64_t length = reply.announcedLength == -1
                                        ? static_cast<std::int64_t>(body.size())
                                        : reply.announcedLength;
        answer += "Content-Length: " + std::to_string(length) + "\r\n";
    }
    answer += "Connection: close\r\n\r\n";
    const size_t sent = reply.sentLength < 0 ? body.size()
                                             : std::min<size_t>(body.size(), reply.sentLength);
    if (SendAll(connection, answer.data(), answer.size()) && (request.method != "HEAD")) {
        SendAll(connection, body.data(), sent);
    }
    shutdown(connection, SD_SEND);
    // Let the client read everything before the connection goes, but never wait on it for long.
    const DWORD patienceMs = 5000;
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&patienceMs),
               sizeof patienceMs);
    while (recv(connection, buffer, sizeof buffer, 0) > 0) {
    }
}

unsigned short UnusedLoopbackPort() {
    unsigned short port = 0;
    closesocket(BoundLoopbackSocket(port));
    return port;
}
