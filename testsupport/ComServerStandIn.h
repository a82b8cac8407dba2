// The stand-in for a package's COM server (com_standin.dll; com_standin_fail.dll refuses): tests
// copy one DLL under several names; each copy registers a class of its own, derived from its file
// name, so a test can tell which copy was registered. The class key's default value names the
// entry that registered it.
#pragma once

#include <windows.h>

#include <string>

// The class of the copy with this file name (no folder, any letter case).
inline CLSID StandInClassId(const std::wstring& fileName) {
    unsigned long long hash = 14695981039346656037ull;
    for (wchar_t c : fileName) {
        const wchar_t lower = c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c;
        hash = (hash ^ static_cast<unsigned long long>(lower)) * 1099511628211ull;
    }
    CLSID id = {0x6a1f7c20, 0x19d4, 0x4e0b, {}};
    for (int i = 0; i < 8; ++i) {
        id.Data4[i] = static_cast<unsigned char>(hash >> (8 * i));
    }
    return id;
}

// "CLSID\{...}" below HKEY_CLASSES_ROOT.
inline std::wstring StandInClassKey(const std::wstring& fileName) {
    const CLSID id = StandInClassId(fileName);
    wchar_t text[64];
    swprintf(text, 64, L"CLSID\\{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
             static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1],
             id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    return text;
}
