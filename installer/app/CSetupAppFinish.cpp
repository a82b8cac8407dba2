// The finishing steps: the links, the desktop refresh, and the finish page's error texts and colour.
#include "CSetupApp.h"
#include "CSetupAppSteps.h"

#include "AnsiMarkupDocument.h"
#include "CountedRef.h"
#include "IPkgFactory.h"
#include "OwnedRef.h"

#include <shlobj.h>

#include <cstdlib>
#include <string>

using namespace install_steps;

int CSetupApp::CreateShortcuts(HWND) {
    const HMODULE deploy = LoadLibraryA((SetupFolder() + "\\Deploy.DLL").c_str());
    if (!deploy) {
        return -1;
    }
    using ShortcutFunction = int32_t (*)(IMarkup*, const wchar_t*);
    const auto create = reinterpret_cast<ShortcutFunction>(
        reinterpret_cast<void*>(GetProcAddress(deploy, "CreatePkgShortcut")));
    const auto remove = reinterpret_cast<ShortcutFunction>(
        reinterpret_cast<void*>(GetProcAddress(deploy, "RemovePkgShortcut")));
    if (!create || !remove) {
        FreeLibrary(deploy);
        return -2;
    }
    int count = 0;
    IPkgFactory* factory = m_deploy.Factory();
    IPkgInfo** packages = m_deploy.Packages();
    for (int32_t i = 0; factory && packages && i < m_deploy.PackageCount(); ++i) {
        const CountedRef<IPkgInfo> record(factory->OpenPkg(packages[i]->GetName(), true));
        if (!record) {
            continue;
        }
        OwnedRef<IMarkup> xml(packages[i]->GetMarkup());
        if (!xml) {
            continue;
        }
        xml->RewindAll();
        if (!xml->FindElement(L"pkg") || !xml->EnterElement()) {
            continue;
        }
        const wchar_t* folder = record->GetInstallDir();
        while (xml->FindElement(L"shortcut")) {
            remove(xml.Get(), folder);
            std::string code = TakeAnsi(xml->GetAttribute(L"code"));
            if (code.empty()) {
                code = "1033";
            }
            if (EqualAnsiNoCase(code, m_strLangCode) && create(xml.Get(), folder) >= 0) {
                ++count;
            }
        }
    }
    FreeLibrary(deploy);
    return count;
}

void CSetupApp::RefreshDesktop() {
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSH, nullptr, nullptr);
    const HWND progman = FindWindowA("Progman", nullptr);
    const HWND view = progman ? FindWindowExA(progman, nullptr, "SHELLDLL_DefView", nullptr) : nullptr;
    const HWND list = view ? FindWindowExA(view, nullptr, "SysListView32", nullptr) : nullptr;
    if (list) {
        PostMessageA(list, WM_KEYDOWN, VK_F5, 0);
        PostMessageA(list, WM_KEYUP, VK_F5, 0);
    }
}

// ---- error texts and colour ----------------------------------------------------------------------------

void GetErrorDescription(const std::string& setupFolder, int code, std::string& text) {
    AnsiMarkupDocument document;
    const std::string path = setupFolder + "\\Common\\Language\\2052_936\\ErrDesc.xml";
    if (!document.LoadFromFile(path.c_str())) {
        return;
    }
    const long long magnitude = code < 0 ? -static_cast<long long>(code) : code;
    if (!document.FindElement("ErrorCode") || !document.EnterElement()) {
        return;
    }
    const std::string numbered = "Desc" + std::to_string(magnitude);
    if (document.FindElement(numbered.c_str())) {
        text = document.GetData();
        return;
    }
    document.RewindMain();
    std::string general = document.FindElement("Desc1") ? std::string(document.GetData()) : std::string();
    const std::string replacement = "-" + std::to_string(magnitude);
    for (size_t at = 0; (at = general.find("%d", at)) != std::string::npos; at += replacement.size()) {
        general.replace(at, 2, replacement);
    }
    text = general;
}

uint32_t GetConfigColor(HMODULE module) {
    constexpr uint32_t White = 0x00FFFFFF;
    const HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(176), "xml");
    const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (!bytes) {
        return White;
    }
    const std::string text(bytes, SizeofResource(module, found));
    AnsiMarkupDocument document;
    if (!document.SetDocumentText(text.c_str(), text.size()) || !document.FindElement("config") ||
        !document.EnterElement()) {
        return White;
    }
    uint32_t parts[3] = {};
    const char* names[3] = {"R", "G", "B"};
    for (int i = 0; i < 3; ++i) {
        if (document.FindElement(names[i])) {
            parts[i] = static_cast<uint32_t>(std::atoi(std::string(document.GetData()).c_str())) & 0xFF;
        }
    }
    return parts[0] | parts[1] << 8 | parts[2] << 16;
}
