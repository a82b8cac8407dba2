// What the start-up tests share: a setup folder for silent runs with packs for 1033 and 2052_936,
// the product's installed record, and Installer.exe started and waited for by the test program,
// which reads its whole signed exit code and watches for its windows.
#pragma once

#include "CSetupApp.h"

#include "CountedRef.h"
#include "FixedKeys.h"
#include "RunWatched.h"
#include "IBinFile.h"
#include "RefCounted.h"
#include "IModContainer.h"
#include "IPkgFactory.h"
#include "IPkgInfo.h"
#include "IPkgManager.h"
#include "SetupFolder.h"
#include "TestThreads.h"
#include "UniqueHandle.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <string>
#include <utility>
#include <vector>

extern "C" __declspec(dllimport) IModContainer* CreateModContainer() noexcept;


inline const std::wstring ClientName = L"TestClient.exe";

inline std::string SystemCode() {
    return std::to_string(GetSystemDefaultLangID()) + "_" + std::to_string(GetACP());
}

// The pack that start-up loads before any "/lang:" option in the setup folders of these tests.
inline std::wstring FirstPack() {
    return SystemCode() == "2052_936" ? L"2052_936" : L"1033";
}

inline std::wstring TempPath() {
    wchar_t path[MAX_PATH + 1];
    return std::wstring(path, GetTempPathW(MAX_PATH + 1, path));
}

// A language pack whose defines name the test's client and windows; tag marks the pack's titles.
inline std::string LanguageXml(const std::wstring& tag, const std::wstring& programFile = ClientName) {
    return Utf8(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<language fontsize=\"12\" fontname=\"Tahoma\">\r\n"
                L"<module name=\"define\"><value>"
                L"<PROGRAM_NAME>Client " + tag + L"</PROGRAM_NAME>"
                L"<PROGRAM_CLIENT_NAME>Client window " + tag + L"</PROGRAM_CLIENT_NAME>"
                L"<PROGRAME_ENG_NAME>English client " + tag + L"</PROGRAME_ENG_NAME>"
                L"<PROGRAM_FILENAME>" + programFile + L"</PROGRAM_FILENAME>"
                L"<SELKA2_DIALOG_TITLE>Notified " + tag + L"</SELKA2_DIALOG_TITLE>"
                L"<MESSAGE_BOX_TITLE>Setup " + tag + L"</MESSAGE_BOX_TITLE>"
                L"<PROGRAM_OTHER></PROGRAM_OTHER>"
                L"</value></module>\r\n"
                L"<module name=\"setup\"><other><TIPOUT01>The client still runs</TIPOUT01></other>"
                L"<IDD_PROPPAGE7><CLIENTNAME>" + programFile + L"</CLIENTNAME></IDD_PROPPAGE7>"
                L"<IDD_DIALOG_LANGUAGESEL><IDC_STATIC_STP>Choose " + tag + L"</IDC_STATIC_STP>"
                L"<IDOK>OK " + tag + L"</IDOK><IDCANCEL>Cancel " + tag + L"</IDCANCEL></IDD_DIALOG_LANGUAGESEL>"
                L"</module>\r\n"
                L"</language>\r\n");
}

// True once a dialog of that title exists.
inline bool WaitForDialog(const std::wstring& title) {
    for (int i = 0; i < 400; ++i) {
        if (FindWindowW(L"#32770", title.c_str())) {
            return true;
        }
        Sleep(50);
    }
    return false;
}

// The stand-in's records: one line per message, "title<TAB>message<TAB>wParam<TAB>lParam".
inline std::string Records(const std::wstring& file) {
    return ReadBytes(file);
}

// A silent-run setup folder: the factory, the product "client" and two view packages, packs for
// 1033, 2052_936 and the system's code.
class StartTest : public ::testing::Test {
protected:
    void SetUp() override {
        setup.WriteStandard(Package(L"client", 5, L"<defInstDir>$26$\\TestClient</defInstDir>") +
                            ViewPackage(L"view2052", L"2052_936") + ViewPackage(L"view1033", L"1033"));
        for (const std::wstring& code : {std::wstring(L"1033"), std::wstring(L"2052_936")}) {
            setup.WriteLanguageFile(code, L"Language.xml", LanguageXml(code));
            setup.WriteLanguageFile(code, L"setup.bin",
                                    "[SOFTWARE\\Halvo_Portal_Mini\\tem]\r\nVersion=\"5\"\r\nImported=" +
                                        Ansi(code) + "\r\n");
        }
        RemoveTree(TempPath() + L"Tolvane");
    }
    void TearDown() override {
        RemoveTree(TempPath() + L"Tolvane");
    }

