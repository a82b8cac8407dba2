// Owner of a kernel handle (file, event, thread): CloseHandle when it goes.
#pragma once

#include "UniqueOwner.h"

#include <windows.h>

struct KernelHandleTraits {
    using Handle = HANDLE;
    // Null and INVALID_HANDLE_VALUE both mean "no handle", whichever the creating call returns.
    static HANDLE Normal(HANDLE handle) noexcept {
        return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
    }
    static bool Close(HANDLE handle) noexcept { return CloseHandle(handle) != 0; }
};

using UniqueHandle = UniqueOwner<KernelHandleTraits>;
