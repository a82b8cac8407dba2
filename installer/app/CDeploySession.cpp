#include "CDeploySession.h"

#include "AnsiText.h"
#include "FileHelpers.h"
#include "IModContainer.h"
#include "IPkgFactory.h"
#include "IPkgInfo.h"
#include "IPkgManager.h"
#include "RefCounted.h"
#include "RegistryHelpers.h"

#include <windows.h>

#include <shlobj.h>

#include <cwchar>

extern "C" __declspec(dllimport) IModContainer* CreateModContainer() noexcept;

const char* const StaleInstallKeys[6][2] = {
    {"SYSTEM\\CurrentControlSet\\Services\\", "PandoPPPoE"},
    {"SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\", "HalvoClient_is1"},
    {"SOFTWARE\\Halvo_Portal_Mini\\Pando_pppoe\\", "SetupInfo"},
    {"SOFTWARE\\Halvo_Portal_Mini\\Pando_pppoe2\\", "systemset"},
    {"SOFTWARE\\Halvo_Portal_Mini\\", "tem"},
    {"SOFTWARE\\Wow6432Node\\", "zup_cpcmpnts"},
};

namespace {

constexpr size_t PathBytes = 260;

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string Narrow(const wchar_t* text) {
    return text ? AnsiFromWide(text) : std::string();
}

// True when the package's dependby list names the other package (any letter case).
bool IsDependedOnBy(IPkgInfo* package, IPkgInfo* other) {
    const wchar_t* name = other->GetName();
    wchar_t** dependBy = nullptr;
    const int32_t dependents = package->GetDependBy(&dependBy);
    for (int32_t d = 0; d < dependents && dependBy && name; ++d) {
        if (dependBy[d] && EqualNoCase(dependBy[d], name)) {
            return true;
        }
    }
    return false;
}

}  // namespace

CDeploySession::~CDeploySession() {
    Close();
}

int CDeploySession::LoadPackages(const std::string& setupFolder) {
    // A second load starts from a closed session, never beside a container still held.
    Close();
    setupFolder_.AssignNarrow(setupFolder.c_str());
    container_ = CreateModContainer();
    if (!container_) {
        return -1;
    }
    const std::string config = setupFolder + "\\deploy.xml";
    OutputDebugStringA(config.c_str());
    if (config.size() >= PathBytes || container_->LoadConfigFile(WideFromAnsi(config).c_str()) < 0) {
        // A package factory does not start while another process holds the install lock: that
        // failure is another setup under way, not a broken setup folder.
        const bool anotherSetup = LockHeldElsewhere();
        Close();
        return anotherSetup ? AnotherSetupRuns : -1;
    }
    factory_ = static_cast<IPkgFactory*>(container_->GetModule(L"deploy.IPkgFactory"));
    if (!factory_) {
        Close();
        return -2;
    }
    list_ = OpenPackageList();
    if (!list_) {
        Close();
        return -3;
    }
    // One setup at a time, taken before anything below changes the machine; held until the
    // session closes or the install routine lets it go.
    if (list_->Lock(0) != 0) {
        Close();
        return AnotherSetupRuns;
    }
    IPkgInfo** packages = nullptr;
    const int32_t count = list_->GetPackages(&packages);
    if (count <= 0 || !packages) {
        Close();
        return -4;
    }
    packages_ = packages;
    count_ = count;
    SortPackages(packages_, count_);

    char stored[256] = "";
    if (ReadSetupInfoValue("SetupPath", stored, sizeof stored)) {
        target_.targetDir = stored;
    }
    if (target_.targetDir.empty() || !IsFolder(target_.targetDir)) {
        ClearStaleKeys();
    }
    // The package installer keeps an installed product in its recorded folder: an update names
    // that folder everywhere, whatever SetupPath says.
    const std::string installed = InstalledFolder();
    if (!installed.empty()) {
        target_.targetDir = installed;
    }
    ResolveTarget();
    return 0;
}

std::string CDeploySession::InstalledFolder() const {
    if (!factory_) {
        return std::string();
    }
    IPkgInfo* record = factory_->OpenPkg(factory_->GetProduct(), true);
    std::string folder = record ? Narrow(record->GetInstallDir()) : std::string();
    DropRef(record);
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) {
        folder.pop_back();
    }
    return folder;
}

bool CDeploySession::LockHeldElsewhere() const {
    // The factory stays registered (not started) after its start failed; a list of its own asks
    // the lock without taking it when another process holds it.
    IPkgFactory* factory = container_ ? static_cast<IPkgFactory*>(container_->GetModule(L"deploy.IPkgFactory"))
                                      : nullptr;
    IPkgManager* list = nullptr;
    const bool held = factory && factory->OpenPkgList(&list, nullptr) == 0 && list && list->Lock(0) == 1;
    // A lock taken here (the other setup ended meanwhile) goes with the list: its end closes the
    // lock event without arming this unstarted factory's portal, as Unlock would.
    DropRef(list);
    DropRef(factory);
    return held;
}

void CDeploySession::ReleaseInstallLock() noexcept {
    if (list_) {
        list_->Unlock();
    }
}

void CDeploySession::ClearStaleKeys() {
    for (const auto& key : StaleInstallKeys) {
        DeleteRegistryKey(key[0], key[1]);
    }
}

