// Where the stand-ins of outside programs write what they were called with, and read what they
// answer: values of one key under HKEY_CURRENT_USER that the test or demo creates and deletes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

constexpr char StandInKey[] = "Software\\HalvoStandIns";

inline void RecordStandInValue(const char* name, const std::string& text) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, StandInKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
        RegCloseKey(key);
    }
}

// The number the test set, or the default when it set none.
inline uint32_t ReadStandInNumber(const char* name, uint32_t fallback) {
    DWORD value = 0;
    DWORD size = sizeof value;
    return RegGetValueA(HKEY_CURRENT_USER, StandInKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) ==
                   ERROR_SUCCESS
               ? value
               : fallback;
}
