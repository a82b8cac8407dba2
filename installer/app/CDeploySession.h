// The Installer's one connection to Deploy: Tessel's module container loaded from "deploy.xml"
// beside the Installer, Deploy's package factory, the package list "pkgs.xml" and its packages in
// install order. It also derives the install target from the first package.
#pragma once

#include "DualString.h"

#include <cstdint>
#include <string>

class IModContainer;
class IPkgFactory;
class IPkgInfo;
class IPkgManager;

// Where the install goes; the application's fields, written by LoadPackages.
struct InstallTarget {
    std::string& targetDir;  // the install target
    std::string& baseDir;    // the special folder named by the first package's defInstDir
    std::string& relDir;     // the rest of that defInstDir
};

// True for a path that starts with two separators: a share ("\\server") or a device path ("\\?\",
// "\\.\"). A folder from package data is never one.
bool IsShareOrDevicePath(const std::string& path);

class CDeploySession {
public:
    explicit CDeploySession(const InstallTarget& target) noexcept : target_(target) {}
    virtual ~CDeploySession();
    CDeploySession(const CDeploySession&) = delete;
    CDeploySession& operator=(const CDeploySession&) = delete;

    // 0; -1 the configuration did not load; -2 no module "deploy.IPkgFactory"; -3 the package
    // list did not open; -4 the list has no packages; AnotherSetupRuns: another process holds the
    // install lock. Every failure closes the session first. On success the session holds the lock.
    int LoadPackages(const std::string& setupFolder);
    static constexpr int AnotherSetupRuns = -5;
    // Lets the install lock go (the install is done); Close does it too.
    void ReleaseInstallLock() noexcept;
    // Packages whose keywords hold "(ViewPack)" (exact letter case).
    unsigned CountViewPacks() const;
    // 2 when the text starts with "$<digits>$": base = that special folder (program files when it
    // cannot be had), rest = what follows the separator; else 1 with the whole text as rest.
    static int ResolveSpecialFolder(const std::string& text, std::string& base, std::string& rest);
    // Packages a later one depends on first, the rest in name order (any letter case).
    static void SortPackages(IPkgInfo** packages, int32_t count);
    // The list of "pkgs.xml" in the setup folder (counted for the caller), or null.
    IPkgManager* OpenPackageList();
    // Releases the list and the factory and shuts the container down; again: nothing.
    void Close() noexcept;

    IModContainer* Container() const noexcept { return container_; }
    IPkgFactory* Factory() const noexcept { return factory_; }
    IPkgManager* PackageList() const noexcept { return list_; }
    IPkgInfo** Packages() const noexcept { return packages_; }
    int32_t PackageCount() const noexcept { return count_; }
    const char* SetupFolder() noexcept { return setupFolder_.GetNarrow(); }

private:
    void ClearStaleKeys();
    // The installed product's folder from its record (no trailing separator), or empty.
    std::string InstalledFolder() const;
    // After a failed load: true when the factory could not start because another process holds
    // the install lock.
    bool LockHeldElsewhere() const;
    void ResolveTarget();

    InstallTarget target_;
    IModContainer* container_ = nullptr;  // owned until Close shuts it down
    IPkgFactory* factory_ = nullptr;      // counted
    IPkgManager* list_ = nullptr;         // counted
    DualString setupFolder_;
    IPkgInfo** packages_ = nullptr;       // the list's own array, sorted in place
    int32_t count_ = 0;
};

// The six key trees under HKEY_LOCAL_MACHINE that an installation whose folder is gone leaves
// behind, as (parent, key) pairs in the order they are deleted.
extern const char* const StaleInstallKeys[6][2];
