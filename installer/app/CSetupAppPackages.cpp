// The package loop: each package's target, the checks of every package folder before anything
// changes, what the payloads own, and one package's install through Deploy.
#include "CSetupApp.h"
#include "CSetupAppSteps.h"

#include "AnsiText.h"
#include "CInstallContext.h"
#include "CountedRef.h"
#include "FileHelpers.h"
#include "IBinFile.h"
#include "IModContainer.h"
#include "InstalledFiles.h"
#include "IPkgFactory.h"
#include "IPkgInstaller.h"
#include "IPkgPreChecker.h"
#include "OwnedRef.h"
#include "PackagePaths.h"
#include "ProtectedFolder.h"
#include "RegImport.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace install_steps;

namespace {

std::wstring LowerCase(std::wstring text) {
    if (!text.empty()) {
        CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    }
    return text;
}

std::string Narrow(const wchar_t* text) {
    return text ? AnsiFromWide(text) : std::string();
}

}  // namespace

int CSetupApp::InstallAllPackages(HWND page) {
    IPkgInfo** packages = m_deploy.Packages();
    int count = 0;
    for (int32_t i = 0; packages && i < m_deploy.PackageCount(); ++i) {
        const int result = InstallPackage(m_deploy.PackageList(), packages[i], page, SetupFolder());
        if (result < 0) {
            return result;
        }
        ++count;
    }
    return count;
}

int CSetupApp::AttachBinFile(IPkgManager* list, IPkgInfo* package, const std::string& setupFolder) {
    if (!list) {
        return -1;
    }
    auto* binFile = static_cast<IBinFile*>(list->GetObject(L"BinFile", package));
    if (!binFile) {
        return -2;
    }
    OwnedRef<IMarkup> xml(package->GetMarkup());
    std::string path;
    if (xml) {
        xml->RewindAll();
        if (xml->FindElement(L"pkg") && xml->EnterElement() && xml->FindElement(L"pfile") &&
            xml->EnterElement() && xml->FindElement(L"binfile")) {
            path = TakeAnsi(xml->GetText());
        }
    }
    if (!path.empty() && IsFile(path) && binFile->Open(WideFromAnsi(path).c_str()) >= 0) {
        return 1;
    }
    const std::string relative = setupFolder + "\\" + path;
    if (IsFile(relative) && binFile->Open(WideFromAnsi(relative).c_str()) >= 0) {
        return 2;
    }
    return -1;
}

bool CSetupApp::ListCopiedFiles(IPkgManager* list, IPkgInfo* package, const std::vector<std::string>& copied) {
    IPkgFactory* factory = list ? list->GetFactory() : nullptr;
    IModContainer* container = factory ? factory->GetContainer() : nullptr;
    if (!container || copied.empty()) {
        return copied.empty();
    }
    const CountedRef<IPkgInfo> record(factory->OpenPkg(package->GetName(), true));
    const wchar_t* folder = record ? record->GetInstallDir() : nullptr;
    if (!folder) {
        return false;
    }
    OwnedPaths files(folder);
    if (!ReadInstalledFiles(record.Get(), files)) {
        return true;
    }
    for (const std::string& path : copied) {
        files.AddFile(WideFromAnsi(path));
    }
    OwnedRef<IMarkup> markup(record->GetMarkup());
    if (!markup || !markup->FindElement(L"pkg") || !markup->FindChildElement(L"install")) {
        return false;
    }
    OwnedRef<IMarkupString> installText(markup->GetChildMarkup());
    const wchar_t* text = installText ? installText->GetString() : nullptr;
    OwnedRef<IMarkup> install(container->CreateDocument());
    if (!text || !install || !install->SetDocumentText(text) || !install->FindElement(L"install") ||
        !install->EnterElement() || !WriteInstalledFiles(*install.Get(), files.Files())) {
        return false;
    }
    const wchar_t* updated = install->GetDocumentText();
    return updated && list->Commit(package, updated);
}

