// The download of the browser setup program: one HTTP GET, the body read whole into memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

inline constexpr wchar_t SetupDownloadPath[] = L"/activity/campusDown/LumoraBrowserSetup.exe";

// No browser setup is this large; a larger body (announced or received) is refused before it can
// exhaust memory.
inline constexpr std::uint64_t MaxSetupBytes = std::uint64_t(1) << 30;

// One block of memory holding the body; sized from Content-Length when the server gives it.
class DownloadBody {
public:
    const char* Data() const { return data_.get(); }
    std::size_t Size() const { return size_; }
    void Clear();

private:
    friend class BodyReader;
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

enum class DownloadFailure {
    None,
    Transport,  // no answer, or an answer the client could not take
    Status,     // an answer other than 200; text is "404 Not Found" style
    Read,       // the body could not be read whole
};

struct DownloadResult {
    DownloadFailure failure = DownloadFailure::None;
    std::wstring text;  // what went wrong
    DownloadBody body;
};

// GET http://server:port/path with the client's defaults: no time-out, up to 10 redirects
// followed, no extra headers.
DownloadResult DownloadSetup(const std::wstring& server, unsigned short port,
                             const wchar_t* path = SetupDownloadPath);
