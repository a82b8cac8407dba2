/*
 * Installs one package into its folder and keeps the old version until the new one is on record.
 * InstallFlow clears the state of a run and calls RunInstall, which checks the folders, takes back
 * leftover backups, backs up, runs the file phase, commits the record and, when an update fails
 * after files were touched, restores. The steps share the install, source and backup folders and
 * the lists of owned paths, so their order matters. Cancel() clears running_, which the steps
 * poll. A mark file tells the installer's backup folders from others of the same name.
 */
#include "MyInstaller.h"

#include "DocumentText.h"
#include "FileRoutines.h"
#include "FileSystemSeam.h"
#include "IBinFile.h"
#include "IInstallContext.h"
#include "ILogModule.h"
#include "IMarkup.h"
#include "IModContainer.h"
#include "IMsgBus.h"
#include "ListenerHold.h"
#include "IPkgFactory.h"
#include "IPkgInfo.h"
#include "IPkgManager.h"
#include "IPkgPreChecker.h"
#include "InstalledFiles.h"
#include "MarkupText.h"
#include "OwnedRef.h"
#include "PayloadPaths.h"
#include "ProcessHelper.h"
#include "ProtectedFolder.h"
#include "UninstallEntries.h"
#include "UniqueHandle.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

namespace {

// Folders are kept to 259 characters; a longer one is refused, never cut (a cut path names
// another folder).
constexpr size_t FolderLimit = 259;

// The sender named in each message to the listener; CopyFileTree posts its percentages under the
// same name.
const wchar_t* const Source = L"Installer";

// Takes away one separator at most: "C:\app\" becomes "C:\app". The code below appends "\" and a
// name to these folders and cuts entries by the folder's length.
void DropTrailingSeparator(std::wstring& folder) {
    if (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) {
        folder.pop_back();
    }
}

// True when either folder is the other or holds it: a copy from one into the other would copy
// into itself, and a restore would wipe the backup with the install tree.
bool FoldersNest(const std::wstring& a, const std::wstring& b) {
    const std::wstring first = NormalFolderPath(a);
    const std::wstring second = NormalFolderPath(b);
    // A folder whose normal form is empty counts as nesting, so a path that cannot be judged is
    // refused like a bad one. "C:\app" and "C:\app\old" nest whichever way round they are given.
    return first.empty() || second.empty() || IsSameOrAncestorFolder(first, second) ||
           IsSameOrAncestorFolder(second, first);
}

std::wstring TextOf(const wchar_t* text) {
    return text ? text : L"";
}

// 1 for an existing empty file, 0 for a file with content, -1 when it cannot be opened.
int IsEmptyFile(const std::wstring& path) {
    UniqueHandle file(FsCreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
    LARGE_INTEGER size;
    if (!file || !GetFileSizeEx(file.Get(), &size)) {
        return -1;
    }
    return size.QuadPart == 0 ? 1 : 0;
}

bool Exists(const std::wstring& path) {
    return FsGetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring MarkOf(const std::wstring& folder) {
    return folder + L"\\" + BackupMarkName;
}

// The names that exist, in their order, found by one search of the folder that holds them: every
// install asks for its twenty backup names, and most find none. When the search fails for another
// reason than a missing folder, every name is taken as possibly there, to be probed one by one.
std::vector<std::wstring> PresentNames(const std::vector<std::wstring>& names) {
    if (names.empty()) {
        return names;
    }
    // The names share their folder and the start of their last part ("App_", "App_2_backup"...).
    const std::wstring& first = names.front();
    // Shortens the common start name by name: "D:\b\App_" and "D:\b\App_2_backup" share
    // "D:\b\App_", so one search for "D:\b\App_*" finds both.
    size_t common = first.size();
    for (const std::wstring& name : names) {
        size_t same = 0;
        while (same < common && same < name.size() && name[same] == first[same]) {
            ++same;
        }
        common = same;
    }
    const std::wstring prefix = first.substr(0, common);
    const size_t folder = FolderPartOf(prefix);
    // Without a folder part there is nothing to search in, and a wildcard inside a name would
    // match other entries. Both cases hand all names back for single probing.
    if (folder == 0 || prefix.find_first_of(L"*?", folder) != std::wstring::npos) {
        return names;
    }
    WIN32_FIND_DATAW found;
    const HANDLE search = FsFindFirstFileW((prefix + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? std::vector<std::wstring>() : names;
    }
    std::vector<std::wstring> seen;
    do {
        // The search gives bare names. The folder part with its separator goes in front, so that
        // full paths are compared below.
        seen.push_back(first.substr(0, folder + 1) + found.cFileName);
    } while (FsFindNextFileW(search, &found));
    FindClose(search);
    std::vector<std::wstring> present;
    for (const std::wstring& name : names) {
        for (const std::wstring& entry : seen) {
            // Letter case is ignored as the file system does, but the result keeps the caller's
            // spelling and order, on which BackupFolderOf's choice of the first match rests.
            if (CompareStringOrdinal(name.c_str(), -1, entry.c_str(), -1, TRUE) == CSTR_EQUAL) {
                present.push_back(name);
                break;
            }
        }
    }
    return present;
}

bool IsMarkEntry(const std::string& entry, const std::wstring& folder) {
    // Compares the full path, so a file with the mark's name deeper in the tree is ordinary
    // content.
    return CompareStringOrdinal(WidePath(entry).c_str(), -1, MarkOf(folder).c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The listing of a backup folder without its mark.
FileList WithoutMark(FileList list, const std::wstring& folder) {
    for (auto entry = list.begin(); entry != list.end();) {
        // erase returns the entry after the removed one; stepping on as well would skip it.
        entry = IsMarkEntry(*entry, folder) ? list.erase(entry) : entry + 1;
    }
    return list;
}

// Creates the folder when it is missing and marks it; a folder this call made is removed again
// when the mark cannot be written, so that no unmarked folder of a backup name is left.
bool MarkBackupFolder(const std::wstring& folder, const std::wstring& install) {
    if (HasBackupMark(folder, FsGetFileAttributesW)) {
        return true;
    }
    // Asked before the folder is created, since afterwards nothing tells a new folder from one
    // that was there. Only a folder made by this call may be removed again.
    const bool made = !Exists(folder);
    if (made && CreateFolders(folder.c_str()) != 0) {
        return false;
    }
    const std::string text = "backup of " + NarrowPath(install) + "\r\n";
    UniqueHandle file(FsCreateFileW(MarkOf(folder).c_str(), GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL));
    DWORD written = 0;
    // A write that stored fewer bytes than the text has counts as a failure, like one that failed
    // outright.
    const bool marked = file && FsWriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written) &&
                        written == text.size();
    // The mark was opened without sharing, so it could not be deleted below while this handle is
    // open.
    file.Reset();
    if (!marked) {
        FsDeleteFileW(MarkOf(folder).c_str());
        if (made) {
            FsRemoveDirectoryW(folder.c_str());
        }
    }
    return marked;
}

// Deletes a marked backup folder, its mark last: a folder that could not all go stays marked, so
// a later run still knows it for the installer's own.
bool DeleteMarkedFolder(const std::wstring& folder) {
    FileList list;
    if (ListFileTree(folder, list) == 0) {
        return false;
    }
    // Entry 0 is the backup folder itself and is left for the last step. It is there whenever
    // ListFileTree does not return 0, since an unfiltered listing begins with its folder.
    FileList contents = WithoutMark(FileList(list.begin() + 1, list.end()), folder);
    if (DeleteListedFiles(contents) != 0) {
        return false;
    }
    FsDeleteFileW(MarkOf(folder).c_str());
    return FsRemoveDirectoryW(folder.c_str()) != 0;
}

}  // namespace

// Uninit() runs here too, so the factory reference taken by Init is dropped even when the client
// did not call it.
MyInstaller::~MyInstaller() {
    SetListener(nullptr);
    Uninit();
    fileList_.clear();
}

// Keeps manager and package as plain pointers without taking a reference, so both must outlive
// their use here, up to Uninit() or the next Init().
bool MyInstaller::Init(IPkgManager* manager, IPkgInfo* package, const wchar_t* config) noexcept {
    manager_ = manager;
    package_ = package;
    // A factory held from an earlier Init is kept, so repeated calls take one reference, matching
    // the single one Uninit drops. container_ has no reference of its own and is cleared together
    // with factory_.
    if (manager && !factory_) {
        factory_ = manager->GetFactory();
        if (factory_) {
            TakeRef(factory_);
            container_ = factory_->GetContainer();
        }
    }
    config_.clear();
    if (config) {
        config_ = NarrowPath(config);
    }
    running_ = 1;
    return true;
}

void MyInstaller::Uninit() noexcept {
    IPkgFactory* factory = factory_;
    // The member is cleared before the reference is dropped, so nothing that the release calls
    // back into finds a factory that may be gone.
    factory_ = nullptr;
    container_ = nullptr;
    DropRef(factory);
    manager_ = nullptr;
    package_ = nullptr;
    config_.clear();
}

int32_t MyInstaller::SetListener(IMsgBus* listener) noexcept {
    return HoldListener(listener_, listener, 1);
}

int32_t MyInstaller::Cancel() noexcept {
    // Only sets the flag and returns; a running install notices it at its next check. InstallFlow
    // sets the flag to 1 again at its start, so a cancel has to come after that.
    running_ = 0;
    return 0;
}

// The codes tell the step: 1 start, 2 backup, 3 file phase, 4 extraction, 5 copy, 6 verification,
// 7 registration, 8 uninstall keys, 9 restore, 10 end, 11 refused by the pre-check. A negative
// text reports a failure, for example "9" with "-1" for a restore that fell short. Code 10 comes
// after success and failure alike, so it is no proof of an install.
void MyInstaller::Notify(bool send, const wchar_t* code, const wchar_t* text) {
    if (!listener_) {
        return;
    }
    if (send) {
        listener_->Send(Source, code, text);
    } else {
        listener_->Post(Source, code, text);
    }
}

// The format must take exactly one string. Without a container or a log module the message is
// dropped silently. The module's reference is given back after the call.
void MyInstaller::LogError(const wchar_t* format, const wchar_t* text) {
    if (!container_) {
        return;
    }
    IModule* module = container_->GetModule(L"LogModule");
    if (!module) {
        return;
    }
    static_cast<ILogModule*>(module)->Error(format, text);
    DropRef(module);
}

bool MyInstaller::Install(IInstallContext* context) noexcept {
    return InstallEx(context) == 0;
}

int32_t MyInstaller::InstallEx(IInstallContext* context) noexcept {
    return InstallFlow(context, true);
}

// Frames one run: clears the state, holds the context, turns an exception into -9 and removes the
// backup unless RunInstall asked to keep it. The result is RunInstall's, or -12 when context,
// package or manager is missing.
int32_t MyInstaller::InstallFlow(IInstallContext* context, bool sameVersionMayFallShort) {
    if (!context || !package_ || !manager_) {
        return -12;
    }
    // Everything a former run left is cleared, so one object can install again. A leftover
    // backupFolder_ would be taken by BackupFolderOf as the folder of this run, and a leftover
    // filesTouched_ would ask for a restore after a run that changed nothing.
    running_ = 1;
    deleteOldFiles_ = 0;
    keepBackup_ = false;
    backupStarted_ = false;
    backupFolder_.clear();
    filesTouched_ = false;
    recordFiles_ = OwnedPaths();
    recordListsFiles_ = false;
    packageFiles_ = OwnedPaths();
    TakeRef(context);
    const ProtectedFolders protectedFolders;
    // The protected folders are gathered once for the whole run. The pointer leads to a local
    // object and has to be null again before this method returns.
    flowFolders_ = &protectedFolders;
    flowThread_ = GetCurrentThreadId();
    Notify(false, L"1", L"0");
    int32_t result = -9;
    try {
        result = RunInstall(context, sameVersionMayFallShort);
    } catch (...) {
        result = -9;
    }
    fileList_.clear();
    // A refusal before the backup step leaves the backup folder alone: this install put nothing
    // there.
    if (backupStarted_ && !keepBackup_) {
        DeleteBackup(context);
    }
    // Cleared after DeleteBackup, which finds this run's folder through it.
    backupFolder_.clear();
    flowThread_ = 0;
    flowFolders_ = nullptr;
    DropRef(context);
    return result;
}

bool MyInstaller::IsProtected(std::wstring_view folder) const {
    // The gathered set is used only on the thread that runs the flow, whose stack holds it. A call
    // from another thread works the answer out anew and does not touch that object.
    if (flowFolders_ && flowThread_.load() == GetCurrentThreadId()) {
        return flowFolders_->Holds(folder);
    }
    return IsProtectedFolder(folder);
}

// Results: 0 installed, -2 pre-check refused, -3 no install folder, -4 install folder of wrong
// length or protected, -5 no work folder, -6 no source folder, -7 source folder of wrong length,
// -8 recorded folder of wrong length or protected, -9 failed, -10 cancelled. The codes from -2 to
// -8 are returned before a backup or a change to the installed files.
int32_t MyInstaller::RunInstall(IInstallContext* context, bool sameVersionMayFallShort) {
    ReadDelInstPathFlag();
    if (!RunPreChecker()) {
        Notify(false, L"11", L"0");
        return -2;
    }
    const wchar_t* install = context->GetInstallDir(package_);
    if (!install || !*install) {
        return -3;
    }
    installFolder_ = install;
    if (installFolder_.size() > FolderLimit || installFolder_.size() < 2) {
        installFolder_.clear();
        return -4;
    }
    DropTrailingSeparator(installFolder_);
    if (IsProtected(installFolder_)) {
        return -4;
    }

    IBinFile* payload = static_cast<IBinFile*>(manager_->GetObject(L"BinFile", package_));
    // A payload object with a path means that the files come out of an archive; one without a path
    // means that they are copied from the context's source folder.
    const bool fromPayload = payload && payload->GetPath() && *payload->GetPath();
    if (fromPayload) {
        if (MakeWorkFolder(sourceFolder_, package_->GetName()) != 0) {
            return -5;
        }
    } else {
        const wchar_t* source = context->GetSourceDir(package_);
        if (!source || !*source) {
            return -6;
        }
        sourceFolder_ = source;
        if (sourceFolder_.size() > FolderLimit) {
            return -7;
        }
    }
    if (sourceFolder_.size() < 2) {
        return -7;
    }
    DropTrailingSeparator(sourceFolder_);
    if (!IsRunning()) {
        return -10;
    }

    // Stands for no installed version. A package version of 0 or more is then neither older nor
    // the same.
    int32_t installedVersion = -1;
    bool installed = false;
    if (factory_) {
        if (IPkgInfo* record = factory_->OpenPkg(package_->GetName(), true)) {
            installed = true;
            installedVersion = record->GetVersion();
            // The recorded folder replaces the one the context gave, so an update goes where the
            // old version is. That is why length and protection are checked again below.
            installFolder_ = TextOf(record->GetInstallDir());
            DropTrailingSeparator(installFolder_);
            // The root comes first, because the recorded names are later matched against full
            // paths below this folder.
            recordFiles_.SetRoot(installFolder_);
            recordListsFiles_ = ReadInstalledFiles(record, recordFiles_);
            DropRef(record);
        }
    }
    if (installFolder_.size() < 2 || installFolder_.size() > FolderLimit) {
        return -8;
    }
    DropTrailingSeparator(installFolder_);
    if (IsProtected(installFolder_)) {
        return -8;
    }
    const int32_t newVersion = package_->GetVersion();
    // With version 5 installed, a package of version 3 copies nothing: it is only entered in the
    // record, and success is reported as 0.
    if (newVersion < installedVersion) {
        return UpdateInstallRecord() ? 0 : -9;
    }
    const bool sameVersion = newVersion == installedVersion;

    bool backupRan = false;
    bool backupOk = false;
    int32_t phase = -10;
    if (IsRunning()) {
        backupRan = true;
        backupStarted_ = true;
        // Has to come before the backup folder is chosen. BackupFolderOf prefers a marked folder,
        // so a leftover still there would be written over by the new backup, though it may hold
        // the only copy of some files.
        if (!TakeBackLeftoverBackups(context)) {
            // Stops InstallFlow from deleting the leftover, which still holds files that did not
            // get back.
            keepBackup_ = true;
            LogError(L"a backup folder left by an interrupted install cannot be taken back: %s",
                     TextOf(context->GetBackupDir(package_)).c_str());
            return -9;
        }
        // Fixed for the rest of the run: Backup, Restore and DeleteBackup all get this folder from
        // BackupFolderOf, which returns a set backupFolder_ before it looks for anything else.
        backupFolder_ = BackupFolderOf(context, true);
        backupOk = Backup(context);
        // An installed version is never changed without a copy to put back; a folder that is
        // gone has nothing to lose.
        const bool mayGoOn = backupOk || !installed || !IsFolder(installFolder_);
        if (!backupOk) {
            Notify(true, L"2", L"-1");
            if (!mayGoOn) {
                LogError(L"the installed version cannot be backed up; it is kept: %s", installFolder_.c_str());
            }
        }
        if (IsRunning() && mayGoOn) {
            phase = InstallFiles(context, payload);
        }
    }
    // A reinstall of the same version may fall short of registering only: its files are whole.
    const bool filesOk =
        phase == 0 || (sameVersionMayFallShort && sameVersion && phase == RegistrationShortfall);
    bool ok = false;
    // A cancel that came during the file phase counts here even when all files are in place:
    // nothing is committed, and an installed version is put back below.
    if (backupRan && filesOk && IsRunning()) {
        ok = UpdateInstallRecord(true);
        // The commit decides the result. Uninstall keys that cannot be written are only reported
        // to the listener, and the install still counts as done.
        if (ok && !WriteUninstallKeys(package_, factory_, installFolder_.c_str())) {
            Notify(true, L"8", L"-1");
        }
    }
    // A file phase that stopped before it changed a file has nothing to put back.
    if (installed && !ok && backupOk && filesTouched_) {
        Notify(true, L"9", L"0");
        if (!Restore(context)) {
            Notify(true, L"9", L"-1");
            // The backup is now the only whole copy of the old version: it stays.
            keepBackup_ = true;
            LogError(L"restore failed: the previous version is kept in %s", backupFolder_.c_str());
        }
    }
    Notify(true, L"10", L"0");
    if (ok) {
        return 0;
    }
    // After a cancel the caller gets -10 even if a step had failed on its own before; otherwise
    // -9.
    return IsRunning() ? -9 : -10;
}

// Reads pkg/InstEnv/DelInstPathFlag. When any part of that path is missing, the flag keeps the 0
// that InstallFlow gave it.
void MyInstaller::ReadDelInstPathFlag() {
    OwnedRef<IMarkup> document(package_->GetMarkup());
    if (!document || !document->FindElement(L"pkg") || !document->EnterElement() ||
        !document->FindElement(L"InstEnv") || !document->EnterElement() ||
        !document->FindElement(L"DelInstPathFlag")) {
        return;
    }
    const std::wstring text = TakeText(document->GetText());
    // Text that does not begin with a number gives 0, which leaves the deletion of old files off;
    // any other number turns it on.
    deleteOldFiles_ = static_cast<int32_t>(std::wcstol(text.c_str(), nullptr, 10));
}

// A package without an InstEnv element sets no conditions and passes. With one, the checker has to
// exist and agree: a missing PreChecker refuses the install.
bool MyInstaller::RunPreChecker() {
    OwnedRef<IMarkup> document(package_->GetMarkup());
    if (!document || !document->FindElement(L"pkg") || !document->FindChildElement(L"InstEnv")) {
        return true;
    }
    IPkgObject* checker = manager_->GetObject(L"PreChecker", package_);
    return checker && static_cast<IPkgPreChecker*>(checker)->Check();
}

// Carries the install part of an existing record over into the new one, commits it, and then
// enters this package in the records of the packages it depends on.
bool MyInstaller::UpdateInstallRecord(bool withFiles) {
    if (!manager_ || !container_ || !factory_) {
        return false;
    }
    const std::wstring name = TextOf(package_->GetName());

    // Used for a first install, and also when the old record has no install part:
    // CommitInstallRecord then fills the empty element.
    std::wstring installText = L"<install></install>";
    IPkgInfo* record = factory_->OpenPkg(name.c_str(), true);
    if (record) {
        OwnedRef<IMarkup> old(record->GetMarkup());
        if (old && old->FindElement(L"pkg") && old->FindChildElement(L"install")) {
            installText = TakeText(old->GetChildMarkup());
        }
    }
    // An older package only joins a newer installation: the record keeps the installed
    // descriptor, so its version never goes back while the files stay newer.
    const bool joinsNewer = record && record->GetVersion() > package_->GetVersion();
    const bool committed = CommitInstallRecord(joinsNewer ? record : package_, installText, withFiles);
    // The record is released only now, because it may have been the one described in the commit.
    if (record) {
        DropRef(record);
    }
    if (!committed) {
        return false;
    }

    PkgDepend* depends = nullptr;
    const int32_t count = package_->GetDepends(&depends);
    for (int32_t i = 0; i < count && depends; ++i) {
        IPkgInfo* dependency = factory_->OpenPkg(depends[i].name, true);
        // A dependency that is not installed has no record to enter the package in and is passed
        // over.
        if (!dependency) {
            continue;
        }
        OwnedRef<IMarkup> markup(dependency->GetMarkup());
        if (markup && markup->FindElement(L"pkg") && markup->EnterElement() &&
            markup->FindElement(L"install") && markup->EnterElement() &&
            (markup->FindElement(L"dependby") || markup->AddElement(L"dependby", nullptr)) &&
            markup->EnterElement() && markup->AddElement(L"item", nullptr) &&
            markup->SetAttribute(L"name", name.c_str()) && markup->LeaveElement() &&
            markup->LeaveElement()) {
            // Reached only when every step of the chain worked, so a half-built entry is not
            // committed. A failure here does not change the result, which the package's own commit
            // has settled.
            manager_->Commit(dependency, TakeText(markup->GetMarkup()).c_str());
        }
        DropRef(dependency);
    }
    return true;
}

bool MyInstaller::CommitInstallRecord(IPkgInfo* described, const std::wstring& installText, bool withFiles) {
    const std::wstring product = TextOf(factory_->GetProduct());
    OwnedRef<IMarkup> document(container_->CreateDocument());
    if (!document || !document->SetDocumentText(installText.c_str()) ||
        !document->FindElement(L"install") || !document->EnterElement()) {
        return false;
    }
    // An install part that already has a folder keeps it and only gains this product. Without one,
    // folder, product list and first product are created together. Either way the position
    // afterwards is inside prds.
    if (document->FindElement(L"dir")) {
        // The search for dir has moved the position, so it goes back to find prds also where it
        // stands before dir.
        document->RewindMain();
        if (!document->FindElement(L"prds") && !document->AddElement(L"prds", nullptr)) {
            return false;
        }
        if (!document->EnterElement()) {
            return false;
        }
        bool listed = false;
        while (!listed && document->FindElement(L"item")) {
            const std::wstring item = TakeText(document->GetAttribute(L"name"));
            // Letter case is ignored and the loop stops at the first match, so a product already
            // listed is not entered a second time.
            listed = CompareStringOrdinal(item.c_str(), -1, product.c_str(), -1, TRUE) == CSTR_EQUAL;
        }
        if (!listed && (!document->AddElement(L"item", nullptr) ||
                        !document->SetAttribute(L"name", product.c_str()))) {
            return false;
        }
    } else if (!document->AddElement(L"dir", installFolder_.c_str()) ||
               !document->AddElement(L"prds", nullptr) || !document->EnterElement() ||
               !document->AddElement(L"item", nullptr) ||
               !document->SetAttribute(L"name", product.c_str())) {
        return false;
    }
    // Without this step the file list in installText stays as it was; an older package that only
    // joins the record has put no files there.
    if (withFiles) {
        // The old version's files that are still there stay the product's after an update.
        OwnedPaths files(installFolder_);
        for (const std::wstring& name : packageFiles_.Files()) {
            files.AddFile(name);
        }
        for (const std::wstring& name : recordFiles_.Files()) {
            // If the record names a.dll and b.dll and the package b.dll and c.dll, the new list
            // covers a.dll, b.dll and c.dll while a.dll is on disk. Once a.dll is gone it drops
            // out.
            if (IsFile(installFolder_ + L"\\" + name)) {
                files.AddFile(name);
            }
        }
        // Leaves prds first, so that the file list becomes its neighbour within the install part
        // and not a product.
        if (!document->LeaveElement() || !WriteInstalledFiles(*document.Get(), files.Files())) {
            return false;
        }
    }
    return manager_->Commit(described, DocumentText(*document.Get()).c_str());
}

// Brings the files in and registers them. Results: 0 done, RegistrationShortfall when only
// registration fell short, -2 digest mismatch, -10 cancelled, -12 missing context or container,
// -13 file held open or extraction failed, -14 and -15 source not listed or not copied.
int32_t MyInstaller::InstallFiles(IInstallContext* context, IBinFile* payload) {
    if (!context || !container_) {
        return -12;
    }
    Notify(false, L"3", L"0");
    // Set first, because ending programs, the test for held files, the deletion of old files and
    // the later record all ask this list.
    packageFiles_ = PackageNames(payload);
    FileList old;
    ListFileTree(installFolder_, old);
    // Only programs run from files the package owns (the record's list, or the package's names)
    // are ended; a user's own program in the folder keeps running.
    FileList ownedOld;
    for (const std::string& entry : old) {
        const std::wstring path = WidePath(entry);
        if (packageFiles_.OwnsFile(path) || recordFiles_.OwnsFile(path)) {
            ownedOld.push_back(entry);
        }
    }
    if (!ownedOld.empty()) {
        // Comes before the opening test below: Windows refuses to open the file of a running
        // program for writing, so the package's own programs would fail that test.
        StopFileProcesses(ownedOld);
    }
    // A file that the package replaces or deletes, held without sharing by some other program,
    // would stop the new files halfway: found before anything changes, it fails the phase with
    // its error. Files the package does not name are not its to replace.
    for (const std::string& entry : old) {
        const std::wstring path = WidePath(entry);
        if (!packageFiles_.OwnsFile(path) || !IsFile(path)) {
            continue;
        }
        // Asks for write access while allowing others everything, so it fails when another
        // program's handle rules writing out. Each handle closes at the end of its round and does
        // not stand in the way of the new files.
        UniqueHandle file(FsCreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
        if (!file) {
            const int code = NegatedLastError();
            Notify(false, L"4", std::to_wstring(code != 0 ? code : -1).c_str());
            return -13;
        }
    }
    // From here on RunInstall answers a failure with a restore, provided that a version was
    // installed and backed up.
    filesTouched_ = true;
    // Runs only when the package asked for it, and only for entries the package names itself;
    // other files in the folder stay.
    if (deleteOldFiles_ != 0 && !old.empty() && !IsProtected(installFolder_)) {
        DeleteListedFiles(NamedByPackage(old, payload));
    }
    old.clear();
    if (!IsRunning()) {
        return -10;
    }
    Notify(false, L"4", L"0");
    const bool fromPayload = payload && payload->GetPath() && *payload->GetPath();
    if (fromPayload) {
        // Only a negative result is a failure. It goes to the listener as it is, while the caller
        // gets -13.
        const int32_t extracted = payload->ExtractAll(installFolder_.c_str());
        if (extracted < 0) {
            Notify(false, L"4", std::to_wstring(extracted).c_str());
            return -13;
        }
    }
    if (!IsRunning()) {
        return -10;
    }
    Notify(false, L"5", L"0");
    // This copy is for a payload object without an archive path. With no payload object at all,
    // copying and verification are both skipped and only registration is left.
    if (payload && !fromPayload) {
        fileList_.clear();
        bool complete = false;
        // 0 comes back only for a path shorter than two characters. A source folder that is
        // missing or unreadable shows as an incomplete listing and gives -15.
        if (ListFileTree(sourceFolder_, fileList_, nullptr, &complete) == 0) {
            return -14;
        }
        if (!complete) {
            return -15;
        }
        CopyProgress progress;
        // The copy polls the same flag that Cancel() clears, so a long copy can stop between two
        // files; that comes back as CopyCancelled and not as a failure.
        progress.running = &running_;
        progress.listener = listener_;
        const int copied = CopyFileTree(sourceFolder_, installFolder_, fileList_, progress);
        if (copied == CopyCancelled) {
            return -10;
        }
        if (copied != 0) {
            return -15;
        }
    }
    Notify(false, L"6", L"0");
    if (payload) {
        const int32_t verified = VerifyFiles(payload);
        if (verified != 0) {
            return verified;
        }
    }
    Notify(false, L"7", L"0");
    // Registration has its own code because the files are whole at this point. RunInstall may
    // accept it for a reinstall of the same version.
    return RegisterComponents(installFolder_) == 0 ? 0 : RegistrationShortfall;
}

// Gathers the names the package brings, relative to the install folder: from the archive's file
// list, or from the source folder's tree. Without a payload object the list stays empty, and no
// file counts as the package's.
OwnedPaths MyInstaller::PackageNames(IBinFile* payload) {
    OwnedPaths names(installFolder_);
    const bool fromPayload = payload && payload->GetPath() && *payload->GetPath();
    if (fromPayload) {
        OwnedRef<IMarkup> list(payload->GetFileList());
        if (list && list->FindElement(nullptr)) {
            while (list->FindChildElement(nullptr)) {
                names.AddFile(TakeText(list->GetChildText()));
            }
        }
    } else if (payload) {
        FileList source;
        ListFileTree(sourceFolder_, source);
        // Entry 0 is the source folder itself and has no relative name.
        for (size_t i = 1; i < source.size(); ++i) {
            const std::wstring path = WidePath(source[i]);
            // An entry no longer than the root and its separator has no name left after the cut.
            // With "C:\src" the entry "C:\src\bin\a.dll" loses 7 characters and gives "bin\a.dll".
            if (path.size() <= sourceFolder_.size() + 1) {
                continue;
            }
            const std::wstring relative = path.substr(sourceFolder_.size() + 1);
            // The listing holds bare paths, so the file system is asked which of them are folders.
            if (IsFolder(path)) {
                names.AddFolder(relative);
            } else {
                names.AddFile(relative);
            }
        }
    }
    return names;
}

FileList MyInstaller::NamedByPackage(const FileList& old, IBinFile*) {
    // A name owned as a file does not own a folder of that name, nor the other way round.
    FileList named;
    for (const std::string& entry : old) {
        const std::wstring path = WidePath(entry);
        if (IsFolder(path) ? packageFiles_.OwnsFolder(path) : packageFiles_.OwnsFile(path)) {
            // Keeps the listing's order, so DeleteListedFiles still reaches contents before their
            // folder. An owned folder that holds a file of someone else is not empty, and its
            // removal simply fails.
            named.push_back(entry);
        }
    }
    return named;
}

// Completes the install folder from marked backups that an interrupted run left, then deletes
// them. Only what is missing is copied; a file that is there stays, whatever its version. False on
// the first backup that cannot be taken back whole or deleted, which stops the install.
bool MyInstaller::TakeBackLeftoverBackups(IInstallContext* context) {
    for (const std::wstring& backup : PresentNames(BackupFolderNames(TextOf(context->GetBackupDir(package_))))) {
        if (IsProtected(backup) || FoldersNest(installFolder_, backup)) {
            continue;
        }
        if (!HasBackupMark(backup, FsGetFileAttributesW)) {
            // A stop between the making of a backup folder and its mark, or between the deletion
            // of the mark and of the folder, leaves it empty: an empty folder holds nothing of
            // anyone's and goes (never a link, which leads elsewhere).
            const DWORD attributes = FsGetFileAttributesW(backup.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                // Needs no test for content, because RemoveDirectoryW fails on a folder that is
                // not empty.
                FsRemoveDirectoryW(backup.c_str());
            }
            continue;
        }
        FileList list;
        bool complete = false;
        ListFileTree(backup, list, nullptr, &complete);
        // A stop between a restore's deletion and its copy leaves no install folder at all.
        bool whole = complete && (IsFolder(installFolder_) || CreateFolders(installFolder_.c_str()) == 0);
        // Starts behind the backup folder's own entry and ends with the first entry that cannot be
        // put back.
        for (size_t i = 1; whole && i < list.size(); ++i) {
            const std::wstring entry = WidePath(list[i]);
            if (entry.size() <= backup.size()) {
                whole = false;
                continue;
            }
            if (IsMarkEntry(list[i], backup)) {
                continue;
            }
            // Puts the install folder in place of the backup folder: "D:\b\App_\bin\x.dll" becomes
            // "C:\app\bin\x.dll". The copy below is told to fail on an existing file, so one that
            // appears after the test is not overwritten.
            const std::wstring target = installFolder_ + entry.substr(backup.size());
            if (IsFolder(entry)) {
                // A failed creation does not count when the folder is there all the same.
                if (CreateFolders(target.c_str()) != 0 && !IsFolder(target)) {
                    whole = false;
                }
            } else if (!IsFile(target) && !IsFolder(target) && CopyOneFile(entry, target, true) != 0) {
                whole = false;
            }
        }
        // The backup goes only after every entry is back in place. Otherwise it stays marked, and
        // a later run tries again.
        if (!whole || !DeleteMarkedFolder(backup)) {
            return false;
        }
    }
    return true;
}

// Chooses in a fixed order: the folder set for this run, else the first existing name that carries
// the mark, else, for a new backup only, the first free name. Empty when none fits, which the
// callers refuse.
std::wstring MyInstaller::BackupFolderOf(IInstallContext* context, bool forNew) {
    if (!backupFolder_.empty()) {
        return backupFolder_;
    }
    if (!context) {
        return {};
    }
    const std::vector<std::wstring> names = BackupFolderNames(TextOf(context->GetBackupDir(package_)));
    const std::vector<std::wstring> present = PresentNames(names);
    for (const std::wstring& name : present) {
        if (HasBackupMark(name, FsGetFileAttributesW)) {
            return name;
        }
    }
    if (!forNew) {
        return {};
    }
    for (const std::wstring& name : names) {
        // A folder that exists without the mark belongs to someone else and is passed over. The
        // name has to be missing from the search and from a direct look as well.
        if (std::find(present.begin(), present.end(), name) == present.end() && !Exists(name)) {
            return name;
        }
    }
    return {};
}

// Compares each file the payload lists with its digest in the install folder. 0 when all agree or
// there is no list to compare with, -2 on the first difference.
int32_t MyInstaller::VerifyFiles(IBinFile* payload) {
    OwnedRef<IMarkup> list(payload->GetFileList());
    if (!list || !list->FindElement(nullptr)) {
        return 0;
    }
    // A cancel also ends the loop with 0; RunInstall asks IsRunning() again before it commits, so
    // that 0 does not pass for an install.
    while (IsRunning() && list->FindChildElement(nullptr)) {
        const std::wstring name = TakeText(list->GetChildText());
        const std::string expected = NarrowPath(TakeText(list->GetChildAttribute(L"md5")));
        const std::wstring path = installFolder_ + L"\\" + name;
        // Room for the 32 hexadecimal digits of an MD5 and the NUL. It starts empty, and an empty
        // text afterwards means that nothing was digested.
        char digest[33] = "";
        Md5HexOfFile(NarrowPath(path).c_str(), digest);
        if (digest[0] == '\0') {
            // Nothing digested: right only for an existing empty file listed without content.
            if (IsEmptyFile(path) != 1 ||
                !(expected.empty() || _stricmp(expected.c_str(), "D41D8CD98F00B204E9800998ECF8427E") == 0)) {
                return -2;
            }
            continue;
        }
        // The list may write its hexadecimal digits in either letter case.
        if (_stricmp(digest, expected.c_str()) != 0) {
            return -2;
        }
    }
    return 0;
}

// Registers the lines of the folder's reg.ini, or without one every listed path that passes the
// filter. 0 also covers a folder with nothing to register; 1 means a reg.ini that could not be
// read or not fully registered.
int32_t MyInstaller::RegisterComponents(const std::wstring& folder) {
    if (folder.empty()) {
        return -1;
    }
    FileList candidates;
    FileList regIni;
    const bool withRegIni = FindRegIni(folder, regIni) == 1;
    int used = 0;
    if (withRegIni) {
        const std::wstring regIniPath = WidePath(regIni.front());
        TextLineReader reader(regIniPath);
        if (!reader.IsOpen()) {
            return 1;
        }
        const std::string regIniFolder = NarrowPath(regIniPath.substr(0, FolderPartOf(regIniPath)));
        std::string line;
        while (reader.ReadTextLine(line)) {
            // Skips joined lines of 512 characters or more with the separator counted: with a
            // folder of 20 characters a line of 490 gives 511 and is taken, one of 491 gives 512
            // and is not.
            if (line.size() + regIniFolder.size() + 1 >= 512) {
                continue;
            }
            const std::string candidate = regIniFolder + "\\" + line;
            RegIniLine fields;
            // A line that names a file which is not there is passed over before it is counted, so
            // it does not make the registration fall short.
            if (!ParseRegIniLine(candidate, fields) || !IsFile(WidePath(fields.file))) {
                continue;
            }
            candidates.push_back(candidate);
            ++used;
        }
        // A list read only in part is not used: nothing has been registered so far, and the caller
        // learns of the failure.
        if (reader.Failed()) {
            return 1;
        }
    } else {
        used = ListFileTree(folder, candidates);
    }
    if (used > 0) {
        const int registered = RegisterList(candidates);
        // Each counted reg.ini line has to register. Without a reg.ini the whole tree was offered,
        // where ordinary files and libraries without the entry are expected, so the number is not
        // held against it.
        if (withRegIni && registered != used) {
            return 1;
        }
    }
    return 0;
}

// Copies the install folder into a marked backup folder. False for a missing folder as well, which
// is the usual case of a first install; RunInstall reports it and goes on, since no installed
// version is at stake.
bool MyInstaller::Backup(IInstallContext* context) noexcept {
    Notify(true, L"2", L"");
    if (!context) {
        return false;
    }
    const std::wstring backup = BackupFolderOf(context, true);
    std::wstring install = installFolder_;
    // installFolder_ is empty when no run has set it, and then the context's folder is used.
    if (install.empty()) {
        install = TextOf(context->GetInstallDir(package_));
        DropTrailingSeparator(install);
    }
    // A name shorter than two characters also covers the empty result of BackupFolderOf, when no
    // name was free.
    if (backup.size() < 2 || install.size() < 2 || FoldersNest(install, backup)) {
        return false;
    }
    try {
        FileList list;
        bool complete = false;
        // A backup made from an incomplete listing would lack files, and a restore from it would
        // lose them, so it is refused before anything is written.
        if (ListFileTree(install, list, nullptr, &complete) == 0 || !complete) {
            return false;
        }
        // Marked before the first file goes in: a folder of this name without the mark is never
        // taken for a backup.
        if (!MarkBackupFolder(backup, install)) {
            return false;
        }
        CopyProgress progress;
        // A cancel stops this copy. CopyCancelled is not 0, so a half-made backup never counts as
        // one.
        progress.running = &running_;
        progress.listener = listener_;
        return CopyFileTree(install, backup, list, progress) == 0;
    } catch (...) {
        return false;
    }
}

// Empties the install folder and fills it again from the backup. False as soon as anything could
// not be deleted or put back, and RunInstall then keeps the backup.
bool MyInstaller::Restore(IInstallContext* context) noexcept {
    if (!context) {
        return false;
    }
    const std::wstring backup = BackupFolderOf(context, false);
    if (backup.empty() || installFolder_.empty()) {
        return false;
    }
    // Nothing is deleted unless there is something to put back, and never a protected folder.
    if (!IsFolder(backup) || IsProtected(installFolder_) ||
        FoldersNest(installFolder_, backup)) {
        return false;
    }
    try {
        bool whole = true;
        FileList list;
        bool complete = false;
        if (ListFileTree(installFolder_, list, nullptr, &complete) > 0) {
            // The deletion stands first in the &&, so it runs even when the listing was
            // incomplete; either shortcoming makes the restore less than whole.
            whole = DeleteListedFiles(list) == 0 && complete;
        }
        list.clear();
        if (ListFileTree(backup, list, nullptr, &complete) == 0 || !complete) {
            return false;
        }
        // Keeps the mark out of the install folder, which would otherwise look like a backup
        // itself.
        list = WithoutMark(std::move(list), backup);
        // A restore is not stopped by a cancel: it is what makes a cancel safe.
        CopyProgress progress;
        progress.listener = listener_;
        progress.keepGoing = true;
        // The first entry is the backup folder itself and maps to the install folder, so the
        // folder just deleted is created again before its files arrive.
        if (CopyFileTree(backup, installFolder_, list, progress) != 0) {
            whole = false;
        }
        // The result is passed over: what is returned tells whether the files are back, not
        // whether their components registered.
        RegisterComponents(installFolder_);
        return whole;
    } catch (...) {
        return false;
    }
}

void MyInstaller::DeleteBackup(IInstallContext* context) noexcept {
    if (!context) {
        return;
    }
    try {
        // Only a folder carrying the installer's mark is deleted.
        const std::wstring backup = BackupFolderOf(context, false);
        if (backup.size() < 2 || IsProtected(backup)) {
            return;
        }
        // A folder that cannot be emptied keeps its mark, and TakeBackLeftoverBackups deals with
        // it in the next install.
        DeleteMarkedFolder(backup);
    } catch (...) {
    }
}

int MakeWorkFolder(std::wstring& folder, const wchar_t* packageName) {
    wchar_t temporary[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
    // GetTempPathW returns 0 on failure and the size it needs when the buffer is too small; in
    // both cases the buffer holds no path to use.
    if (length == 0 || length > MAX_PATH) {
        const int code = NegatedLastError();
        return code != 0 ? code : -1;
    }
    const std::wstring name = TextOf(packageName);
    const size_t slash = name.find(L'\\');
    // A package name with a backslash is used from its first one on: "vendor\tool" gives "\tool"
    // below the temporary folder. A name without one is used whole.
    folder = std::wstring(temporary) + (slash == std::wstring::npos ? name : name.substr(slash));
    CreateFolders(folder.c_str());
    return 0;
}

IPkgObject* CreateMyInstaller() noexcept {
    // Null when memory runs out, as the allocation does not throw.
    return new (std::nothrow) MyInstaller();
}