bool CSetupApp::PackageApplies(IPkgInfo* package) const {
    const wchar_t* keywords = package ? package->GetKeywords() : nullptr;
    if (!keywords || !EqualNoCase(keywords, L"(ViewPack)")) {
        return package != nullptr;
    }
    OwnedRef<IMarkup> xml(package->GetMarkup());
    if (xml && xml->FindElement(L"pkg") && xml->EnterElement() && xml->FindElement(L"language") &&
        xml->EnterElement() && xml->FindElement(L"code")) {
        return EqualAnsiNoCase(TakeAnsi(xml->GetText()), m_strLangCode);
    }
    return true;
}

int CSetupApp::PackageTarget(IPkgFactory* factory, IPkgInfo* package, std::string* target) const {
    const std::string name = Narrow(package->GetName());
    if (factory && EqualAnsiNoCase(name, Narrow(factory->GetProduct()))) {
        *target = m_strTargetDir;
        return 0;
    }
    std::string base;
    std::string rest;
    const int kind = CDeploySession::ResolveSpecialFolder(Narrow(package->GetDefInstDir()), base, rest);
    IPkgInfo* parent = package->GetParent();
    if (kind == 1) {
        base = m_strTargetDir;
        if (parent && factory) {
            const CountedRef<IPkgInfo> record(factory->OpenPkg(parent->GetName(), true));
            const std::string folder = record ? Narrow(record->GetInstallDir()) : std::string();
            if (!folder.empty()) {
                base = folder;
            }
        }
    }
    // "\name" is the folder at the root of the product's drive; a share or device path is refused.
    const bool rooted = kind == 1 && !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
    const std::string drive = m_strTargetDir.size() >= 2 && m_strTargetDir[1] == ':' ? m_strTargetDir.substr(0, 2)
                                                                                  : std::string();
    *target = rest.empty() ? base : rooted ? drive + rest : base + "\\" + rest;
    // A folder relative to its base stays inside it, and a package inside another one never picks
    // a folder of its own: package data that leads elsewhere is refused as a bad folder.
    bool device = false;  // a part such as "aux.txt" names a device, not a folder
    for (size_t start = 0; kind == 1 && start < rest.size();) {
        size_t end = rest.find_first_of("\\/", start);
        end = end == std::string::npos ? rest.size() : end;
        const std::string part = rest.substr(start, end - start);
        device = device || (!part.empty() && part != "." && part != ".." && !IsSinglePathComponent(part));
        start = end + 1;
    }
    const bool leaves = kind == 1 ? device || rest.find(':') != std::string::npos || IsShareOrDevicePath(rest) ||
                                        (drive.empty() && rooted) || !HoldsFolder(base, *target)
                                  : parent != nullptr;
    if (leaves) {
        DebugLine("InstallPackage: the folder of " + name + " leaves its parent's folder: " + *target);
        return PackageFolderRefused;
    }
    return 0;
}

int CSetupApp::CheckPackageFolders() {
    IPkgFactory* factory = m_deploy.Factory();
    IPkgInfo** packages = m_deploy.Packages();
    m_strTooLongFolder.clear();
    for (int32_t i = 0; packages && i < m_deploy.PackageCount(); ++i) {
        if (!packages[i] || !PackageApplies(packages[i])) {
            continue;
        }
        std::string target;
        const int placed = PackageTarget(factory, packages[i], &target);
        if (placed != 0) {
            return placed;
        }
        // Files past the path limit cannot be created: the package would fail half way.
        const std::string tooLong = FolderTooLongForPackage(factory, packages[i], target, SetupFolder());
        if (!tooLong.empty()) {
            DebugLine("CSetupApp: the folder is too long for the files of " + Narrow(packages[i]->GetName()) + ": " +
                      tooLong + "\n");
            m_strTooLongFolder = tooLong;
            return PackageFolderTooLong;
        }
        // The package installer refuses a protected folder only once it is that package's turn;
        // the product's own folder has its check in the routine.
        if (target != m_strTargetDir && IsProtectedFolder(std::string_view(target))) {
            DebugLine("CSetupApp: the folder of a package is protected: " + target + "\n");
            return PackageFolderRefused;
        }
    }
    return 0;
}

