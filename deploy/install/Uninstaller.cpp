#include "Uninstaller.h"

#include "DebugTrace.h"
#include "FileSystemSeam.h"
#include "IMarkup.h"
#include "IMsgBus.h"
#include "ListenerHold.h"
#include "IPkgFactory.h"
#include "IPkgInfo.h"
#include "IPkgManager.h"
#include "InstalledFiles.h"
#include "MarkupText.h"
#include "OwnedPaths.h"
#include "PkgFactoryModule.h"
#include "OwnedRef.h"
#include "PkgShortcut.h"
#include "ProcessHelper.h"
#include "ProtectedFolder.h"
#include "TextCase.h"
#include "UninstallEntries.h"
#include "UniqueHandle.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <new>
#include <set>

namespace {

bool SetDebugPrivilege(HANDLE token, bool enable) {
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    if (!LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &privileges.Privileges[0].Luid)) {
        return false;
    }
    SetLastError(ERROR_SUCCESS);
    AdjustTokenPrivileges(token, FALSE, &privileges, sizeof privileges, nullptr, nullptr);
    // ERROR_NOT_ALL_ASSIGNED: the account does not hold the privilege.
    return GetLastError() == ERROR_SUCCESS;
}

// Enables the debug privilege and disables it again: only an account that holds it (an
// administrator's) may uninstall.
bool ProbeDebugPrivilege() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw)) {
        return false;
    }
    UniqueHandle token(raw);
    if (!SetDebugPrivilege(token.Get(), true)) {
        return false;
    }
    SetDebugPrivilege(token.Get(), false);
    return true;
}

std::atomic<Uninstaller::PrivilegeProbe> privilegeProbe{&ProbeDebugPrivilege};

// The folders an uninstall refuses by their exact name.
const int refusedFolders[] = {CSIDL_DESKTOP,         CSIDL_PROGRAMS,
                              CSIDL_STARTUP,         CSIDL_DESKTOPDIRECTORY,
                              CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY,
                              CSIDL_APPDATA};

bool IsRefusedSpecialFolder(const std::wstring& folder) {
    for (const int csidl : refusedFolders) {
        wchar_t path[MAX_PATH] = {};
        if (SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE) && path[0] &&
            EqualsIgnoringCase(path, folder.c_str())) {
            return true;
        }
    }
    return false;
}

// The name of the factory's manage file: the file of the product's own saves, kept in the
// product's folder.
std::wstring ManageFileName(IPkgFactory* factory) {
    auto* module = dynamic_cast<PkgFactoryModule*>(factory);
    const std::wstring path = module ? module->ManageFile() : std::wstring();
    const size_t slash = path.find_last_of(L"\\/");
    if (path.empty()) {
        return L"DefaultPkg.xml";
    }
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// True when a delete of the file can succeed now: its delete opens it so, and fails exactly when
// another program holds it without allowing that (a file gone meanwhile needs no delete).
bool CanDeleteFile(const std::wstring& path) {
    UniqueHandle file(FsCreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT));
    if (file) {
        return true;
    }
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// True when everything in the folder is set to go at the next restart (its paths in later).
bool HoldsOnly(const std::wstring& folder, const std::set<std::wstring>& later) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FsFindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool only = true;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L".." && later.count(FoldCase(folder + L"\\" + name)) == 0) {
            only = false;
        }
    } while (only && FsFindNextFileW(search, &found));
    FindClose(search);
    return only;
}

}  // namespace

Uninstaller::~Uninstaller() {
    Uninit();
    SetListener(nullptr);
}

bool Uninstaller::Init(IPkgManager* manager, IPkgInfo* package, const wchar_t*) noexcept {
    manager_ = manager;
    package_ = package;
    return true;
}

void Uninstaller::Uninit() noexcept {
    manager_ = nullptr;
    package_ = nullptr;
}

