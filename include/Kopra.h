// The driver library Kopra.dll: the one export the Installer calls after the packages.
#pragma once

#include <windows.h>

#include <cstdint>

extern "C" {
// window: the wizard's window, or null in a silent run; flag: 1. Non-zero: the driver is installed.
// The export is undecorated; a caller on 32 bits must survive either calling convention.
int32_t InstallSingleDriver(HWND window, int32_t flag);
}

using InstallSingleDriverFunction = int32_t (*)(HWND window, int32_t flag);