    // An installed record of the product (and, when asked, of the view package of 2052_936, at
    // version 1), committed through a factory of the folder's own.
    void CommitProductRecord(int version, bool withView2052 = false) {
        setup.WritePackages(Package(L"client", version) +
                            (withView2052 ? ViewPackage(L"view2052", L"2052_936") : std::wstring()));
        IModContainer* container = CreateModContainer();
        ASSERT_NE(container, nullptr);
        ASSERT_GE(container->LoadConfigFile(setup.Path(L"deploy.xml").c_str()), 0);
        {
            CountedRef<IModule> module(container->GetModule(L"deploy.IPkgFactory"));
            auto* factory = static_cast<IPkgFactory*>(module.Get());
            ASSERT_NE(factory, nullptr);
            IPkgManager* list = nullptr;
            ASSERT_EQ(factory->OpenPkgList(&list, setup.Path(L"pkgs.xml").c_str()), 0);
            CountedRef<IPkgManager> held(list);
            IPkgInfo** packages = nullptr;
            const int32_t count = list->GetPackages(&packages);
            ASSERT_EQ(count, withView2052 ? 2 : 1);
            const std::wstring record = L"<install><dir>" + installed.Path() +
                                        L"</dir><prds><item name=\"client\"/></prds></install>";
            for (int32_t i = 0; i < count; ++i) {
                ASSERT_TRUE(list->Commit(packages[i], record.c_str()));
            }
        }
        container->Shutdown();
        // The setup's own list again, one version above the record.
        setup.WriteStandard(Package(L"client", 5, L"<defInstDir>$26$\\TestClient</defInstDir>") +
                            ViewPackage(L"view2052", L"2052_936") + ViewPackage(L"view1033", L"1033"));
    }

    FixedKeysGuard keys;
    SetupFolder setup;
    TempFolder installed;
};

// ---- Installer.exe under Wine --------------------------------------------------------------------

class InstallerRunTest : public StartTest {
protected:
    void SetUp() override {
        StartTest::SetUp();
        ASSERT_TRUE(CopyFileW(BesideThisProgram(L"Installer.exe").c_str(), setup.Path(L"Installer.exe").c_str(), FALSE));
        // The support libraries the install copies beside the product.
        for (const wchar_t* library : {L"Kopra.dll", L"Ravlin.dll"}) {
            ASSERT_TRUE(CopyFileW(BesideThisProgram(library).c_str(), setup.Path(library).c_str(), FALSE));
        }
        MakeEmptyPayload();
    }
    void TearDown() override {
        // What a silent run installed into the product's folder ("$26$" is the program-files
        // folder, CSIDL 0x26).
        wchar_t programFiles[MAX_PATH] = L"";
        if (SHGetSpecialFolderPathW(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE)) {
            RemoveTree(std::wstring(programFiles) + L"\\TestClient");
        }
        StartTest::TearDown();
    }

    // The payload of one small file that every package of the folder names.
    void MakeEmptyPayload() {
        IModContainer* container = CreateModContainer();
        ASSERT_NE(container, nullptr);
        ASSERT_GE(container->LoadConfigFile(setup.Path(L"deploy.xml").c_str()), 0);
        {
            CountedRef<IModule> module(container->GetModule(L"deploy.IPkgFactory"));
            auto* factory = static_cast<IPkgFactory*>(module.Get());
            ASSERT_NE(factory, nullptr);
            auto* payload = static_cast<IBinFile*>(factory->CreateObject(L"BinFile"));
            ASSERT_NE(payload, nullptr);
            TempFolder files;
            WriteBytes(files.Path() + L"\\readme.txt", "installed by the test\r\n");
            EXPECT_EQ(payload->Open(setup.Path(L"empty.bin").c_str()), 0);
            EXPECT_EQ(payload->AddFolder(files.Path().c_str()), 1);
            EXPECT_EQ(payload->Save(), 0);
            DropRef(payload);
        }
        container->Shutdown();
    }

    // Runs the folder's Installer.exe (or the named copy) and waits for it, watching for windows.
    RunResult Run(const std::wstring& arguments, const std::wstring& program = L"Installer.exe",
                  DWORD waitMs = 60000) {
        return RunWatched(setup.Path(program), arguments, waitMs);
    }

    std::wstring StandIn(const std::wstring& name) {
        const std::wstring path = clients.Path() + L"\\" + name;
        EXPECT_TRUE(CopyFileW(BesideThisProgram(L"process_standin.exe").c_str(), path.c_str(), FALSE));
        return path;
    }

    TempFolder clients;
};

