// What the product owns, end to end over the demo setup folders: a user's folder named like the
// backup, the user's files in the install folder through an install and the client's uninstall, the
// user's own program running from the install folder through an update, and the copies killed saves
// of the manage file leave. Each case in a fresh
// prefix, the user's things placed first and compared byte for byte afterwards.
#include "DemoMachine.h"
#include "StandIns.h"

namespace {

// Writes the files below the folder, making the folders they need.
void PlaceFiles(const std::wstring& folder, const Files& files) {
    for (const auto& [name, bytes] : files) {
        for (size_t at = name.find(L'\\'); at != std::wstring::npos; at = name.find(L'\\', at + 1)) {
            CreateDirectoryW((folder + L"\\" + name.substr(0, at)).c_str(), nullptr);
        }
        if (!name.empty() && name.back() != L'\\') {
            ASSERT_TRUE(WriteBytes(folder + L"\\" + name, bytes)) << testing::PrintToString(name);
        }
    }
}

// The payload's source files are in the folder (or, with present false, none of them is).
void ExpectPayload(const std::wstring& sources, const std::wstring& folder, bool present = true) {
    const Files expected = FilesAndFoldersBelow(Demo(sources));
    ASSERT_FALSE(expected.empty()) << testing::PrintToString(sources);
    for (const auto& [name, bytes] : expected) {
        if (name.back() == L'\\') {
            continue;
        }
        const std::wstring path = folder + L"\\" + name;
        if (present) {
            EXPECT_TRUE(ReadBytes(path) == bytes) << testing::PrintToString(path) << " differs from its source";
        } else {
            EXPECT_FALSE(Exists(path)) << testing::PrintToString(path) << " is left";
        }
    }
}

// Every file and folder of the user's is there as it was.
void ExpectKept(const std::wstring& folder, const Files& users) {
    const Files now = FilesAndFoldersBelow(folder);
    for (const auto& [name, bytes] : users) {
        const auto found = now.find(name);
        EXPECT_TRUE(found != now.end() && found->second == bytes) << testing::PrintToString(name) << " changed";
    }
}

class Ownership : public DemoMachineTest {
protected:
    RunResult Install(int version) {
        const std::wstring setup = CopySetup(version);
        return RunWatched(setup + L"\\Installer.exe", L"/silent", 180000);
    }

    void ExpectVersion(int version) {
        const std::wstring v = L"payload-sources\\v" + std::to_wstring(version);
        ExpectPayload(v + L"\\HalvoClient", Target());
        ExpectPayload(v + L"\\HalvoDocs", Target() + L"\\Docs");
        EXPECT_EQ(records->Read(L"HalvoClient").version, version);
    }
};

// The user's own copy of the install folder, named as the installer names its backup: neither a
// first install nor an update writes into it, takes files from it or deletes it.
TEST_F(Ownership, AUsersBackupFolderIsKeptByAFirstInstallAndAnUpdate) {
    const std::wstring usersBackup = Target() + L"_backup";
    const Files users = {{L"HalvoClient.exe", "the user's own build"},
                         {L"notes.txt", "the user's notes"},
                         {L"sub\\", ""},
                         {L"sub\\a.jpg", "the user's photo"}};
    ASSERT_TRUE(CreateDirectoryW(usersBackup.c_str(), nullptr));
    PlaceFiles(usersBackup, users);

    const RunResult first = Install(1);
    EXPECT_EQ(first.exitCode, 0);
    ExpectVersion(1);
    EXPECT_EQ(FilesAndFoldersBelow(usersBackup), users);
    EXPECT_FALSE(Exists(Target() + L"\\notes.txt"));
    EXPECT_FALSE(Exists(Target() + L"\\sub"));
    // A save of the manage file killed halfway left its copy; a user's file named alike stays.
    const std::wstring leftover = Target() + L"\\DefaultPkg.xml.4000000-123.tmp";
    const std::wstring usersTmp = Target() + L"\\notes.txt.4000000-123.tmp";
    ASSERT_TRUE(Exists(Target() + L"\\DefaultPkg.xml")) << "the manage file is kept in the product's folder";
    ASSERT_TRUE(WriteBytes(leftover, "<pkgxml>"));
    ASSERT_TRUE(WriteBytes(usersTmp, "the user's"));

    const RunResult update = Install(2);
    EXPECT_EQ(update.exitCode, 0);
    ExpectVersion(2);
    EXPECT_EQ(FilesAndFoldersBelow(usersBackup), users);
    EXPECT_FALSE(Exists(Target() + L"\\notes.txt"));
    EXPECT_FALSE(Exists(leftover));
    EXPECT_EQ(ReadBytes(usersTmp), "the user's");
    for (const std::wstring& name : NamesIn(ProgramFilesFolder())) {
        EXPECT_TRUE(name == L"HalvoClient" || name.find(L"HalvoClient") == std::wstring::npos ||
                    name == L"HalvoClient_backup")
            << testing::PrintToString(name) << " left beside the install folder";
    }

    // The user's folder is no unfinished work of an install: the same version again finds the
    // product up to date and installs nothing over the user's edit.
    const std::wstring readme = Target() + L"\\texts\\readme.txt";
    ASSERT_TRUE(WriteBytes(readme, "edited by the user"));
    const RunResult again = Install(2);
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(ReadBytes(readme), "edited by the user");
    EXPECT_EQ(FilesAndFoldersBelow(usersBackup), users);
}

// An install on top of the user's files keeps them; the client's uninstall then removes the
// packages' files and keeps the user's.
TEST_F(Ownership, TheUninstallAfterAnInstallOnTopOfUserFilesKeepsThem) {
    const Files users = {{L"notes.txt", "the user's notes"},
                         {L"sub\\", ""},
                         {L"sub\\a.jpg", "the user's photo"},
                         {L"texts\\", ""},
                         {L"texts\\my notes.txt", "beside the package's texts"},
                         {L"Docs\\", ""},
                         {L"Docs\\mine.txt", "in the child package's folder"}};
    ASSERT_TRUE(CreateDirectoryW(Target().c_str(), nullptr));
    PlaceFiles(Target(), users);

    const RunResult run = Install(2);
    EXPECT_EQ(run.exitCode, 0);
    ExpectVersion(2);
    ExpectKept(Target(), users);
    // A killed save's copy beside the manage file is the product's too.
    ASSERT_TRUE(WriteBytes(Target() + L"\\DefaultPkg.xml.4000000-7.tmp", "<pkgxml>"));

    ASSERT_NO_FATAL_FAILURE(RemoveThroughAClient());
    ExpectKept(Target(), users);
    ExpectPayload(L"payload-sources\\v2\\HalvoClient", Target(), false);
    ExpectPayload(L"payload-sources\\v2\\HalvoDocs", Target() + L"\\Docs", false);
    EXPECT_FALSE(Exists(Target() + L"\\DefaultPkg.xml.4000000-7.tmp"));
}

// The user's own program running from the install folder is not the product's: an update leaves
// it running and succeeds. A file the update must replace, held by another program, fails the
// update with the package's code and leaves the installed version whole.
TEST_F(Ownership, AUsersProgramInTheFolderIsNotEnded) {
    const RunResult first = Install(1);
    ASSERT_EQ(first.exitCode, 0);
    ChildProcess tool(CopyStandIn(Target(), L"mytool.exe"), L"/wait 600000");
    ASSERT_TRUE(tool.Running());

    // Held for reading only, as a viewer holds a document: the backup reads it, the update may
    // not replace it.
    const std::wstring readme = Target() + L"\\texts\\readme.txt";
    const Files before = FilesAndFoldersBelow(Target());
    {
        UniqueHandle held(CreateFileW(readme.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                      nullptr));
        ASSERT_TRUE(held);
        const RunResult refused = Install(2);
        EXPECT_EQ(refused.exitCode, -9);
        EXPECT_TRUE(tool.Running());
        EXPECT_EQ(records->Read(L"HalvoClient").version, 1);
        EXPECT_EQ(FilesAndFoldersBelow(Target()), before);
        EXPECT_FALSE(Exists(Target() + L"_backup"));
    }

    const RunResult update = Install(2);
    EXPECT_EQ(update.exitCode, 0);
    ExpectVersion(2);
    EXPECT_TRUE(tool.Running()) << "the user's program was ended";
    EXPECT_TRUE(ReadBytes(Target() + L"\\mytool.exe") == ReadBytes(BesideThisProgram(L"process_standin.exe")));
}

}  // namespace
