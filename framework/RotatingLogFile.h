// One log file: a fixed line prefix, a size limit with rotation to backup names, a flood limit, and
// one lock per file so that lines of different threads never interleave.
#pragma once

#include "LogClock.h"
#include "UniqueHandle.h"

#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

class RotatingLogFile {
public:
    static constexpr uint32_t DefaultSizeLimit = 0xA00000;
    // Lines written within one tick value beyond the first one; the rest of the burst is dropped.
    static constexpr uint32_t SameTickLines = 100;
    // The size is checked on every this many lines only.
    static constexpr uint32_t SizeCheckLines = 1000;
    // Backup names tried after ".bak": ".bak_1" to ".bak_9".
    static constexpr int BackupNumbers = 9;

    // Opens folder path + name + ".log" for appending, creating it when missing; others may read it
    // but not write. While another handle holds that name, "<name>_1.log", "<name>_2.log", … are
    // tried. A non-empty folder is taken relative to the user's application-data folder and its
    // missing levels are created; one that would leave that folder, or a path beyond MAX_PATH, is
    // refused. An empty folder means the current folder. A file that does not open stays closed and
    // its lines are dropped. A file found larger than the default limit is copied to ".bak" (unless
    // one exists) and emptied. The clock (null: the system's) must outlive the file.
    RotatingLogFile(const wchar_t* folder, const wchar_t* name, LogClock* clock = nullptr);
    virtual ~RotatingLogFile();

    RotatingLogFile(const RotatingLogFile&) = delete;
    RotatingLogFile& operator=(const RotatingLogFile&) = delete;

    void SetSizeLimit(uint32_t bytes) noexcept;

    // One line: the prefix with the level word, the formatted message in the ANSI code page (each
    // lone line feed as CR LF), CR LF. Never throws.
    void WriteLine(const char* levelWord, const wchar_t* format, va_list args) noexcept;
    // The same with a message already formatted.
    void WriteMessage(const char* levelWord, const std::wstring& message) noexcept;

    // Closes the file; it stays on disk and later lines are dropped.
    void Close() noexcept;

    bool IsOpen() const;
    // The file written to (an alternative name when the first was held); empty when none opened.
    std::wstring Path() const;

private:
    // Opens path with the disposition and share mode; on success it becomes the file written to.
    bool OpenAt(const std::wstring& path, DWORD disposition, DWORD share);
    // The first of "<base>.log", "<base>_1.log", … that is not held by another handle, appended to.
    bool OpenFirstFree(DWORD share);
    void ApplyOpenSizeRule();
    bool CopyToBackup(const std::wstring& backup);
    void Rotate();
    bool Append(const std::string& bytes);
    uint64_t Length() const;

    LogClock& clock_;
    const std::wstring base_;  // folder path + name; empty when the folder was refused

    mutable std::mutex lock_;
    // Guarded by lock_:
    uint32_t sizeLimit_ = DefaultSizeLimit;
    UniqueHandle file_;
    std::wstring path_;
    uint32_t lineCount_ = 0;  // since the file was opened or rotated (estimated at opening)
    DWORD lastTick_ = 0;
    uint32_t sameTickCount_ = 0;
};
