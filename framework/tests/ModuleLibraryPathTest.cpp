#include "ModuleLibraryPath.h"

#include "ProgramFolder.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

TEST(ModuleLibraryPathTest, TheExtensionIsAddedWhenMissing) {
    struct Case {
        const wchar_t* folder;
        const wchar_t* dll;
        const wchar_t* path;
    };
    const Case cases[] = {
        {L"C:\\setup\\", L"Deploy", L"C:\\setup\\Deploy.dll"},
        {L"C:\\setup\\", L"Deploy.dll", L"C:\\setup\\Deploy.dll"},
        {L"C:\\setup\\", L"Deploy.DLL", L"C:\\setup\\Deploy.DLL"},
        {L"C:\\setup\\", L"Deploy.dl", L"C:\\setup\\Deploy.dl.dll"},
        {L"C:\\setup\\", L"Deploy.exe", L"C:\\setup\\Deploy.exe.dll"},
        {L"C:\\setup\\", L"sub\\m", L"C:\\setup\\sub\\m.dll"},
        {L"C:\\setup\\", L"", L"C:\\setup\\.dll"},
        {L"C:\\Program Files\\Client", L"m", L"C:\\Program Files\\Client\\m.dll"},  // an install folder
        {L"", L"a", L"a.dll"},
        {L"", L"", L".dll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.folder) + L"|" + c.dll));
        EXPECT_EQ(LibraryPath(c.folder, c.dll), c.path);
    }
}

TEST(ModuleLibraryPathTest, ADllValueMustStayInsideItsFolder) {
    struct Case {
        const wchar_t* dll;
        bool inside;
    };
    const Case cases[] = {
        {L"Deploy", true},          {L"sub\\Deploy.dll", true}, {L"sub/Deploy", true},
        {L"a..b", true},            {L"..\\Deploy", false},     {L"sub\\..\\..\\Deploy", false},
        {L"sub/../../Deploy", false}, {L"... \\Deploy", false}, {L"C:\\Deploy", false},
        {L"C:Deploy", false},       {L"Deploy.dll:stream", false}, {L"\\Deploy", false},
        {L"/Deploy", false},        {L"\\\\server\\share\\Deploy", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.dll)));
        EXPECT_EQ(IsInsideFolderName(c.dll), c.inside);
    }
}

TEST(ModuleLibraryPathTest, FoldersAreAbsolute) {
    struct Case {
        const wchar_t* folder;
        bool absolute;
    };
    const Case cases[] = {
        {L"C:\\setup\\", true}, {L"c:/setup/", true}, {L"\\\\server\\share\\", true},
        {L"setup\\", false},    {L"\\setup\\", false}, {L"C:setup", false},
        {L"\\\\\\x", false},    {L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.folder)));
        EXPECT_EQ(IsAbsoluteFolder(c.folder), c.absolute);
    }
}

// A configuration's folder is the absolute folder of the file, however the path was written.
TEST(ModuleLibraryPathTest, TheConfigurationFolderIsMadeAbsolute) {
    TempFolder folder;
    wchar_t saved[MAX_PATH];
    const DWORD savedLength = GetCurrentDirectoryW(MAX_PATH, saved);
    ASSERT_TRUE(CreateDirectoryW((folder / L"sub").c_str(), nullptr));
    ASSERT_TRUE(SetCurrentDirectoryW((folder / L"sub").c_str()));
    const std::wstring root = folder.Path() + L"\\";
    struct Case {
        const wchar_t* path;
        std::wstring folder;
    };
    const Case cases[] = {
        {L"deploy.xml", root + L"sub\\"},
        {L"..\\deploy.xml", root},
        {L"..\\sub\\.\\deploy.xml", root + L"sub\\"},
        {L"inner/deploy.xml", root + L"sub\\inner\\"},
        {L"C:\\setup\\deploy.xml", L"C:\\setup\\"},
        {L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.path)));
        EXPECT_EQ(ConfigFolderOf(c.path), c.folder);
    }
    EXPECT_EQ(ConfigFolderOf(nullptr), L"");
    SetCurrentDirectoryW(std::wstring(saved, savedLength).c_str());

    EXPECT_EQ(HostProgramFolder(), ProgramFolder());
}

TEST(ModuleLibraryPathTest, LoadingALibraryByItsPath) {
    const std::wstring folder = ProgramFolder();
    {
        ModuleLibrary library = LoadModuleLibrary(folder + L"module_fixture.dll");
        ASSERT_TRUE(library);
        EXPECT_NE(GetProcAddress(library.Get(), "CreateRecordingModule"), nullptr);
    }
    EXPECT_EQ(GetModuleHandleW((folder + L"module_fixture.dll").c_str()), nullptr);

    SetLastError(0);
    EXPECT_FALSE(LoadModuleLibrary(folder + L"missing.dll"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace
