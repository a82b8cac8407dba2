#include "OwnedPaths.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

OwnedPaths Client() {
    OwnedPaths owned(L"C:\\Program Files\\HalvoClient\\");
    owned.AddFile(L"HalvoClient.exe");
    owned.AddFile(L"Docs/guide.txt");
    owned.AddSavedFile(L"C:\\Program Files\\HalvoClient\\DefaultPkg.xml");
    owned.AddFolder(L"Language\\2052");
    return owned;
}

TEST(OwnedPathsTest, OwnsFilesAsFilesAndFoldersAsFolders) {
    const OwnedPaths owned = Client();
    struct Case {
        const wchar_t* path;
        bool file;
        bool folder;
    };
    const Case cases[] = {
        {L"HalvoClient.exe", true, false},
        {L"halvoclient.EXE", true, false},
        {L"C:\\program files\\halvoclient\\HalvoClient.exe", true, false},
        {L"C:/Program Files/HalvoClient/Docs/guide.txt", true, false},
        {L"Docs\\\\guide.txt", true, false},
        // A folder above an owned file is owned as a folder only: a user's file named "Docs" is not.
        {L"Docs", false, true},
        {L"Language", false, true},
        {L"Language\\2052", false, true},
        {L"Language\\2052\\notes.txt", false, false},
        {L"notes.txt", false, false},
        {L"Docs\\notes.txt", false, false},
        // Out of the root, or naming it in a way that could leave it.
        {L"", false, false},
        {L"C:\\Program Files\\HalvoClient", false, false},
        {L"C:\\Program Files\\HalvoClient_backup\\HalvoClient.exe", false, false},
        {L"Docs\\..\\HalvoClient.exe", false, false},
        {L".\\HalvoClient.exe", false, false},
        {L"\\HalvoClient.exe", false, false},
        {L"D:HalvoClient.exe", false, false},
        {L"\\\\server\\share\\HalvoClient.exe", false, false},
        // A stopped save of a file the product saves through a copy leaves a copy that is the
        // product's too; beside any other file such a name is the user's.
        {L"DefaultPkg.xml", true, false},
        {L"DefaultPkg.xml.1234-5678.tmp", true, false},
        {L"DEFAULTPKG.XML.1-2.TMP", true, false},
        {L"HalvoClient.exe.12-34.tmp", false, false},
        {L"Docs\\guide.txt.12-34.tmp", false, false},
        {L"notes.txt.1234-5678.tmp", false, false},
        {L"DefaultPkg.xml.12a4-5678.tmp", false, false},
        {L"DefaultPkg.xml.tmp", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(owned.OwnsFile(c.path), c.file) << c.path;
        EXPECT_EQ(owned.OwnsFolder(c.path), c.folder) << c.path;
    }
}

TEST(OwnedPathsTest, RefusesToOwnPathsOutsideTheRootAndListsWhatItOwns) {
    OwnedPaths owned(L"C:\\Tools");
    for (const wchar_t* path : {L"..\\x.txt", L"C:\\Other\\x.txt", L"C:\\Toolsx\\y", L"", L"C:\\Tools",
                                L"\\\\?\\C:\\Tools\\a", L"a\\.\\b"}) {
        EXPECT_FALSE(owned.AddFile(path)) << path;
        EXPECT_FALSE(owned.AddFolder(path)) << path;
    }
    EXPECT_TRUE(owned.Empty());
    EXPECT_TRUE(owned.AddFile(L"C:\\TOOLS\\Sub\\B.dll"));
    EXPECT_TRUE(owned.AddFile(L"a.exe"));
    EXPECT_EQ(owned.Files(), (std::vector<std::wstring>{L"a.exe", L"sub\\b.dll"}));
    EXPECT_EQ(owned.FileCount(), 2u);
    EXPECT_TRUE(owned.OwnsFolder(L"C:\\Tools\\sub"));

    OwnedPaths driveRoot(L"D:\\");
    EXPECT_TRUE(driveRoot.AddFile(L"D:\\a\\b.txt"));
    EXPECT_TRUE(driveRoot.OwnsFile(L"a\\b.txt"));
}

TEST(OwnedPathsTest, TellsSaveLeftoversByTheirOwnersName) {
    struct Case {
        const wchar_t* name;
        const wchar_t* owner;
        bool leftover;
    };
    const Case cases[] = {
        {L"DefaultPkg.xml.4242-123456.tmp", L"DefaultPkg.xml", true},
        {L"C:\\x\\DefaultPkg.xml.4242-123456.tmp", L"C:\\y\\DefaultPkg.xml", true},
        {L"DefaultPkg.xml.4242-123456.tmp", L"", true},
        {L"DefaultPkg.xml.4242-123456.tmp", L"pkgs.xml", false},
        {L"DefaultPkg.xml.4242-.tmp", L"", false},
        {L"DefaultPkg.xml.-1.tmp", L"", false},
        {L".1-2.tmp", L"", false},
        {L"report.tmp", L"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSaveLeftoverName(c.name, c.owner), c.leftover) << c.name << " / " << c.owner;
    }
}

TEST(OwnedPathsTest, NormalRelativePathRefusesWhatCouldLeaveTheFolder) {
    EXPECT_EQ(NormalRelativePath(L"Bin//Sub\\A.DLL\\"), L"bin\\sub\\a.dll");
    for (const wchar_t* path : {L"", L"\\users\\root", L"/x", L"C:x", L"a\\..\\b", L"..", L"."}) {
        EXPECT_EQ(NormalRelativePath(path), L"") << path;
    }
}

TEST(BackupFolderTest, NamesTheBaseThenTheFreeNamesOfItsStem) {
    const std::vector<std::wstring> names = BackupFolderNames(L"C:\\App_BACKUP\\");
    ASSERT_EQ(names.size(), 20u);
    EXPECT_EQ(names[0], L"C:\\App_BACKUP");
    EXPECT_EQ(names[1], L"C:\\App_2_backup");
    EXPECT_EQ(names[19], L"C:\\App_20_backup");
    // A name without the ending gets the variants after the whole name.
    EXPECT_EQ(BackupFolderNames(L"C:\\Spare")[1], L"C:\\Spare_2_backup");
    EXPECT_EQ(BackupFolderNamesOf(L"C:\\App\\"), BackupFolderNames(L"C:\\App_backup"));
    EXPECT_TRUE(BackupFolderNames(L"C").empty());
    EXPECT_TRUE(BackupFolderNamesOf(L"").empty());
}

// A folder is the install's backup only with the mark, a file, at its root; of the free names the
// first marked one counts.
TEST(BackupFolderTest, OnlyAMarkFileAtTheRootMarksABackup) {
    TempFolder root;
    const std::wstring install = root.Path() + L"\\App";
    EXPECT_EQ(MarkedBackupOf(install), L"");

    const std::wstring users = install + L"_backup";
    ASSERT_TRUE(CreateDirectoryW(users.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((users + L"\\" + BackupMarkName).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((users + L"\\sub").c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(users + L"\\sub\\" + BackupMarkName, "deeper than the root"));
    EXPECT_FALSE(HasBackupMark(users));
    EXPECT_EQ(MarkedBackupOf(install), L"");

    const std::wstring free = install + L"_3_backup";
    ASSERT_TRUE(CreateDirectoryW(free.c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(free + L"\\" + BackupMarkName, "backup of App"));
    EXPECT_TRUE(HasBackupMark(free));
    EXPECT_EQ(MarkedBackupOf(install + L"\\"), free);

    // The reader the caller hands in answers instead of the system.
    EXPECT_FALSE(HasBackupMark(free, [](const wchar_t*) -> unsigned long { return INVALID_FILE_ATTRIBUTES; }));
    EXPECT_EQ(MarkedBackupOf(install, [](const wchar_t*) -> unsigned long { return FILE_ATTRIBUTE_NORMAL; }),
              install + L"_backup");
}

}  // namespace
