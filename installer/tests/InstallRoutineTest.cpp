// The finish page's error texts from ErrDesc.xml and the dialogs' colour from Installer.exe's
// configuration resource.
#include "CSetupApp.h"

#include "ProgramFolder.h"
#include "SetupFolder.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

TEST(ErrorDescription, NumberedTextOrTheGeneralOneWithTheCode) {
    TempFolder folder;
    const std::wstring language = folder.Path() + L"\\Common\\Language\\2052_936";
    CreateDirectoryW((folder.Path() + L"\\Common").c_str(), nullptr);
    CreateDirectoryW((folder.Path() + L"\\Common\\Language").c_str(), nullptr);
    CreateDirectoryW(language.c_str(), nullptr);
    const std::string setup = Ansi(folder.Path());
    struct Case {
        const char* document;
        int code;
        const char* expected;
    } cases[] = {
        {"<ErrorCode><Desc1>failed (%d), again %d</Desc1></ErrorCode>", -17, "failed (-17), again -17"},
        {"<ErrorCode><Desc1>general %d</Desc1><Desc3>three</Desc3></ErrorCode>", -3, "three"},
        {"<ErrorCode><Desc3>three</Desc3></ErrorCode>", -18, ""},
        {"<Other><Desc1>x</Desc1></Other>", -18, "unchanged"},
        {nullptr, -18, "unchanged"},
    };
    for (const Case& c : cases) {
        const std::wstring file = language + L"\\ErrDesc.xml";
        DeleteFileW(file.c_str());
        if (c.document) {
            ASSERT_TRUE(WriteBytes(file, c.document));
        }
        std::string text = "unchanged";
        GetErrorDescription(setup, c.code, text);
        EXPECT_EQ(text, c.expected) << (c.document ? c.document : "no file");
    }
}

TEST(ConfigColor, TheInstallersResourceGivesItsColourAndAModuleWithoutItWhite) {
    const HMODULE installer = LoadLibraryExW(BesideThisProgram(L"Installer.exe").c_str(), nullptr,
                                             LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(installer, nullptr);
    EXPECT_EQ(GetConfigColor(installer), 0x00A65400u);
    FreeLibrary(installer);
    EXPECT_EQ(GetConfigColor(GetModuleHandleW(nullptr)), 0x00FFFFFFu) << "no resource 176";
}

}  // namespace