OwnedPaths CSetupApp::PayloadPaths(const std::string& root) {
    OwnedPaths owned(WideFromAnsi(root));
    IPkgManager* list = m_deploy.PackageList();
    IPkgFactory* factory = m_deploy.Factory();
    IPkgInfo** packages = m_deploy.Packages();
    const OwnedPaths belowTarget(WideFromAnsi(m_strTargetDir));
    const std::wstring target = LowerCase(NormalFolderPath(WideFromAnsi(m_strTargetDir)));
    for (int32_t i = 0; list && packages && i < m_deploy.PackageCount(); ++i) {
        std::string folder;
        if (!PackageApplies(packages[i]) || PackageTarget(factory, packages[i], &folder) != 0 ||
            AttachBinFile(list, packages[i], SetupFolder()) < 0) {
            continue;
        }
        // The package's folder relative to the target, then the same place below the root.
        const std::wstring wideFolder = WideFromAnsi(folder);
        std::wstring relative;
        if (LowerCase(NormalFolderPath(wideFolder)) != target) {
            relative = belowTarget.Relative(wideFolder);
            if (relative.empty()) {
                continue;
            }
            owned.AddFolder(relative);
        }
        auto* payload = static_cast<IBinFile*>(list->GetObject(L"BinFile", packages[i]));
        OwnedRef<IMarkup> index(payload ? payload->GetFileList() : nullptr);
        if (!index || !index->FindElement(nullptr)) {
            continue;
        }
        while (index->FindChildElement(nullptr)) {
            OwnedRef<IMarkupString> entry(index->GetChildText());
            const wchar_t* name = entry ? entry->GetString() : nullptr;
            const std::wstring normal = name ? NormalRelativePath(name) : std::wstring();
            if (!normal.empty()) {
                owned.AddFile(relative.empty() ? normal : relative + L"\\" + normal);
            }
        }
    }
    return owned;
}

// Without an installed record the target's contents are not known to be the product's: only a
// folder that holds nothing but what the packages' payloads install (and the manage file) is
// cleared before the packages go in.
bool CSetupApp::TargetHoldsOnlyOwnFiles() {
    const std::string& target = m_strTargetDir;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    if (!CollectFileTree(target, &files) || !CollectFolderTree(target, &folders, true)) {
        return false;
    }
    if (files.empty() && folders.empty()) {
        return true;
    }
    OwnedPaths owned = PayloadPaths(target);
    owned.AddFile(L"DefaultPkg.xml");
    const auto refuse = [](const std::string& path) {
        DebugLine("CSetupApp: the target holds what no package installs (" + path +
                  "); the packages go in on top of it\n");
        return false;
    };
    for (const std::string& file : files) {
        if (!owned.OwnsFile(WideFromAnsi(file))) {
            return refuse(file);
        }
    }
    for (const std::string& folder : folders) {
        if (!owned.OwnsFolder(WideFromAnsi(folder))) {
            return refuse(folder);
        }
    }
    return true;
}

