#include "LogModule.h"

#include "LogFormat.h"
#include "UserDataFolder.h"

#include <cstdint>
#include <mutex>
#include <shared_mutex>  // std::shared_lock
#include <new>

namespace {

const char* LevelWord(LogLevel level) noexcept {
    switch (level) {
    case LogLevel::Debug:
        return "DEBUG";
    case LogLevel::Info:
        return "INFO";
    case LogLevel::Warn:
        return "WARN";
    case LogLevel::Error:
        return "ERROR";
    case LogLevel::FatalError:
        return "FATALERROR";
    }
    return "";
}

}  // namespace

int32_t StepLogLevel(int32_t level, bool up) noexcept {
    static const int32_t ladder[] = {0, 10, 20, 30, 40, 50, 100};
    constexpr int rungs = sizeof ladder / sizeof ladder[0];
    for (int i = 0; i < rungs; ++i) {
        if (ladder[i] != level) {
            continue;
        }
        if (up) {
            return i + 1 < rungs ? ladder[i + 1] : level;
        }
        return i > 0 ? ladder[i - 1] : level;
    }
    return level;
}

std::wstring LogFolderFromUserlog(const wchar_t* userlog) {
    const std::wstring text = userlog ? userlog : L"";
    if (text.empty() || text == L"false") {
        return std::wstring();
    }
    if (text == L"true") {
        const std::wstring dataFolder = UserDataFolder(L"");
        const size_t slash = dataFolder.find_last_of(L'\\');
        const std::wstring name = slash == std::wstring::npos ? std::wstring(UserDataFolderName)
                                                               : dataFolder.substr(slash + 1);
        return L"\\" + name + L"\\log\\";
    }
    std::wstring folder = text;
    if (folder.front() != L'\\') {
        folder.insert(folder.begin(), L'\\');
    }
    if (folder.back() != L'\\') {
        folder += L'\\';
    }
    return folder;
}

LogModule* LogModule::Create(const wchar_t* folder, int32_t mode, LogClock* clock) noexcept {
    try {
        return new LogModule(folder, mode, clock);
    } catch (...) {
        return nullptr;
    }
}

LogModule::LogModule(const wchar_t* folder, int32_t mode, LogClock* clock)
    : mode_(mode), clock_(clock ? *clock : SystemLogClock()) {
    if (mode < 0) {
        threshold_ = mode == INT32_MIN ? INT32_MAX : -mode;
        return;
    }
    fatal_.reset(new RotatingLogFile(folder, L"fatalerror", clock));
    errorWarn_.reset(new RotatingLogFile(folder, L"errorwarn", clock));
    info_.reset(new RotatingLogFile(folder, L"info", clock));
    debug_.reset(new RotatingLogFile(folder, L"debug", clock));
    if (mode > 0) {
        for (RotatingLogFile* file : {fatal_.get(), errorWarn_.get(), info_.get(), debug_.get()}) {
            file->SetSizeLimit(static_cast<uint32_t>(mode));
        }
    }
}

LogModule::~LogModule() = default;

bool LogModule::Config(IMarkup*) noexcept {
    return true;
}

bool LogModule::Init(IModContainer* container) noexcept {
    container_ = container;
    return true;
}

bool LogModule::Start() noexcept {
    return true;
}

void LogModule::Stop() noexcept {
    // New lines stop here at once, so a stream of them cannot keep Stop waiting for the lock.
    stopped_ = true;
    std::unique_ptr<RotatingLogFile> files[4];
    {
        std::unique_lock<SlimReadWriteLock> hold(writersLock_);
        files[0] = std::move(fatal_);
        files[1] = std::move(errorWarn_);
        files[2] = std::move(info_);
        files[3] = std::move(debug_);
    }
    // Closed and freed outside the lock: no thread can reach them any more.
}

void LogModule::SetLoadedDll(ILoadedModuleDll*) noexcept {}

IModContainer* LogModule::GetContainer() noexcept {
    return container_;
}

void LogModule::SetLevel(int32_t threshold) noexcept {
    threshold_ = threshold;
}

int32_t LogModule::StepLevel(int32_t level, bool up) noexcept {
    return StepLogLevel(level, up);
}

void LogModule::ReservedWriter() noexcept {}

RotatingLogFile* LogModule::WriterFor(LogLevel level) const noexcept {
    switch (level) {
    case LogLevel::Debug:
        return debug_.get();
    case LogLevel::Info:
        return info_.get();
    case LogLevel::Warn:
    case LogLevel::Error:
        return errorWarn_.get();
    case LogLevel::FatalError:
        return fatal_.get();
    }
    return nullptr;
}

void LogModule::Write(LogLevel level, const wchar_t* format, va_list args) noexcept {
    if (threshold_.load() > static_cast<int32_t>(level)) {
        return;
    }
    try {
        if (mode_ < 0) {
            std::wstring message;
            if (!FormatLogMessage(format, args, message)) {
                return;
            }
            const std::string prefix = LogLinePrefix(clock_.Now(), LevelWord(level));
            std::wstring line(prefix.begin(), prefix.end());
            line += message;
            OutputDebugStringW(line.c_str());
            return;
        }
        if (stopped_.load()) {
            return;
        }
        std::shared_lock<SlimReadWriteLock> hold(writersLock_);
        if (RotatingLogFile* writer = WriterFor(level)) {
            writer->WriteLine(LevelWord(level), format, args);
        }
    } catch (...) {
        // Logging never fails its caller.
    }
}

#define LOG_WRITER(Name, Level)                          \
    void LogModule::Name(const wchar_t* format, ...) noexcept { \
        va_list args;                                    \
        va_start(args, format);                          \
        Write(Level, format, args);                      \
        va_end(args);                                    \
    }

LOG_WRITER(Debug, LogLevel::Debug)
LOG_WRITER(Info, LogLevel::Info)
LOG_WRITER(Warn, LogLevel::Warn)
LOG_WRITER(Error, LogLevel::Error)
LOG_WRITER(FatalError, LogLevel::FatalError)

#undef LOG_WRITER

NullLogModule* NullLogModule::Create() noexcept {
    try {
        return new NullLogModule();
    } catch (...) {
        return nullptr;
    }
}

bool NullLogModule::Init(IModContainer* container) noexcept {
    container_ = container;
    return true;
}

IModContainer* NullLogModule::GetContainer() noexcept {
    return container_;
}
