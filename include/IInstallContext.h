// The install context: what the Installer tells Deploy's installer objects about one package.
#pragma once

#include "RefObject.h"

class IPkgInfo;

// Implemented by the Installer (CInstallContext), called by Deploy. Every getter takes the package
// so that one context could serve several; texts are UTF-16 and stay owned by the context until
// it is destroyed (GetEnvValue's until its next call).
class IInstallContext : public RefObject {
public:
    // slot 0: Destroy
    // Folder the package's files are taken from when its payload gives no path; never null.
    virtual const wchar_t* GetSourceDir(IPkgInfo* package) = 0;  // 1
    // Folder the package is installed into; never null (empty when unknown).
    virtual const wchar_t* GetInstallDir(IPkgInfo* package) = 0;  // 2
    // Folder that receives the previous files; the install folder + "_backup", or empty.
    virtual const wchar_t* GetBackupDir(IPkgInfo* package) = 0;  // 3
    // The text of the child `name` of the package's `PackEnv` element, or null when it has none.
    virtual const wchar_t* GetEnvValue(IPkgInfo* package, const wchar_t* name) = 0;  // 4

protected:
    ~IInstallContext() = default;
};