int CSetupApp::InstallPackage(IPkgManager* list, IPkgInfo* package, HWND page,
                              const std::string& setupFolder) {
    if (!list || !package) {
        return -12;
    }
    IPkgFactory* factory = list->GetFactory();
    OwnedRef<IMarkup> xml(package->GetMarkup());
    const auto intoPkg = [&xml]() {
        xml->RewindAll();
        return xml->FindElement(L"pkg") && xml->EnterElement();
    };

    // A language-view package of another language is passed over.
    if (!PackageApplies(package)) {
        return 0;
    }

    if (page && xml && intoPkg() && xml->FindElement(L"descript") && xml->EnterElement() &&
        xml->FindElement(L"name") && xml->EnterElement()) {
        std::string name;
        bool found = false;
        while (xml->FindElement(L"lang")) {
            const std::string code = TakeAnsi(xml->GetAttribute(L"code"));
            if (!code.empty() && EqualAnsiNoCase(code, m_strLangCode)) {
                name = TakeAnsi(xml->GetText());
                found = true;
                break;
            }
            if (code.empty() && !found) {
                name = TakeAnsi(xml->GetText());
                found = true;
            }
        }
        if (found) {
            SetStatusText(page, "MSGTIP7", name);
        }
    }

    auto* installer = static_cast<IPkgInstaller*>(list->GetObject(L"MyInstaller", package));
    if (!installer) {
        return -17;
    }

    std::string target;
    const int placed = PackageTarget(factory, package, &target);
    if (placed != 0) {
        return placed;
    }
    if (target.size() >= CInstallContext::FolderCapacity) {
        return -18;
    }

    if (AttachBinFile(list, package, setupFolder) < 0) {
        return -18;
    }

    auto* checker = static_cast<IPkgPreChecker*>(list->GetObject(L"PreChecker", package));
    const bool ok = checker ? checker->Check() : true;
    char line[160];
    std::snprintf(line, sizeof line, ".........IPkgPreChecker,Check pkg,pvPreChecker=%p , ret=%d",
                  static_cast<void*>(checker), ok ? 1 : 0);
    DebugLine(line);
    if (!ok) {
        return -19;
    }

    IModContainer* container = nullptr;
    if (factory) {
        container = factory->GetContainer();
    }
    CountedRef<CInstallContext> context(new CInstallContext(target.c_str(), setupFolder.c_str(), container));
    if (xml && intoPkg() && xml->FindElement(L"PackEnv")) {
        xml->LeaveElement();
        OwnedRef<IMarkupString> markup(xml->GetChildMarkup());
        const wchar_t* text = markup ? markup->GetString() : nullptr;
        context->SetPackEnvDocument(text ? text : L"");
    }
    // A package older than its installed record only joins the newer installation, which keeps
    // its files: the newer version's support libraries and copies stay too.
    const CountedRef<IPkgInfo> installed(factory ? factory->OpenPkg(package->GetName(), true) : nullptr);
    const bool joinsNewer = installed && installed->GetVersion() > package->GetVersion();
    const int32_t result = installer->InstallEx(context.Get());
    if (result != 0) {
        return result;
    }
    Sleep(500);
    if (package->GetParent() || joinsNewer) {
        return 0;
    }

    std::string copyTarget = target;
    if (factory) {
        const CountedRef<IPkgInfo> record(factory->OpenPkg(package->GetName(), false));
        const std::string folder = record ? Narrow(record->GetInstallDir()) : std::string();
        if (!folder.empty()) {
            copyTarget = folder;
        }
    }
    std::vector<std::string> copied;
    if (IsFile(setupFolder + "\\copy.ini")) {
        std::vector<std::string> files;
        ListFilesByListFile(setupFolder, &files, "copy.ini", true);
        for (const std::string& file : files) {
            const std::string to = copyTarget + file.substr(setupFolder.size());
            // A listed folder's files go below folders that may not exist yet.
            for (size_t at = copyTarget.size() + 1; (at = to.find('\\', at)) != std::string::npos; ++at) {
                CreateDirectoryA(to.substr(0, at).c_str(), nullptr);
            }
            if (!CopyFileForced(file, to, false)) {
                DebugLine("InstallPackage: copy failed: " + file);
                break;
            }
            copied.push_back(to);
        }
    } else {
        for (const char* library : {"\\Deploy.dll", "\\Tessel.dll", "\\Kopra.dll", "\\Ravlin.dll"}) {
            if (!CopyFileForced(setupFolder + library, copyTarget + library, false)) {
                ListCopiedFiles(list, package, copied);
                return -20;
            }
            copied.push_back(copyTarget + library);
        }
    }
    // Not listed, the copies would outlive the package's uninstall; the package itself is in.
    if (!ListCopiedFiles(list, package, copied)) {
        DebugLine("InstallPackage: the copies are not in the record of " + Narrow(package->GetName()) + "\n");
    }
    const std::string temp = TempPath();
    if (!temp.empty()) {
        for (const char* tree : {"\\Tolvane\\AutoSetup", "\\Tolvane\\zup_hvclient"}) {
            const std::string folder = temp + tree;
            // Never the tree the installer itself runs from.
            if (HoldsFolder(folder, setupFolder)) {
                continue;
            }
            DeleteFolderTree(folder);
        }
    }
    return 0;
}
