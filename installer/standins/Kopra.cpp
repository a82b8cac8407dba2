// Kopra.dll of our own: the driver step's library. It installs no driver; it records the window and
// flag it was called with (values "KopraWindow", "KopraFlag", "KopraCalls") and answers the value
// "KopraAnswer" (1 when none is set).
#include "Kopra.h"
#include "StandInRecord.h"

#include <cstdio>

extern "C" int32_t InstallSingleDriver(HWND window, int32_t flag) {
    char text[32];
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
    RecordStandInValue("KopraWindow", text);
    RecordStandInValue("KopraFlag", std::to_string(flag));
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, StandInKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
        const DWORD count = ReadStandInNumber("KopraCallCount", 0) + 1;
        RegSetValueExA(key, "KopraCallCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof count);
        RegCloseKey(key);
    }
    return static_cast<int32_t>(ReadStandInNumber("KopraAnswer", 1));
}
