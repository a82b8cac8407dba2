// What the markup file tests add to the shared test support: the repository's fixture files and a
// code page the system lacks.
#pragma once

#include "EncodingTable.h"
#include "TempFolder.h"

#include <windows.h>

#include <cstdlib>
#include <string>

// A fixture file of the repository, as the Windows program sees it.
inline std::wstring FixturePath(const std::string& name)
{
    std::string path = std::string(MARKUP_FIXTURES_DIR) + "/" + name;
    for (char& c : path)
        c = c == '/' ? '\\' : c;
    if (path[0] == '\\')
        path = "Z:" + path; // Wine's drive for the Linux root
    return std::wstring(path.begin(), path.end());
}

// A name of the encoding table whose code page this system lacks; empty when it has all of them.
inline std::wstring MissingEncodingName()
{
    for (const char* chain : EncodingTable) {
        for (const char* entry = chain; *entry;) {
            const size_t length = static_cast<size_t>((entry[0] - '0') * 10 + entry[1] - '0');
            const int codePage = std::atoi(std::string(entry + 2, 5).c_str());
            const bool byteSide = codePage != 1200 && codePage != 1201 && codePage != 12000 && codePage != 12001;
            if (byteSide && !IsValidCodePage(static_cast<UINT>(codePage)))
                return std::wstring(entry + 7, entry + 7 + length);
            entry += 7 + length;
        }
    }
    return std::wstring();
}
