// Owner of a loaded library: FreeLibrary when it goes.
#pragma once

#include "UniqueOwner.h"

#include <windows.h>

struct ModuleLibraryTraits {
    using Handle = HMODULE;
    static HMODULE Normal(HMODULE handle) noexcept { return handle; }
    static bool Close(HMODULE handle) noexcept { return FreeLibrary(handle) != 0; }
};

using ModuleLibrary = UniqueOwner<ModuleLibraryTraits>;
