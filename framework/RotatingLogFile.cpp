#include "RotatingLogFile.h"

#include "LogFormat.h"
#include "UserDataFolder.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

// Alternative names tried while other handles hold the file; far beyond any real count of
// processes logging to one folder, it only keeps a pathological folder from spinning for ever.
constexpr int AlternativeNames = 1000;

// Folder path + name; empty when the folder is refused. A folder from configuration is taken
// relative to the application-data folder, and its missing levels are created there.
std::wstring LogBasePath(const wchar_t* folder, const wchar_t* name) {
    if (!name || !*name) {
        return std::wstring();
    }
    std::wstring folderPath;
    if (folder && *folder) {
        std::wstring relative(folder);
        for (wchar_t& c : relative) {
            if (c == L'/') {
                c = L'\\';
            }
        }
        if (!StaysInsideAppData(relative)) {
            OutputDebugStringW((L"LogModule: log folder refused, it leaves the application-data folder: " +
                                relative + L"\n").c_str());
            return std::wstring();
        }
        if (relative.front() != L'\\') {
            relative.insert(relative.begin(), L'\\');
        }
        if (relative.back() != L'\\') {
            relative += L'\\';
        }
        const std::wstring appData = AppDataFolder();
        if (!appData.empty()) {
            if (appData.size() + relative.size() >= MAX_PATH) {
                OutputDebugStringW((L"LogModule: log folder refused, its path is longer than MAX_PATH: " +
                                    relative + L"\n").c_str());
                return std::wstring();
            }
            for (size_t at = relative.find(L'\\', 1); at != std::wstring::npos && at > 1;
                 at = relative.find(L'\\', at + 1)) {
                const std::wstring level = appData + relative.substr(0, at);
                if (GetFileAttributesW(level.c_str()) == INVALID_FILE_ATTRIBUTES) {
                    CreateDirectoryW(level.c_str(), nullptr);
                }
            }
            folderPath = appData + relative;
        }
    }
    return folderPath + name;
}

// Lone line feeds become CR LF, as a text stream writes them; a CR LF stays as it is.
std::wstring WithLineEnds(const std::wstring& message) {
    std::wstring text;
    text.reserve(message.size());
    for (size_t i = 0; i < message.size(); ++i) {
        if (message[i] == L'\n' && (i == 0 || message[i - 1] != L'\r')) {
            text += L'\r';
        }
        text += message[i];
    }
    return text;
}

// Characters the ANSI code page lacks become its default character.
std::string ToAnsi(const std::wstring& text) {
    if (text.empty()) {
        return std::string();
    }
    const int length = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return std::string();
    }
    std::string ansi(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &ansi[0], length,
                        nullptr, nullptr);
    return ansi;
}

}  // namespace

RotatingLogFile::RotatingLogFile(const wchar_t* folder, const wchar_t* name, LogClock* clock)
    : clock_(clock ? *clock : SystemLogClock()), base_(LogBasePath(folder, name)) {
    std::lock_guard<std::mutex> hold(lock_);
    if (OpenFirstFree(FILE_SHARE_READ)) {
        ApplyOpenSizeRule();
    }
}

RotatingLogFile::~RotatingLogFile() = default;

bool RotatingLogFile::OpenAt(const std::wstring& path, DWORD disposition, DWORD share) {
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                                  disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return false;
    }
    file_ = std::move(file);
    path_ = path;
    return true;
}

bool RotatingLogFile::OpenFirstFree(DWORD share) {
    if (base_.empty()) {
        return false;
    }
    for (int number = 0; number < AlternativeNames; ++number) {
        const std::wstring path =
            number == 0 ? base_ + L".log" : base_ + L"_" + std::to_wstring(number) + L".log";
        if (OpenAt(path, OPEN_ALWAYS, share)) {
            return true;
        }
        if (GetLastError() != ERROR_SHARING_VIOLATION) {
            return false;
        }
    }
    return false;
}

uint64_t RotatingLogFile::Length() const {
    LARGE_INTEGER size;
    if (!file_ || !GetFileSizeEx(file_.Get(), &size)) {
        return 0;
    }
    return static_cast<uint64_t>(size.QuadPart);
}

// Runs once, at opening, against the default limit: a configured limit is set only afterwards.
void RotatingLogFile::ApplyOpenSizeRule() {
    const uint64_t size = Length();
    if (size > sizeLimit_) {
        // When the copy fails halfway the file is kept: rotation takes it on at the next check.
        if (CopyToBackup(path_ + L".bak")) {
            LARGE_INTEGER start = {};
            if (SetFilePointerEx(file_.Get(), start, nullptr, FILE_BEGIN) && SetEndOfFile(file_.Get())) {
                return;
            }
        }
    }
    lineCount_ = static_cast<uint32_t>(Length() / 80);
}

