// Folder creation for staging and extraction.

#include "PayloadPaths.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

bool IsFolder(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(CreateFolders, CreatesEveryMissingLevel)
{
    TempFolder folder;
    EXPECT_EQ(CreateFolders((folder / L"a\\b\\c").c_str()), 0);
    EXPECT_TRUE(IsFolder(folder / L"a\\b\\c"));
    EXPECT_EQ(CreateFolders((folder / L"a\\b\\c").c_str()), 0);
    EXPECT_EQ(CreateFolders((folder / L"d/e\\f/").c_str()), 0);
    EXPECT_TRUE(IsFolder(folder / L"d\\e\\f"));
    // A short name right below a drive root is created too.
    const std::wstring drive = folder.Path().substr(0, 3);
    const std::wstring shortName = drive + L"q" + std::to_wstring(GetCurrentProcessId() % 10);
    RemoveDirectoryW(shortName.c_str());
    if (!Exists(shortName)) {
        EXPECT_EQ(CreateFolders(shortName.c_str()), 0);
        EXPECT_TRUE(IsFolder(shortName));
        RemoveDirectoryW(shortName.c_str());
    }
}

TEST(CreateFolders, RootsAreNeverCreated)
{
    EXPECT_EQ(CreateFolders(L"C:"), 0);
    EXPECT_EQ(CreateFolders(L"C:\\"), 0);
    EXPECT_EQ(CreateFolders(L"\\\\server\\share"), 0);
    EXPECT_EQ(CreateFolders(L""), 0);
    EXPECT_EQ(CreateFolders(nullptr), 0);
}

TEST(CreateFolders, FileInTheWayIsTheSystemsError)
{
    TempFolder folder;
    WriteBytes(folder / L"file", "x");
    EXPECT_EQ(CreateFolders((folder / L"file").c_str()), -static_cast<int>(ERROR_ALREADY_EXISTS));
    EXPECT_LT(CreateFolders((folder / L"file\\below").c_str()), 0);
}

TEST(FileNumbers, DifferEveryTimeAndNameTheProcess)
{
    const std::wstring first = NextFileNumberText();
    const std::wstring second = NextFileNumberText();
    EXPECT_NE(first, second);
    wchar_t process[16];
    swprintf(process, 16, L"%lx", static_cast<unsigned long>(GetCurrentProcessId()));
    EXPECT_EQ(first.rfind(process, 0), 0u);
}

} // namespace