int32_t Uninstaller::SetListener(IMsgBus* listener) noexcept {
    return HoldListener(listener_, listener, 1);
}

int32_t Uninstaller::Cancel() noexcept {
    running_ = 0;
    return 1;
}

void Uninstaller::SetPrivilegeProbe(PrivilegeProbe probe) noexcept {
    privilegeProbe = probe ? probe : &ProbeDebugPrivilege;
}

int32_t Uninstaller::Uninstall() noexcept {
    running_ = 1;
    try {
        return RunUninstall();
    } catch (...) {
        return -2;
    }
}

int32_t Uninstaller::RunUninstall() {
    if (!package_ || !manager_) {
        return -2;
    }
    IPkgFactory* factory = manager_->GetFactory();
    if (!factory) {
        return -2;
    }
    TakeRef(factory);
    struct FactoryHold {
        IPkgFactory* factory;
        ~FactoryHold() { DropRef(factory); }
    } hold{factory};

    if (!privilegeProbe.load()()) {
        return -1;
    }
    struct PlanHold {
        Uninstaller& uninstaller;
        ~PlanHold() { uninstaller.ClearPlan(); }
    } plan{*this};
    const int32_t refused = Prepare(factory);
    if (refused != 0) {
        return refused;
    }
    // The product's own programs are no reason to refuse: they go first. What else holds a file
    // refuses the uninstall before anything is removed, so the user can close it and run it again.
    EndProcesses();
    std::wstring held;
    if (!AllDeletable(held)) {
        DebugTrace(L"uninstall refused: %.260s is held by another program", held.c_str());
        return FileHeld;
    }
    return Remove();
}

void Uninstaller::ClearPlan() {
    for (SubPackage& sub : subPackages_) {
        sub.uninstaller->ClearPlan();
    }
    subPackages_.clear();
    factory_ = nullptr;
    folder_.clear();
    owned_.SetRoot(L"");
    listed_ = false;
    otherProduct_.clear();
    doomed_.clear();
}

int32_t Uninstaller::Prepare(IPkgFactory* factory) {
    ClearPlan();
    factory_ = factory;
    const wchar_t* installDir = package_->GetInstallDir();
    if (!installDir) {
        return -3;
    }
    folder_ = installDir;
    if (IsRefusedSpecialFolder(folder_)) {
        return -4;
    }
    if (folder_.size() <= 3) {
        return -5;
    }
    // Beyond the special folders above, no folder that holds the system's or a user's folders.
    if (IsProtectedFolder(std::wstring_view(folder_))) {
        return -4;
    }
    // The files the install put there; a record made before it listed them owns the whole tree.
    owned_.SetRoot(folder_);
    listed_ = ReadInstalledFiles(package_, owned_);

    std::vector<std::wstring> names;
    CollectSubPackages(names);
    for (const std::wstring& name : names) {
        CountedRef<IPkgInfo> sub(factory->OpenPkg(name.c_str(), true));
        if (!sub) {
            continue;
        }
        CountedRef<Uninstaller> child(new (std::nothrow) Uninstaller());
        if (!child) {
            return -2;
        }
        child->Init(manager_, sub.Get(), nullptr);
        child->SetListener(listener_);
        subPackages_.push_back({std::move(sub), std::move(child)});
        const int32_t result = subPackages_.back().uninstaller->Prepare(factory);
        if (result != 0) {
            return result;
        }
    }

    otherProduct_ = OtherProduct(factory);
    if (!otherProduct_.empty()) {
        return 0;
    }
    FileList list;
    if (ListFileTree(folder_, list) == 0) {
        return 0;
    }
    if (listed_) {
        // The manage file, and the copies its stopped saves left, are the product's own.
        owned_.AddSavedFile(ManageFileName(factory));
        doomed_ = OwnedEntries(list, owned_);
        DebugTrace(L"uninstall keeps %d entries the package did not install",
                   static_cast<int>(list.size() - doomed_.size()));
    } else {
        doomed_ = std::move(list);
    }
    return 0;
}

