#include "UninstallEntries.h"

#include "DualString.h"
#include "IMarkup.h"
#include "IPkgFactory.h"
#include "IPkgInfo.h"
#include "RefCounted.h"
#include "ScopedHolders.h"
#include "RegistryKey.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr const wchar_t* UninstallRoot = L"SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr size_t MaxValueLength = 260;
constexpr size_t MaxKeyPathLength = 260;

// A key name writes into a key of its own below the Uninstall key: not empty, not a path (an
// empty name would write into the Uninstall key itself, "a\b" into another program's key).
bool IsOwnKeyName(const wchar_t* name) {
    return name && *name && !std::wcschr(name, L'\\');
}

std::wstring ChildAttribute(IMarkup* document, const wchar_t* name) {
    DualString value;
    value.AttachMarkupString(document->GetChildAttribute(name));
    const wchar_t* text = value.GetWide();
    return text ? text : L"";
}

// The folder that fills "%s": the item's package's install folder when that package is installed.
std::wstring FolderFor(IPkgFactory* factory, const std::wstring& pkg, const wchar_t* installFolder) {
    std::wstring folder = installFolder ? installFolder : L"";
    if (pkg.empty() || !factory) {
        return folder;
    }
    IPkgInfo* installed = factory->OpenPkg(pkg.c_str(), true);
    if (!installed) {
        return folder;
    }
    const wchar_t* dir = installed->GetInstallDir();
    if (dir && *dir) {
        folder = dir;
    }
    DropRef(installed);
    return folder;
}

}  // namespace

bool WriteUninstallValue(const wchar_t* valueName, const wchar_t* text, const wchar_t* keyPath) {
    HKEY opened = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    RegistryKey key(opened);
    const wchar_t* data = text ? text : L"";
    const DWORD size = static_cast<DWORD>(std::wcslen(data) * sizeof(wchar_t));
    return RegSetValueExW(key.Get(), valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data), size) ==
           ERROR_SUCCESS;
}

bool WriteUninstallKeys(IPkgInfo* package, IPkgFactory* factory, const wchar_t* installFolder) {
    if (!package) {
        return false;
    }
    ScopedPtr<IMarkup> document(package->GetMarkup());
    if (!document || !document->FindElement(L"pkg") || !document->FindChildElement(L"uninstitem")) {
        return true;
    }
    std::wstring keyName = ChildAttribute(document.Get(), L"name");
    if (keyName.empty()) {
        return false;
    }
    document->StorePosition(L"default_uninstall_item");

    wchar_t code[128];
    std::swprintf(code, 128, L"%d_%d", static_cast<int>(GetSystemDefaultLangID()),
                  static_cast<int>(GetACP()));
    bool matched = false;
    do {
        if (_wcsicmp(ChildAttribute(document.Get(), L"code").c_str(), code) == 0) {
            keyName = ChildAttribute(document.Get(), L"name");
            matched = true;
            break;
        }
    } while (document->FindChildElement(L"uninstitem"));
    if (!matched) {
        document->RecallPosition(L"default_uninstall_item");
    }
    if (!IsOwnKeyName(keyName.c_str())) {
        return false;
    }
    const std::wstring keyPath = UninstallRoot + keyName + L"\\";
    if (keyPath.size() > MaxKeyPathLength) {
        return false;  // a cut path would name another key
    }

    if (!document->EnterElement()) {
        return false;
    }
    while (document->FindChildElement(L"item")) {
        const std::wstring valueName = ChildAttribute(document.Get(), L"name");
        DualString textHolder;
        textHolder.AttachMarkupString(document->GetChildText());
        std::wstring value = textHolder.GetWide() ? textHolder.GetWide() : L"";
        const size_t placeholder = value.find(L"%s");
        if (placeholder != std::wstring::npos) {
            const std::wstring pkg = ChildAttribute(document.Get(), L"pkg");
            value.replace(placeholder, 2, FolderFor(factory, pkg, installFolder));
        }
        if (value.size() > MaxValueLength) {
            value.resize(MaxValueLength);
        }
        if (!WriteUninstallValue(valueName.c_str(), value.c_str(), keyPath.c_str())) {
            return false;
        }
    }
    return true;
}

bool DeleteUninstallKeys(IPkgInfo* package) {
    if (!package) {
        return false;
    }
    ScopedPtr<IMarkup> document(package->GetMarkup());
    if (!document) {
        return false;
    }
    if (!document->IsWellFormed() || !document->FindElement(L"pkg") ||
        !document->FindChildElement(L"uninstitem")) {
        return true;
    }
    do {
        const std::wstring name = ChildAttribute(document.Get(), L"name");
        if (!IsOwnKeyName(name.c_str())) {
            continue;
        }
        HKEY opened = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, UninstallRoot, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &opened, nullptr) != ERROR_SUCCESS) {
            continue;
        }
        RegistryKey root(opened);
        SHDeleteKeyW(root.Get(), name.c_str());
    } while (document->FindChildElement(L"uninstitem"));
    return true;
}
