// The second package installer "Installer", for clients that call Install: MyInstaller's fields,
// routines and flow, with a boolean result and no tolerance for a reinstall of the same version
// that falls short of registering (the backup then goes back).
#pragma once

#include "MyInstaller.h"

class Installer final : public MyInstaller {
public:
    // True exactly when the package was installed (or, for an older package, its record updated).
    bool Install(IInstallContext* context) noexcept override;
    // Installs nothing and sends nothing: -9, so no caller takes it for an install.
    int32_t InstallEx(IInstallContext* context) noexcept override;
};

IPkgObject* CreateInstaller() noexcept;
