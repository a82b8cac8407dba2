// The package installer "MyInstaller": checks the machine, chooses the install and source folders,
// backs up an installed version, extracts or copies the package's files, verifies and registers
// them, records the install and its uninstall entry, and restores the backup when an update fails.
#pragma once

#include "FileTree.h"
#include "IPkgInstaller.h"
#include "OwnedPaths.h"
#include "ProtectedFolder.h"
#include "RefCounted.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class IBinFile;
class IModContainer;
class IPkgFactory;

class MyInstaller : public RefCounted<IPkgInstaller> {
public:
    MyInstaller() = default;
    ~MyInstaller() override;

    bool Init(IPkgManager* manager, IPkgInfo* package, const wchar_t* config) noexcept override;
    void Uninit() noexcept override;
    int32_t SetListener(IMsgBus* listener) noexcept override;
    int32_t Cancel() noexcept override;

    bool Backup(IInstallContext* context) noexcept override;
    bool Install(IInstallContext* context) noexcept override;
    int32_t InstallEx(IInstallContext* context) noexcept override;
    bool Restore(IInstallContext* context) noexcept override;
    void DeleteBackup(IInstallContext* context) noexcept override;

    // The file phase's result for a registration shortfall: its callers only test for 0.
    static constexpr int32_t RegistrationShortfall = -16;

protected:
    // The install flow of both installer objects. Only MyInstaller lets a reinstall of the same
    // version fall short of registering.
    int32_t InstallFlow(IInstallContext* context, bool sameVersionMayFallShort);
    int32_t RunInstall(IInstallContext* context, bool sameVersionMayFallShort);
    int32_t InstallFiles(IInstallContext* context, IBinFile* payload);
    int32_t VerifyFiles(IBinFile* payload);
    // The entries of the old listing that this package's payload (or, for a copy, its source
    // folder) names, with the folders that hold them: the only old files the package may delete.
    FileList NamedByPackage(const FileList& old, IBinFile* payload);
    // A backup folder carrying the installer's mark, found before this install makes one, was
    // left by an install stopped halfway: what the install folder lacks of it is copied back
    // (nothing overwritten; the install folder made first when it is gone) and the folder is
    // removed. An unmarked folder of a backup name is someone else's and is never touched. False
    // when a leftover could not all be taken back; it then stays.
    bool TakeBackLeftoverBackups(IInstallContext* context);
    // The backup folder of this package: the flow's chosen one; else the first marked folder of
    // the context's backup name and its free variants; with forNew, else the first free one.
    // Empty when there is none.
    std::wstring BackupFolderOf(IInstallContext* context, bool forNew);
    // The names the package puts below its folder (payload entries, or the source folder's
    // listing for a copy).
    OwnedPaths PackageNames(IBinFile* payload);
    // -1 without a folder; 1 when reg.ini named files that were not all registered; otherwise 0.
    int32_t RegisterComponents(const std::wstring& folder);
    void ReadDelInstPathFlag();
    bool RunPreChecker();
    // With files, the record's list of installed files is replaced by the package's names and
    // what the old list named that is still there.
    bool UpdateInstallRecord(bool withFiles = false);
    // Commits the install element (the old record's, or an empty one) with this product added,
    // under the descriptor of `described`.
    bool CommitInstallRecord(IPkgInfo* described, const std::wstring& installText, bool withFiles);
    void Notify(bool send, const wchar_t* code, const wchar_t* text);
    void LogError(const wchar_t* format, const wchar_t* text);
    bool IsRunning() const { return running_.load() != 0; }
    // IsProtectedFolder, with the system's folders looked up once per install flow.
    bool IsProtected(std::wstring_view folder) const;

    IPkgFactory* factory_ = nullptr;    // counted
    IPkgManager* manager_ = nullptr;
    IMsgBus* listener_ = nullptr;       // counted
    IPkgInfo* package_ = nullptr;
    std::string config_;                // the configuration text, kept, not read
    std::wstring installFolder_;
    std::wstring sourceFolder_;
    // Cleared by Cancel from any thread; read by the flow and between files.
    std::atomic<int32_t> running_{0};
    FileList fileList_;                 // the source folder's listing of the copy step
    int32_t deleteOldFiles_ = 0;
    IModContainer* container_ = nullptr;
    // A restore failed: the backup folder is the only whole copy of the old version.
    bool keepBackup_ = false;
    bool backupStarted_ = false;
    // The backup folder of the running flow, chosen after leftovers were taken back.
    std::wstring backupFolder_;
    // The file phase got past its checks: old files may have changed.
    bool filesTouched_ = false;
    // What the installed record lists as its files (root: the install folder), and whether it
    // lists any; the package's own names, set by the file phase.
    OwnedPaths recordFiles_;
    bool recordListsFiles_ = false;
    OwnedPaths packageFiles_;
    // The running flow's lookup of the protected folders, used only on the flow's own thread.
    const ProtectedFolders* flowFolders_ = nullptr;
    std::atomic<uint32_t> flowThread_{0};
};

IPkgObject* CreateMyInstaller() noexcept;

// The temporary folder + the package's full name from its first backslash on, created; 0 or the
// negated system error when the temporary folder is not known.
int MakeWorkFolder(std::wstring& folder, const wchar_t* packageName);

