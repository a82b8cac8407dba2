// The package uninstaller: removes an installed package with its sub-packages, or only this
// product's mark when other products still use it. Made by the package factory under the type
// name "Uninstaller".
#pragma once

#include "IPkgObject.h"

#include <cstdint>

class IPkgUninstaller : public IPkgObject {
public:
    // slots 0 to 4: IPkgObject (SetListener answers 1 on success, Cancel 1)
    // 0, or a negative code; nothing changes before a refusal.
    virtual int32_t Uninstall() = 0;  // 5

protected:
    ~IPkgUninstaller() = default;
};
