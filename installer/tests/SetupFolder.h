// A setup folder of a test's own, as the Installer finds it beside itself: Tessel.dll and Deploy.dll
// from beside the test program, deploy.xml with the test's own records key (under
// HKEY_CURRENT_USER) and lock events, pkgs.xml and the language folders. The records key goes with
// the folder.
#pragma once

#include "AnsiText.h"
#include "ProgramFolder.h"
#include "StandIns.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

inline std::string Utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}

// A package element for pkgs.xml.
inline std::wstring Package(const std::wstring& name, int version = 1, const std::wstring& inner = L"") {
    return L"<pkg name=\"" + name + L"\" version=\"" + std::to_wstring(version) + L"\">" + inner +
           L"</pkg>\r\n";
}

// A view package of the language code.
inline std::wstring ViewPackage(const std::wstring& name, const std::wstring& code) {
    return Package(name, 1, L"<keywords>(ViewPack)</keywords><language><code>" + code +
                                L"</code></language>");
}

class SetupFolder {
public:
    SetupFolder()
        : recordsKey_(L"Software\\" + UniqueName(L"InstallerStartTest")),
          lockEvents_(UniqueName(L"InstallerStartTestLock")) {
        for (const wchar_t* library : {L"Tessel.dll", L"Deploy.dll"}) {
            EXPECT_TRUE(CopyFileW(BesideThisProgram(library).c_str(), Path(library).c_str(), FALSE))
                << "cannot copy " << testing::PrintToString(std::wstring(library));
        }
    }
    ~SetupFolder() { RegDeleteTreeW(HKEY_CURRENT_USER, recordsKey_.c_str()); }
    SetupFolder(const SetupFolder&) = delete;
    SetupFolder& operator=(const SetupFolder&) = delete;

    const std::wstring& Folder() const { return folder_.Path(); }
    std::string AnsiFolder() const { return Ansi(folder_.Path()); }
    std::wstring Path(const std::wstring& name) const { return folder_.Path() + L"\\" + name; }
    const std::wstring& RecordsKey() const { return recordsKey_; }
    // The lock event E2 of this folder's package factory.
    std::wstring LockEvent2() const { return L"Local\\" + lockEvents_ + L"_2"; }

    // The factory's module element with the product "client".
    std::wstring FactoryModule(const std::wstring& dll = L"Deploy") const {
        return L"<module name=\"deploy.IPkgFactory\" dll=\"" + dll +
               L"\" function=\"CreatePkgFactoryModule\">\r\n<product>client</product>\r\n"
               L"<DefaultManageFile>DefaultPkg.xml</DefaultManageFile>\r\n"
               L"<RegeditPath RootKey=\"HKEY_CURRENT_USER\">" + recordsKey_ + L"</RegeditPath>\r\n"
               L"<LockEventName E1=\"Local\\" + lockEvents_ + L"_1\" E2=\"" + LockEvent2() + L"\"/>\r\n"
               L"</module>\r\n";
    }
    void WriteDeployXml(const std::wstring& modules,
                        const std::wstring& attributes = L"log=\"0\" msg=\"MsgBusFactory\"") const {
        WriteText(L"deploy.xml", L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<container " +
                                     attributes + L">\r\n" + modules + L"</container>\r\n");
    }
    void WritePackages(const std::wstring& packages) const {
        WriteText(L"pkgs.xml", L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<pkgxml>\r\n<pkglist>\r\n" +
                                   packages + L"</pkglist>\r\n</pkgxml>\r\n");
    }
    // deploy.xml with the factory and pkgs.xml with these packages.
    void WriteStandard(const std::wstring& packages) const {
        WriteDeployXml(FactoryModule());
        WritePackages(packages);
    }
    // Common\Language\<code>\<name>, its folders made.
    void WriteLanguageFile(const std::wstring& code, const std::wstring& name, const std::string& bytes) const {
        CreateDirectoryW(Path(L"Common").c_str(), nullptr);
        CreateDirectoryW(Path(L"Common\\Language").c_str(), nullptr);
        CreateDirectoryW(Path(L"Common\\Language\\" + code).c_str(), nullptr);
        WriteBytes(Path(L"Common\\Language\\" + code + L"\\" + name), bytes);
    }
    void WriteText(const std::wstring& name, const std::wstring& text) const {
        WriteBytes(Path(name), Utf8(text));
    }

private:
    TempFolder folder_;
    std::wstring recordsKey_;
    std::wstring lockEvents_;
};
