// A file search of the Installer (8-bit names): FindClose when it goes.
#pragma once

#include <windows.h>

#include <string>

class FileSearch {
public:
    FileSearch(const std::string& pattern, WIN32_FIND_DATAA* found)
        : handle_(FindFirstFileA(pattern.c_str(), found)) {}
    ~FileSearch() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            FindClose(handle_);
        }
    }
    FileSearch(const FileSearch&) = delete;
    FileSearch& operator=(const FileSearch&) = delete;

    bool Ok() const { return handle_ != INVALID_HANDLE_VALUE; }
    bool Next(WIN32_FIND_DATAA* found) { return FindNextFileA(handle_, found) != 0; }

private:
    HANDLE handle_;
};
