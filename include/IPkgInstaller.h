// The package installer: installs one package into the folders its install context names, backs up
// an installed version first and puts it back when the update fails. Made by the package factory
// under the type names "MyInstaller" and "Installer".
#pragma once

#include "IPkgObject.h"

#include <cstdint>

class IInstallContext;

class IPkgInstaller : public IPkgObject {
public:
    // slots 0 to 4: IPkgObject (SetListener answers 1 on success, Cancel 0)
    // Copies the installed files into the context's backup folder.
    virtual bool Backup(IInstallContext* context) = 0;       // 5
    // True exactly when the install succeeded.
    virtual bool Install(IInstallContext* context) = 0;      // 6
    // 0 or a negative code. An installer that installs through Install alone answers 0 and does
    // nothing here.
    virtual int32_t InstallEx(IInstallContext* context) = 0; // 7
    // Puts the backup back into the install folder.
    virtual bool Restore(IInstallContext* context) = 0;      // 8
    virtual void DeleteBackup(IInstallContext* context) = 0; // 9

protected:
    ~IPkgInstaller() = default;
};
