// The framework's log modules: LogModule writes levelled lines to four rotating files or to the
// debugger output; NullLogModule discards everything.
#pragma once

#include "ILogModule.h"
#include "LogClock.h"
#include "ModuleBase.h"
#include "RotatingLogFile.h"
#include "SlimReadWriteLock.h"

#include <atomic>
#include <cstdarg>
#include <memory>
#include <string>

// Lock order: a LogModule's writers lock, then a RotatingLogFile's own lock. Nothing else is taken
// while either is held.
class LogModule final : public ModuleBase<ILogModule> {
public:
    // mode < 0: lines go to the debugger output, threshold −mode, no file is opened. Otherwise the
    // files "fatalerror", "errorwarn", "info" and "debug" are opened in the folder (see
    // RotatingLogFile; empty: the current folder) and a positive mode becomes their size limit.
    // Count 1; null when memory runs out. The clock (null: the system's) must outlive the module.
    static LogModule* Create(const wchar_t* folder, int32_t mode, LogClock* clock = nullptr) noexcept;

    bool Config(IMarkup* element) noexcept override;
    bool Init(IModContainer* container) noexcept override;
    bool Start() noexcept override;
    // Closes and lets go of the files (they stay on disk); later lines are dropped. Safe while other
    // threads log: a line under way ends first, any later one does nothing.
    void Stop() noexcept override;
    void SetLoadedDll(ILoadedModuleDll* dll) noexcept override;
    IModContainer* GetContainer() noexcept override;

    void SetLevel(int32_t threshold) noexcept override;
    int32_t StepLevel(int32_t level, bool up) noexcept override;
    void ReservedWriter() noexcept override;
    void Debug(const wchar_t* format, ...) noexcept override;
    void Info(const wchar_t* format, ...) noexcept override;
    void Warn(const wchar_t* format, ...) noexcept override;
    void Error(const wchar_t* format, ...) noexcept override;
    void FatalError(const wchar_t* format, ...) noexcept override;

    int32_t Threshold() const noexcept { return threshold_.load(); }

private:
    LogModule(const wchar_t* folder, int32_t mode, LogClock* clock);
    ~LogModule() override;

    void Write(LogLevel level, const wchar_t* format, va_list args) noexcept;
    RotatingLogFile* WriterFor(LogLevel level) const noexcept;

    const int32_t mode_;
    LogClock& clock_;
    std::atomic<int32_t> threshold_{0};
    std::atomic<IModContainer*> container_{nullptr};  // the container given to Init; not counted
    std::atomic<bool> stopped_{false};

    // Shared while a line is written, exclusive while Stop takes the writers. Destruction takes no
    // lock: whoever holds the last reference has stopped logging through it, or calls Stop first.
    mutable SlimReadWriteLock writersLock_;
    // Guarded by writersLock_; all null with a negative mode and after Stop. ERROR and WARN lines
    // share errorWarn_.
    std::unique_ptr<RotatingLogFile> fatal_;
    std::unique_ptr<RotatingLogFile> errorWarn_;
    std::unique_ptr<RotatingLogFile> info_;
    std::unique_ptr<RotatingLogFile> debug_;
};

// The log module of a container configured without logging: every writer does nothing.
class NullLogModule final : public ModuleBase<ILogModule> {
public:
    // Count 1; null when memory runs out.
    static NullLogModule* Create() noexcept;

    // Stores the container without looking up "LogModule": that is this module itself, and holding
    // a reference to itself would keep it alive for ever.
    bool Init(IModContainer* container) noexcept override;
    IModContainer* GetContainer() noexcept override;

    void SetLevel(int32_t) noexcept override {}
    int32_t StepLevel(int32_t level, bool) noexcept override { return level; }
    void ReservedWriter() noexcept override {}
    void Debug(const wchar_t*, ...) noexcept override {}
    void Info(const wchar_t*, ...) noexcept override {}
    void Warn(const wchar_t*, ...) noexcept override {}
    void Error(const wchar_t*, ...) noexcept override {}
    void FatalError(const wchar_t*, ...) noexcept override {}

private:
    NullLogModule() = default;
    ~NullLogModule() override = default;

    std::atomic<IModContainer*> container_{nullptr};  // not counted
};

// The neighbour of a level on the ladder 0, 10, 20, 30, 40, 50, 100: the next one up or down. A
// level off the ladder, 100 going up and 0 going down come back unchanged.
int32_t StepLogLevel(int32_t level, bool up) noexcept;

// The log folder for the container's `userlog` attribute: "" for an empty text or "false"; for
// "true" "\" + the framework's data folder name + "\log\"; any other text with a "\" added in front
// and at the end when missing ("true" and "false" in exactly that case). Always relative to the
// application-data folder.
std::wstring LogFolderFromUserlog(const wchar_t* userlog);