void Uninstaller::EndProcesses() {
    for (SubPackage& sub : subPackages_) {
        sub.uninstaller->EndProcesses();
    }
    StopFileProcesses(doomed_);
}

bool Uninstaller::AllDeletable(std::wstring& held) const {
    for (const SubPackage& sub : subPackages_) {
        if (!sub.uninstaller->AllDeletable(held)) {
            return false;
        }
    }
    for (const std::string& entry : doomed_) {
        const std::wstring path = WidePath(entry);
        if (!IsFolder(path) && !CanDeleteFile(path)) {
            held = path;
            return false;
        }
    }
    return true;
}

int32_t Uninstaller::Remove() {
    for (SubPackage& sub : subPackages_) {
        const int32_t result = sub.uninstaller->Remove();
        if (result != 0) {
            return result;
        }
    }
    if (!otherProduct_.empty()) {
        RemoveProductMark(factory_);
        return 0;
    }
    UnregisterComponents(folder_, listed_ ? &owned_ : nullptr);
    RemovePackageShortcuts(folder_);
    DeleteListedFilesLogged(doomed_);
    DeleteUninstallKeys(package_);
    const wchar_t* name = package_->GetName();
    DebugTrace(L"uninstall drops the record of %.260s", name ? name : L"");
    return manager_->Commit(package_, nullptr) ? 0 : RecordNotDropped;
}

FileList Uninstaller::OwnedEntries(const FileList& list, const OwnedPaths& owned) {
    FileList chosen;
    if (list.empty()) {
        return chosen;
    }
    chosen.push_back(list[0]);
    for (size_t i = 1; i < list.size(); ++i) {
        const std::wstring path = WidePath(list[i]);
        // A folder is the package's when it holds a listed file; it goes only once empty.
        if (IsFolder(path) ? owned.OwnsFolder(path) : owned.OwnsFile(path)) {
            chosen.push_back(list[i]);
        }
    }
    return chosen;
}

std::wstring Uninstaller::OtherProduct(IPkgFactory* factory) const {
    const std::wstring product = factory->GetProduct() ? factory->GetProduct() : L"";
    const wchar_t* products = package_->GetProducts();
    for (const wchar_t* at = products ? products : L""; *at;) {
        if (*at != L'(') {
            ++at;
            continue;
        }
        const wchar_t* end = at + 1;
        while (*end && *end != L')') {
            ++end;
        }
        const std::wstring name(at + 1, std::min<size_t>(end - at - 1, 255));
        at = *end ? end + 1 : end;
        if (!name.empty() && !EqualsIgnoringCase(name, product)) {
            return name;
        }
    }
    return std::wstring();
}

void Uninstaller::RemoveProductMark(IPkgFactory* factory) {
    const std::wstring product = factory->GetProduct() ? factory->GetProduct() : L"";
    CountedRef<IPkgInfo> record(factory->OpenPkg(package_->GetName(), true));
    if (!record) {
        return;
    }
    OwnedRef<IMarkup> document(record->GetMarkup());
    if (document && document->FindElement(nullptr) && document->FindChildElement(L"install") &&
        document->EnterElement() && document->FindChildElement(L"prds") && document->EnterElement()) {
        while (document->FindChildElement(L"item")) {
            if (EqualsIgnoringCase(TakeText(document->GetChildAttribute(L"name")), product)) {
                document->RemoveChildElement();
                break;
            }
        }
        document->LeaveElement();
        manager_->Commit(record.Get(), TakeText(document->GetMarkup()).c_str());
    }
}

