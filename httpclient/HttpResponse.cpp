/*
 * Turns the text of a response head into a ResponseHead. ParseResponseHead checks the status line
 * first, then walks the header lines, lowering names so they match in any case and trimming values
 * before the helpers read them. Numbers go through ParseNumber, so the status, lengths and range
 * offsets share one strict format. The first malformed part ends the parse with false, and fields
 * filled before it stay set, so the result counts only after true.
 */
#include "HttpResponse.h"

#include <cctype>

namespace {

std::string Lower(std::string text) {
    for (char& c : text) {
        // tolower is undefined for negative values, which a plain char above 127 can be.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string Trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) {
        ++begin;
    }
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// Digits only, at most 10 of them, below 2^32.
bool ParseNumber(const std::string& text, uint64_t& value) {
    // Ten digits at most reach 9999999999, so the 64-bit sum cannot overflow before the final
    // check refuses values such as 4294967296.
    if (text.empty() || text.size() > 10) {
        return false;
    }
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= 0xFFFFFFFFull;
}

bool ParseContentRange(const std::string& text, ResponseHead& out) {
    if (Lower(text.substr(0, 6)) != "bytes ") {
        return false;
    }
    // The prefix matched, so the text has at least six characters and substr cannot throw.
    const std::string rest = Trim(text.substr(6));
    const size_t dash = rest.find('-');
    const size_t slash = rest.find('/');
    if (dash == std::string::npos || slash == std::string::npos || slash < dash) {
        return false;
    }
    // "bytes 0-99/200" gives 0, 99 and 200; a total of "*" fails here.
    if (!ParseNumber(rest.substr(0, dash), out.rangeFirst) ||
        !ParseNumber(rest.substr(dash + 1, slash - dash - 1), out.rangeLast) ||
        !ParseNumber(rest.substr(slash + 1), out.rangeTotal)) {
        return false;
    }
    return out.rangeFirst <= out.rangeLast && out.rangeLast < out.rangeTotal;
}

}  // namespace

bool ParseResponseHead(const std::string& head, ResponseHead& out) {
    out = ResponseHead();
    if (head.size() > MaxResponseHead) {
        return false;
    }
    size_t lineEnd = head.find("\r\n");
    const std::string statusLine = head.substr(0, lineEnd);
    // "HTTP/1.x NNN" and an optional reason.
    if (statusLine.size() < 12 || statusLine.compare(0, 7, "HTTP/1.") != 0 || statusLine[8] != ' ' ||
        (statusLine.size() > 12 && statusLine[12] != ' ')) {
        return false;
    }
    uint64_t status = 0;
    if (!ParseNumber(statusLine.substr(9, 3), status) || status < 100) {
        return false;
    }
    out.status = static_cast<int>(status);
    // HTTP/1.0 closes by default; a Connection header below can override this.
    out.close = statusLine[7] == '0';
    while (lineEnd != std::string::npos) {
        const size_t begin = lineEnd + 2;
        lineEnd = head.find("\r\n", begin);
        const std::string line = head.substr(begin, lineEnd == std::string::npos ? std::string::npos : lineEnd - begin);
        if (line.empty()) {
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) {
            return false;
        }
        const std::string name = Lower(line.substr(0, colon));
        const std::string value = Trim(line.substr(colon + 1));
        if (name == "content-length") {
            // Two different lengths leave the body's end unknown.
            uint64_t length = 0;
            if (!ParseNumber(value, length) || (out.hasContentLength && length != out.contentLength)) {
                return false;
            }
            out.hasContentLength = true;
            out.contentLength = length;
        } else if (name == "content-range") {
            // Unlike Content-Length, a repeated Content-Range is refused even when identical.
            if (out.hasContentRange || !ParseContentRange(value, out)) {
                return false;
            }
            out.hasContentRange = true;
        } else if (name == "transfer-encoding") {
            // Once set, the flag survives a later "identity" line.
            out.chunked = out.chunked || Lower(value) != "identity";
        } else if (name == "connection") {
            // "close" wins when one value holds both words.
            if (Lower(value).find("close") != std::string::npos) {
                out.close = true;
            } else if (Lower(value).find("keep-alive") != std::string::npos) {
                out.close = false;
            }
        }
    }
    return true;
}
