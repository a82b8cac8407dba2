// The COM server stand-in: one DLL that tests copy under the names of a package's COM servers.
// Each copy registers a class of its own, named after the copy's file name, so a test can tell
// which copies were registered and unregistered. A copy whose name starts with "fail" refuses both.
#pragma once

#include <windows.h>

#include <objbase.h>

#include <cwctype>
#include <string>

// The class of the copy with this file name (any letter case, no folder).
inline GUID StandInClassId(const std::wstring& fileName) {
    unsigned long long hash = 1469598103934665603ull;
    for (wchar_t c : fileName) {
        hash = (hash ^ static_cast<unsigned>(std::towlower(c))) * 1099511628211ull;
    }
    GUID id = {0x5e1c0a11, 0x7a3d, 0x4c21, {}};
    for (int i = 0; i < 8; ++i) {
        id.Data4[i] = static_cast<unsigned char>(hash >> (8 * i));
    }
    return id;
}

// "CLSID\{...}" below HKEY_CLASSES_ROOT.
inline std::wstring StandInClassKey(const std::wstring& fileName) {
    wchar_t text[64];
    StringFromGUID2(StandInClassId(fileName), text, 64);
    return std::wstring(L"CLSID\\") + text;
}
