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
    const wchar_t* installDir = package_->GetInstallDir();
    if (!installDir) {
        return -3;
    }
    // The record is dropped below, and the descriptor's texts with it: the folder is kept here.
    const std::wstring folder = installDir;
    if (IsRefusedSpecialFolder(folder)) {
        return -4;
    }
    if (folder.size() <= 3) {
        return -5;
    }
    // Beyond the special folders above, no folder that holds the system's or a user's folders.
    if (IsProtectedFolder(std::wstring_view(folder))) {
        return -4;
    }

    // The files the install put there; a record made before it listed them owns the whole tree.
    OwnedPaths owned(folder);
    const bool listed = ReadInstalledFiles(package_, owned);

    std::vector<std::wstring> subPackages;
    CollectSubPackages(subPackages);
    for (const std::wstring& name : subPackages) {
        IPkgInfo* sub = factory->OpenPkg(name.c_str(), true);
        if (!sub) {
            continue;
        }
        int32_t result = -2;
        if (Uninstaller* child = new (std::nothrow) Uninstaller()) {
            child->Init(manager_, sub, nullptr);
            child->SetListener(listener_);
            result = child->Uninstall();
            DropRef(child);
        }
        DropRef(sub);
        if (result != 0) {
            return result;
        }
    }

    if (KeptForOtherProduct(factory)) {
        return 0;
    }
    if (!manager_->Commit(package_, nullptr)) {
        return -6;
    }
    UnregisterComponents(folder, listed ? &owned : nullptr);
    RemovePackageShortcuts(folder);
    DeleteUninstallKeys(package_);
    FileList list;
    if (ListFileTree(folder, list) == 0) {
        return 0;
    }
    if (listed) {
        const FileList ownedList = OwnedEntries(list, owned, factory, folder);
        DebugTrace(L"uninstall keeps %d entries the package did not install",
                   static_cast<int>(list.size() - 1 - ownedList.size()));
        list = ownedList;
    }
    StopFileProcesses(list);
    DeleteListedFilesLogged(list);
    FsRemoveDirectoryW(folder.c_str());
    return 0;
}

FileList Uninstaller::OwnedEntries(const FileList& list, const OwnedPaths& owned, IPkgFactory* factory,
                                   const std::wstring& folder) {
    const std::wstring manageName = ManageFileName(factory);
    FileList chosen;
    // The manage file and the copies its stopped saves left are the product's own.
    for (size_t i = 1; i < list.size(); ++i) {
        const std::wstring path = WidePath(list[i]);
        // A folder is the package's when it holds a listed file; it goes only once empty.
        const bool atRoot = FolderPartOf(path) == folder.size();
        const bool mine = IsFolder(path) ? owned.OwnsFolder(path)
                                         : owned.OwnsFile(path) ||
                                               (atRoot && (IsSaveLeftoverName(path, manageName) ||
                                                           EqualsIgnoringCase(path, folder + L"\\" + manageName)));
        if (mine) {
            chosen.push_back(list[i]);
        }
    }
    return chosen;
}

bool Uninstaller::KeptForOtherProduct(IPkgFactory* factory) {
    const std::wstring product = factory->GetProduct() ? factory->GetProduct() : L"";
    const wchar_t* products = package_->GetProducts();
    std::wstring other;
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
            other = name;
            break;
        }
    }
    if (other.empty()) {
        return false;
    }
    IPkgInfo* record = factory->OpenPkg(package_->GetName(), true);
    if (!record) {
        return true;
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
        manager_->Commit(record, TakeText(document->GetMarkup()).c_str());
    }
    DropRef(record);
    return true;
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
    for (auto entry = list.rbegin(); entry != list.rend(); ++entry) {
        const std::wstring path = WidePath(*entry);
        const bool folder = IsFolder(path);
        DebugTrace(folder ? L"before remove dir:%.299s" : L"before delete file:%.299s", path.c_str());
        if (!(folder ? FsRemoveDirectoryW(path.c_str()) : FsDeleteFileW(path.c_str()))) {
            const DWORD error = GetLastError();
            DebugTrace(L"delete file failed:%.260s, err:%d", path.c_str(), static_cast<int>(error));
        }
    }
}

IPkgObject* CreateUninstaller() noexcept {
    return new (std::nothrow) Uninstaller();
}
