// Owner of a service manager or service handle: CloseServiceHandle when it goes.
#pragma once

#include "UniqueOwner.h"

#include <windows.h>

struct ServiceHandleTraits {
    using Handle = SC_HANDLE;
    static SC_HANDLE Normal(SC_HANDLE handle) noexcept { return handle; }
    static bool Close(SC_HANDLE handle) noexcept { return CloseServiceHandle(handle) != 0; }
};

using ServiceHandle = UniqueOwner<ServiceHandleTraits>;