// True when the backup holds the file's content or existed already (an existing one is left as it
// is); false when a copy could not be made, and nothing is left of it.
bool RotatingLogFile::CopyToBackup(const std::wstring& backup) {
    UniqueHandle copy(CreateFileW(backup.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!copy) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    }
    bool copied = false;
    LARGE_INTEGER start = {};
    if (SetFilePointerEx(file_.Get(), start, nullptr, FILE_BEGIN)) {
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            DWORD read = 0;
            if (!ReadFile(file_.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
                break;
            }
            if (read == 0) {
                copied = true;
                break;
            }
            DWORD written = 0;
            if (!WriteFile(copy.Get(), buffer.data(), read, &written, nullptr) || written != read) {
                break;
            }
        }
    }
    if (!copied) {
        copy.Reset();
        DeleteFileW(backup.c_str());
    }
    return copied;
}

// The file moves to ".bak", or to the first of ".bak_1" to ".bak_9" that it can replace, and starts
// anew. Each move replaces its target in one step, so a file that cannot move at all (a viewer
// holds it without delete sharing) leaves every backup as it was; the log is then kept and appended
// to, and the next size check tries again.
void RotatingLogFile::Rotate() {
    const std::wstring path = path_;
    file_.Reset();
    bool moved = MoveFileExW(path.c_str(), (path + L".bak").c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    for (int number = 1; !moved && number <= BackupNumbers; ++number) {
        const std::wstring backup = path + L".bak_" + std::to_wstring(number);
        moved = MoveFileExW(path.c_str(), backup.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    }
    if (moved) {
        lineCount_ = 1;
        if (OpenAt(path, CREATE_ALWAYS, FILE_SHARE_READ | FILE_SHARE_WRITE)) {
            return;
        }
    } else if (OpenAt(path, OPEN_ALWAYS, FILE_SHARE_READ)) {
        return;
    }
    // Someone else took the name in between: go on under an alternative one rather than drop lines.
    if (GetLastError() == ERROR_SHARING_VIOLATION) {
        OpenFirstFree(FILE_SHARE_READ);
    }
}

bool RotatingLogFile::Append(const std::string& bytes) {
    // Others may write to a rotated file: every line goes to the end as it is now.
    LARGE_INTEGER zero = {};
    if (!SetFilePointerEx(file_.Get(), zero, nullptr, FILE_END)) {
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        if (!WriteFile(file_.Get(), bytes.data() + done, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

void RotatingLogFile::SetSizeLimit(uint32_t bytes) noexcept {
    std::lock_guard<std::mutex> hold(lock_);
    sizeLimit_ = bytes;
}

void RotatingLogFile::WriteLine(const char* levelWord, const wchar_t* format, va_list args) noexcept {
    std::wstring message;
    if (!FormatLogMessage(format, args, message)) {
        return;
    }
    WriteMessage(levelWord, message);
}

void RotatingLogFile::WriteMessage(const char* levelWord, const std::wstring& message) noexcept {
    try {
        std::lock_guard<std::mutex> hold(lock_);
        if (!file_) {
            return;
        }
        const DWORD tick = clock_.Tick();
        if (tick == lastTick_) {
            if (sameTickCount_ <= SameTickLines) {
                ++sameTickCount_;
            }
            if (sameTickCount_ > SameTickLines) {
                return;
            }
        } else {
            sameTickCount_ = 0;
            lastTick_ = tick;
        }
        ++lineCount_;
        if (lineCount_ % SizeCheckLines == 0 && Length() > sizeLimit_) {
            Rotate();
            if (!file_) {
                return;
            }
        }
        std::string line = LogLinePrefix(clock_.Now(), levelWord);
        line += ToAnsi(WithLineEnds(message));
        line += "\r\n";
        Append(line);
    } catch (...) {
        // A line that cannot be written (memory, lock) is dropped; logging never fails its caller.
    }
}

void RotatingLogFile::Close() noexcept {
    try {
        std::lock_guard<std::mutex> hold(lock_);
        file_.Reset();
    } catch (...) {
    }
}

bool RotatingLogFile::IsOpen() const {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<bool>(file_);
}

std::wstring RotatingLogFile::Path() const {
    std::lock_guard<std::mutex> hold(lock_);
    return path_;
}
