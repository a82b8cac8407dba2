// The suite's fixed keys under HKEY_LOCAL_MACHINE that start-up reads and clears. Tests that touch
// them hold the fixed-names lock and leave none of them behind.
#pragma once

#include "CDeploySession.h"
#include "RegistryHelpers.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

constexpr char SetupInfoKeyPath[] = "SOFTWARE\\Halvo_Portal_Mini\\Pando_pppoe\\SetupInfo";
constexpr char TemKeyPath[] = "SOFTWARE\\Halvo_Portal_Mini\\tem";

inline void ClearFixedKeys() {
    for (const auto& key : StaleInstallKeys) {
        DeleteRegistryKey(key[0], key[1]);
    }
}

inline void WriteHklmString(const char* key, const char* name, const std::string& text) {
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_WRITE, nullptr, &opened,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(opened);
}

inline bool HklmKeyExists(const std::string& key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(opened);
    return true;
}

// Makes every stale-install key tree with a value in it.
inline void MakeFixedKeys() {
    for (const auto& key : StaleInstallKeys) {
        WriteHklmString((std::string(key[0]) + key[1]).c_str(), "Marker", "1");
    }
}

inline int ExistingFixedKeys() {
    int count = 0;
    for (const auto& key : StaleInstallKeys) {
        count += HklmKeyExists(std::string(key[0]) + key[1]) ? 1 : 0;
    }
    return count;
}

// Clears the fixed keys before and after the test.
class FixedKeysGuard {
public:
    FixedKeysGuard() { ClearFixedKeys(); }
    ~FixedKeysGuard() { ClearFixedKeys(); }
    FixedKeysGuard(const FixedKeysGuard&) = delete;
    FixedKeysGuard& operator=(const FixedKeysGuard&) = delete;
};
