// Owner of an opened registry key: RegCloseKey when it goes.
#pragma once

#include "UniqueOwner.h"

#include <windows.h>

struct RegistryKeyTraits {
    using Handle = HKEY;
    static HKEY Normal(HKEY key) noexcept { return key; }
    static bool Close(HKEY key) noexcept { return RegCloseKey(key) == ERROR_SUCCESS; }
};

using RegistryKey = UniqueOwner<RegistryKeyTraits>;
