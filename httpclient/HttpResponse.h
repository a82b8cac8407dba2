// Reading the status line and headers of an HTTP/1.1 response: bytes in, fields out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Status line and headers together may not exceed this many bytes.
constexpr size_t MaxResponseHead = 16384;

struct ResponseHead {
    int status = 0;
    bool hasContentLength = false;
    uint64_t contentLength = 0;
    bool hasContentRange = false;
    uint64_t rangeFirst = 0, rangeLast = 0, rangeTotal = 0;  // "bytes first-last/total"
    bool chunked = false;
    bool close = false;  // "Connection: close" or HTTP/1.0
};

// Parses the head (everything before the blank line, without it). False when malformed: a status
// line other than "HTTP/1.x NNN ...", a header line without ":", a number that is not digits only
// or beyond 32 bits, a Content-Range that is not "bytes first-last/total" with first <= last < total.
bool ParseResponseHead(const std::string& head, ResponseHead& out);
