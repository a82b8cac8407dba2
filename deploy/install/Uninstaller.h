// The package uninstaller "Uninstaller": refuses folders that must never be deleted, uninstalls the
// package's sub-packages first, keeps a package that other products still use (only this product's
// mark goes), and otherwise drops the install record, unregisters the COM servers, removes the
// shortcuts and uninstall entries, ends the processes that run from the files and deletes them.
#pragma once

#include "FileTree.h"
#include "IPkgUninstaller.h"
#include "RefCounted.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class IPkgFactory;
class OwnedPaths;

class Uninstaller : public RefCounted<IPkgUninstaller> {
public:
    Uninstaller() = default;
    ~Uninstaller() override;

    bool Init(IPkgManager* manager, IPkgInfo* package, const wchar_t* config) noexcept override;
    void Uninit() noexcept override;
    int32_t SetListener(IMsgBus* listener) noexcept override;
    int32_t Cancel() noexcept override;
    int32_t Uninstall() noexcept override;

    // Whether the process can enable the debug privilege; a test that links Deploy's code may put
    // another answer in its place (null puts the system's back).
    using PrivilegeProbe = bool (*)();
    static void SetPrivilegeProbe(PrivilegeProbe probe) noexcept;

private:
    int32_t RunUninstall();
    // The full names of the sub-packages (the package's name, "/", the child's name), in order.
    int CollectSubPackages(std::vector<std::wstring>& list);
    // With owned, only the package's own reg.ini files and servers are read.
    void UnregisterComponents(const std::wstring& folder, const OwnedPaths* owned = nullptr);
    // The entries of the folder's listing (the folder itself first, left out) that the package
    // installed, the folders holding them, and the leftovers of the product's own saves.
    static FileList OwnedEntries(const FileList& list, const OwnedPaths& owned, IPkgFactory* factory,
                                 const std::wstring& folder);
    void UnregisterList(const FileList& list);
    int RemovePackageShortcuts(const std::wstring& folder);
    // True when the package stays for another product: only this product's mark was removed.
    bool KeptForOtherProduct(IPkgFactory* factory);

    IMsgBus* listener_ = nullptr;  // counted
    IPkgManager* manager_ = nullptr;
    IPkgInfo* package_ = nullptr;
    // Set by Uninstall, cleared by Cancel; a running uninstall does not stop for it.
    std::atomic<int32_t> running_{0};
};

IPkgObject* CreateUninstaller() noexcept;

// Reads one line of the file and gives it as a wide text converted from the ANSI code page.
bool ReadTextLineWide(TextLineReader& reader, std::wstring& line);

// Deletes the listed entries from the last to the first, each announced on the debugger output;
// a failure is written there too and the walk goes on.
void DeleteListedFilesLogged(const FileList& list);