void CDeploySession::ResolveTarget() {
    std::string base;
    std::string rest;
    const int kind = ResolveSpecialFolder(Narrow(packages_[0] ? packages_[0]->GetDefInstDir() : nullptr),
                                          base, rest);
    target_.baseDir = base;
    target_.relDir = rest;
    // A stored SetupPath is the target itself: appending the name again would move the target one
    // level deeper at every run.
    if (!target_.targetDir.empty()) {
        return;
    }
    if (kind != 2 && IsShareOrDevicePath(rest)) {
        // Package data never names a share or a device: no target, and the routine refuses to run.
        OutputDebugStringA(("CDeploySession: the product folder " + rest + " is not a local folder\n").c_str());
        return;
    }
    // "\name": the folder at the root of the drive products go to (that of the program files),
    // never a share's name.
    const bool rooted = kind != 2 && !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
    char programFiles[MAX_PATH] = "";
    if (rooted && SHGetSpecialFolderPathA(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE) &&
        programFiles[1] == ':') {
        target_.targetDir = std::string(programFiles, 2) + "\\" + rest.substr(1);
        return;
    }
    target_.targetDir = (kind == 2 ? base : std::string()) + "\\" + (rooted ? rest.substr(1) : rest);
    if (target_.targetDir.size() > 1 && target_.targetDir[0] == '\\' && target_.targetDir[1] != '\\') {
        // "\name": the folder of that name on the current drive, recorded whole.
        char full[MAX_PATH];
        const DWORD length = GetFullPathNameA(target_.targetDir.c_str(), MAX_PATH, full, nullptr);
        if (length > 0 && length < MAX_PATH) {
            target_.targetDir.assign(full, length);
        }
    }
}

bool IsShareOrDevicePath(const std::string& path) {
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    return path.size() >= 2 && separator(path[0]) && separator(path[1]);
}

int CDeploySession::ResolveSpecialFolder(const std::string& text, std::string& base,
                                         std::string& rest) {
    size_t digits = 0;
    if (!text.empty() && text[0] == '$') {
        while (1 + digits < text.size() && text[1 + digits] >= '0' && text[1 + digits] <= '9') {
            ++digits;
        }
    }
    const bool prefixed = digits > 0 && digits <= 31 && 1 + digits < text.size() &&
                          text[1 + digits] == '$';
    const unsigned long folder = prefixed ? std::strtoul(text.substr(1, digits).c_str(), nullptr, 16) : 0;
    if (!prefixed || folder == 0) {
        rest = text;
        return 1;
    }
    const size_t afterDollar = digits + 2;
    rest = afterDollar + 1 <= text.size() ? text.substr(afterDollar + 1) : std::string();
    char path[MAX_PATH] = "";
    if (SHGetSpecialFolderPathA(nullptr, path, static_cast<int>(folder), TRUE) ||
        SHGetSpecialFolderPathA(nullptr, path, CSIDL_PROGRAM_FILES, TRUE)) {
        base = path;
    }
    return 2;
}

void CDeploySession::SortPackages(IPkgInfo** packages, int32_t count) {
    if (!packages) {
        return;
    }
    for (int32_t p = 0; p + 1 < count; ++p) {
        for (int32_t j = p + 1; j < count; ++j) {
            if (!packages[p] || !packages[j]) {
                continue;
            }
            // A dependency wins over the name order both ways: the package at p stays ahead of
            // one that depends on it even when that one's name sorts first.
            bool exchange = IsDependedOnBy(packages[j], packages[p]);
            if (!exchange && !IsDependedOnBy(packages[p], packages[j])) {
                const wchar_t* nameAtP = packages[p]->GetName();
                const wchar_t* nameAtJ = packages[j]->GetName();
                exchange = nameAtJ && nameAtP &&
                           CompareStringOrdinal(nameAtJ, -1, nameAtP, -1, TRUE) == CSTR_LESS_THAN;
            }
            if (exchange) {
                IPkgInfo* moved = packages[p];
                packages[p] = packages[j];
                packages[j] = moved;
            }
        }
    }
}

unsigned CDeploySession::CountViewPacks() const {
    unsigned count = 0;
    for (int32_t i = 0; packages_ && i < count_; ++i) {
        const wchar_t* keywords = packages_[i] ? packages_[i]->GetKeywords() : nullptr;
        if (keywords && std::wcsstr(keywords, L"(ViewPack)")) {
            ++count;
        }
    }
    return count;
}

IPkgManager* CDeploySession::OpenPackageList() {
    if (!factory_) {
        return nullptr;
    }
    const std::wstring path = std::wstring(setupFolder_.GetWide()) + L"\\pkgs.xml";
    if (path.size() >= PathBytes) {
        return nullptr;
    }
    IPkgManager* list = nullptr;
    if (factory_->OpenPkgList(&list, path.c_str()) < 0) {
        return nullptr;
    }
    return list;
}

void CDeploySession::Close() noexcept {
    count_ = 0;
    packages_ = nullptr;
    ReleaseInstallLock();
    if (list_) {
        DropRef(list_);
        list_ = nullptr;
    }
    if (factory_) {
        DropRef(factory_);
        factory_ = nullptr;
    }
    if (container_) {
        IModContainer* container = container_;
        container_ = nullptr;
        try {
            container->Shutdown();
        } catch (...) {
        }
    }
}
