// What the tests of building and extracting payloads share: the object held for one test, and
// file times as a number.
#pragma once

#include "BinFile.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

struct DropBinFile {
    void operator()(BinFile* file) const { DropRef(file); }
};
using BinFilePtr = std::unique_ptr<BinFile, DropBinFile>;

inline BinFilePtr NewBinFile() { return BinFilePtr(new BinFile); }

// The last-write time, 0 when the file is not there.
inline uint64_t WriteTime(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return 0;
    }
    return uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32 | data.ftLastWriteTime.dwLowDateTime;
}