int Uninstaller::CollectSubPackages(std::vector<std::wstring>& list) {
    OwnedRef<IMarkup> document(package_->GetMarkup());
    if (!document) {
        return 0;
    }
    const wchar_t* text = document->GetDocumentText();
    DebugTrace(L"%s", text ? text : L"");
    const std::wstring name = package_->GetName() ? package_->GetName() : L"";
    if (document->FindElement(nullptr) && document->FindChildElement(L"pkglist") &&
        document->EnterElement()) {
        while (document->FindChildElement(L"pkg")) {
            list.push_back(name + L"/" + TakeText(document->GetChildAttribute(L"name")));
        }
    }
    return static_cast<int>(list.size());
}

void Uninstaller::UnregisterComponents(const std::wstring& folder, const OwnedPaths* owned) {
    FileList regInis;
    ListFileTree(folder, regInis, L"reg.ini");
    const auto notOwned = [owned](const std::string& entry) {
        return owned && !owned->OwnsFile(WidePath(entry));
    };
    regInis.erase(std::remove_if(regInis.begin(), regInis.end(), notOwned), regInis.end());
    FileList candidates;
    if (!regInis.empty()) {
        for (const std::string& regIni : regInis) {
            const std::wstring path = WidePath(regIni);
            TextLineReader reader(path);
            if (!reader.IsOpen()) {
                continue;
            }
            const std::wstring regIniFolder = path.substr(0, FolderPartOf(path));
            std::wstring line;
            while (ReadTextLineWide(reader, line)) {
                const std::wstring joined = regIniFolder + L"\\" + line;
                if (joined.size() < 260) {
                    candidates.push_back(NarrowPath(joined));
                }
            }
        }
    } else {
        ListFileTree(folder, candidates);
        candidates.erase(std::remove_if(candidates.begin(), candidates.end(), notOwned), candidates.end());
    }
    if (!candidates.empty()) {
        UnregisterList(candidates);
    }
}

void Uninstaller::UnregisterList(const FileList& list) {
    for (const std::string& entry : list) {
        if (PassesRegistrationFilter(entry)) {
            UnregisterFile(entry);
        }
    }
}

int Uninstaller::RemovePackageShortcuts(const std::wstring& folder) {
    OwnedRef<IMarkup> document(package_->GetMarkup());
    if (!document || !document->IsWellFormed() || !document->FindElement(L"pkg") ||
        !document->EnterElement()) {
        return -1;
    }
    const wchar_t* text = document->GetDocumentText();
    DebugTrace(L"%s", text ? text : L"");
    int count = 0;
    while (document->FindElement(L"shortcut")) {
        if (document->EnterElement()) {
            count += RemoveShortcutGroups(*document.Get(), folder);
            document->LeaveElement();
        }
    }
    return count;
}

bool ReadTextLineWide(TextLineReader& reader, std::wstring& line) {
    std::string bytes;
    if (!reader.ReadTextLine(bytes)) {
        return false;
    }
    line = WidePath(bytes);
    return true;
}

void DeleteListedFilesLogged(const FileList& list) {
    // Lower-case paths set to go at the next restart.
    std::set<std::wstring> later;
    for (auto entry = list.rbegin(); entry != list.rend(); ++entry) {
        const std::wstring path = WidePath(*entry);
        const DWORD attributes = FsGetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            continue;  // gone already: a sub-package's, or removed by an earlier run
        }
        const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        DebugTrace(folder ? L"before remove dir:%.299s" : L"before delete file:%.299s", path.c_str());
        if (!folder && (attributes & FILE_ATTRIBUTE_READONLY)) {
            FsSetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
        }
        if (folder ? FsRemoveDirectoryW(path.c_str()) : FsDeleteFileW(path.c_str())) {
            continue;
        }
        const DWORD error = GetLastError();
        DebugTrace(L"delete file failed:%.260s, err:%d", path.c_str(), static_cast<int>(error));
        if ((!folder || HoldsOnly(path, later)) && MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
            later.insert(FoldCase(path));
        }
    }
}

IPkgObject* CreateUninstaller() noexcept {
    return new (std::nothrow) Uninstaller();
}
