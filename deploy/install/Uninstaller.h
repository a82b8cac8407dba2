// The package uninstaller "Uninstaller": refuses folders that must never be deleted, uninstalls the
// package's sub-packages first, keeps a package that other products still use (only this product's
// mark goes), and otherwise ends the processes that run from the package's files, unregisters its
// COM servers, removes its shortcuts, files and uninstall entries, and drops its install record.
//
// It finishes what it starts or changes nothing: before anything is removed, every file of the
// package and its sub-packages must be deletable; one held by another program refuses the whole
// uninstall. The record, which a later run needs to find the files, goes last, so a run after a
// stopped one removes what is still listed and then the record.
#pragma once

#include "CountedRef.h"
#include "FileTree.h"
#include "IPkgUninstaller.h"
#include "OwnedPaths.h"
#include "RefCounted.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class IPkgFactory;

class Uninstaller : public RefCounted<IPkgUninstaller> {
public:
    Uninstaller() = default;
    ~Uninstaller() override;

    bool Init(IPkgManager* manager, IPkgInfo* package, const wchar_t* config) noexcept override;
    void Uninit() noexcept override;
    int32_t SetListener(IMsgBus* listener) noexcept override;
    int32_t Cancel() noexcept override;
    int32_t Uninstall() noexcept override;

    // Results of Uninstall beyond 0 and the refusals before anything changes (-1 to -5):
    // -6 dropping the install record failed (everything else was removed; a rerun drops it);
    // -7 a file to delete is held open by another program: nothing was changed.
    static constexpr int32_t RecordNotDropped = -6;
    static constexpr int32_t FileHeld = -7;

    // Whether the process can enable the debug privilege; a test that links Deploy's code may put
    // another answer in its place (null puts the system's back).
    using PrivilegeProbe = bool (*)();
    static void SetPrivilegeProbe(PrivilegeProbe probe) noexcept;

private:
    // An installed sub-package and the uninstaller that removes it.
    struct SubPackage {
        CountedRef<IPkgInfo> package;
        CountedRef<Uninstaller> uninstaller;  // holds package uncounted: declared after it
    };

    int32_t RunUninstall();
    // The checks and the plan, for this package and its installed sub-packages: refusals (-3 to
    // -5, or a sub-package's), whether another product keeps the package, what is to be deleted.
    // Changes nothing.
    int32_t Prepare(IPkgFactory* factory);
    // Ends the processes that run from the files to be deleted, the sub-packages' first.
    void EndProcesses();
    // False, with the first such file, when a file to be deleted cannot be deleted now.
    bool AllDeletable(std::wstring& held) const;
    // Removes the sub-packages, then this package: servers, shortcuts, files, uninstall entries
    // and, last, the install record.
    int32_t Remove();
    // Forgets what the last run planned.
    void ClearPlan();
    // The full names of the sub-packages (the package's name, "/", the child's name), in order.
    int CollectSubPackages(std::vector<std::wstring>& list);
    // With owned, only the package's own reg.ini files and servers are read.
    void UnregisterComponents(const std::wstring& folder, const OwnedPaths* owned = nullptr);
    // The folder's listing (the folder itself first) cut to the folder, the entries the package
    // installed and the folders holding them.
    static FileList OwnedEntries(const FileList& list, const OwnedPaths& owned);
    void UnregisterList(const FileList& list);
    int RemovePackageShortcuts(const std::wstring& folder);
    // The first other product that the package's record names; empty when this product is the
    // only one.
    std::wstring OtherProduct(IPkgFactory* factory) const;
    // Removes this product's mark from the record, for a package another product still uses.
    void RemoveProductMark(IPkgFactory* factory);

    IMsgBus* listener_ = nullptr;  // counted
    IPkgManager* manager_ = nullptr;
    IPkgInfo* package_ = nullptr;
    // Set by Uninstall, cleared by Cancel; a running uninstall does not stop for it.
    std::atomic<int32_t> running_{0};

    // The plan of the running uninstall, made by Prepare.
    IPkgFactory* factory_ = nullptr;  // not counted: the top-level run holds it
    std::wstring folder_;
    OwnedPaths owned_;
    bool listed_ = false;             // the record lists its files
    std::wstring otherProduct_;
    FileList doomed_;                 // the folder first, then what goes from it
    std::vector<SubPackage> subPackages_;
};

IPkgObject* CreateUninstaller() noexcept;

// Reads one line of the file and gives it as a wide text converted from the ANSI code page.
bool ReadTextLineWide(TextLineReader& reader, std::wstring& line);

// Deletes the listed entries from the last to the first, each announced on the debugger output;
// a failure is written there too and the walk goes on. An entry already gone is passed over. A
// file that cannot be deleted now (a program opened it after the check, or has it loaded) is set
// to go at the next restart, and so is a folder that holds nothing else.
void DeleteListedFilesLogged(const FileList& list);
