#include "FileHelpers.h"

#include "StandIns.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

namespace {

std::wstring Special(int id) {
    wchar_t path[MAX_PATH] = L"";
    EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, path, id, FALSE)) << id;
    return path;
}

std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(std::towupper(c));
    }
    return text;
}

void MakeFolder(const std::wstring& path) {
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << testing::PrintToString(path);
}

void MakeReadOnlyFile(const std::wstring& path) {
    ASSERT_TRUE(WriteBytes(path, "read-only"));
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
}

// root\a\b\c with read-only files at every level and a read-only folder.
void MakeTree(const std::wstring& root) {
    MakeFolder(root);
    MakeFolder(root + L"\\a");
    MakeFolder(root + L"\\a\\b");
    MakeFolder(root + L"\\a\\b\\c");
    MakeReadOnlyFile(root + L"\\top.txt");
    MakeReadOnlyFile(root + L"\\a\\one.txt");
    MakeReadOnlyFile(root + L"\\a\\b\\c\\deep.txt");
    ASSERT_TRUE(WriteBytes(root + L"\\a\\b\\plain.txt", "plain"));
    SetFileAttributesW((root + L"\\a\\b").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> Relative(const std::vector<std::string>& paths, const std::wstring& root) {
    std::vector<std::string> relative;
    const std::string base = Ansi(root) + "\\";
    for (const std::string& path : paths) {
        relative.push_back(path.compare(0, base.size(), base) == 0 ? path.substr(base.size()) : path);
    }
    return relative;
}

TEST(FileHelpersTest, DeleteFileForcedTakesMissingAndReadOnlyFiles) {
    TempFolder folder;
    EXPECT_TRUE(DeleteFileForced(Ansi(folder / L"missing.txt")));
    MakeReadOnlyFile(folder / L"read-only.txt");
    EXPECT_TRUE(DeleteFileForced(Ansi(folder / L"read-only.txt")));
    EXPECT_FALSE(Exists(folder / L"read-only.txt"));
}

TEST(FileHelpersTest, CopyFileForcedOverwritesAReadOnlyTargetUnlessTold) {
    TempFolder folder;
    ASSERT_TRUE(WriteBytes(folder / L"source.txt", "new"));
    MakeReadOnlyFile(folder / L"target.txt");
    EXPECT_FALSE(CopyFileForced(Ansi(folder / L"source.txt"), Ansi(folder / L"target.txt"), true));
    EXPECT_EQ(ReadBytes(folder / L"target.txt"), "read-only");
    EXPECT_TRUE(CopyFileForced(Ansi(folder / L"source.txt"), Ansi(folder / L"target.txt"), false));
    EXPECT_EQ(ReadBytes(folder / L"target.txt"), "new");
    EXPECT_FALSE(GetFileAttributesW((folder / L"target.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(CopyFileForced(Ansi(folder / L"missing.txt"), Ansi(folder / L"other.txt"), false));
}

TEST(FileHelpersTest, FoldersComeAfterTheFoldersInsideThem) {
    TempFolder folder;
    MakeTree(folder / L"tree");
    std::vector<std::string> folders;
    EXPECT_TRUE(CollectFolderTree(Ansi(folder / L"tree"), &folders, true));
    EXPECT_EQ(Relative(folders, folder / L"tree"),
              (std::vector<std::string>{"a\\b\\c", "a\\b", "a"}));
    folders.clear();
    EXPECT_TRUE(CollectFolderTree(Ansi(folder / L"tree"), &folders, false));
    EXPECT_EQ(Relative(folders, folder / L"tree"), std::vector<std::string>{"a"});

    std::vector<std::string> files;
    EXPECT_TRUE(CollectFileTree(Ansi(folder / L"tree"), &files));
    std::sort(files.begin(), files.end());
    EXPECT_EQ(Relative(files, folder / L"tree"),
              (std::vector<std::string>{"a\\b\\c\\deep.txt", "a\\b\\plain.txt", "a\\one.txt",
                                        "top.txt"}));
    EXPECT_TRUE(CollectFileTree("", &files));
    EXPECT_FALSE(CollectFileTree(Ansi(folder / L"missing"), &files));
    EXPECT_FALSE(CollectFolderTree(Ansi(folder / L"missing"), &folders, true));
    SetFileAttributesW((folder / L"tree\\a\\b").c_str(), FILE_ATTRIBUTE_DIRECTORY);
}

TEST(FileHelpersTest, TreesWithReadOnlyFilesAreDeletedWhole) {
    TempFolder folder;
    MakeTree(folder / L"first");
    EXPECT_EQ(DeleteFolderTree(Ansi(folder / L"first")), 1);
    EXPECT_FALSE(Exists(folder / L"first"));
    MakeTree(folder / L"second");
    ForceDeleteFolderTree(Ansi(folder / L"second"));
    EXPECT_FALSE(Exists(folder / L"second"));
    MakeTree(folder / L"third");
    ForceDeleteFolderTree(Ansi(folder / L"third") + "\\");
    EXPECT_FALSE(Exists(folder / L"third"));
    EXPECT_TRUE(folder.Names().empty());
}

// A file of the test's own in a protected folder, that must still be there afterwards.
class Sentinel {
public:
    explicit Sentinel(const std::wstring& folder) : path_(folder + L"\\" + UniqueName(L"sentinel")) {
        EXPECT_TRUE(WriteBytes(path_, "keep"));
    }
    ~Sentinel() { DeleteFileW(path_.c_str()); }
    Sentinel(const Sentinel&) = delete;
    Sentinel& operator=(const Sentinel&) = delete;
    bool Kept() const { return Exists(path_); }

private:
    std::wstring path_;
};

TEST(FileHelpersTest, ProtectedFoldersAreRefused) {
    const std::wstring desktop = Special(CSIDL_DESKTOPDIRECTORY);
    const std::wstring programFiles = Special(CSIDL_PROGRAM_FILES);
    const std::wstring profile = Special(CSIDL_PROFILE);
    const std::wstring usersRoot = profile.substr(0, profile.find_last_of(L'\\'));
    Sentinel onDrive(L"C:");
    Sentinel onDesktop(desktop);
    Sentinel inProgramFiles(programFiles);
    Sentinel inProfile(profile);
    CurrentTempFolder current;
    Sentinel inCurrent(current.Path());

    const std::wstring cases[] = {L"C:\\", L"C:", L"c:/", Upper(desktop), programFiles + L"\\",
                                  usersRoot, usersRoot + L"\\"};
    for (const std::wstring& path : cases) {
        SCOPED_TRACE(testing::PrintToString(path));
        std::vector<std::string> list;
        EXPECT_FALSE(CollectFileTree(Ansi(path), &list));
        EXPECT_FALSE(CollectFolderTree(Ansi(path), &list, true));
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(DeleteFolderTree(Ansi(path)), 0);
        ForceDeleteFolderTree(Ansi(path));
        EXPECT_TRUE(onDrive.Kept() && onDesktop.Kept() && inProgramFiles.Kept() &&
                    inProfile.Kept() && inCurrent.Kept());
    }
}

// A junction at link naming target, or an empty text when the system cannot make one.
std::wstring MakeJunction(const std::wstring& link, const std::wstring& target) {
    if (!CreateDirectoryW(link.c_str(), nullptr)) {
        return L"cannot create the link folder";
    }
    UniqueHandle handle(CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr));
    const std::wstring substitute = L"\\??\\" + target;
    const size_t substituteBytes = substitute.size() * sizeof(wchar_t);
    // Mount-point reparse data: tag, data length, reserved, the four name offsets and lengths,
    // then the substitute name and an empty print name, each with its terminating zero.
    std::vector<BYTE> data(16 + substituteBytes + 2 * sizeof(wchar_t), 0);
    auto word = [&](size_t at, size_t value) {
        data[at] = static_cast<BYTE>(value);
        data[at + 1] = static_cast<BYTE>(value >> 8);
    };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(data.data(), &tag, 4);
    word(4, data.size() - 8);
    word(8, 0);
    word(10, substituteBytes);
    word(12, substituteBytes + sizeof(wchar_t));
    word(14, 0);
    std::memcpy(data.data() + 16, substitute.data(), substituteBytes);
    DWORD returned = 0;
    if (!handle || !DeviceIoControl(handle.Get(), FSCTL_SET_REPARSE_POINT, data.data(),
                                    static_cast<DWORD>(data.size()), nullptr, 0, &returned, nullptr)) {
        const DWORD error = GetLastError();
        handle.Reset();
        RemoveDirectoryW(link.c_str());
        return L"FSCTL_SET_REPARSE_POINT failed with error " + std::to_wstring(error);
    }
    handle.Reset();
    if (!(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)) {
        RemoveDirectoryW(link.c_str());
        return L"the link folder is not seen as a reparse point";
    }
    return L"";
}

TEST(FileHelpersTest, ALinkInADeletedTreeGoesItsTargetStays) {
    TempFolder folder;
    MakeFolder(folder / L"target");
    ASSERT_TRUE(WriteBytes(folder / L"target\\keep.txt", "keep"));
    MakeFolder(folder / L"tree");
    const std::wstring why = MakeJunction(folder / L"tree\\link", folder / L"target");
    if (!why.empty()) {
        GTEST_SKIP() << "this system cannot make a junction: " << Ansi(why);
    }
    EXPECT_EQ(DeleteFolderTree(Ansi(folder / L"tree")), 1);
    EXPECT_FALSE(Exists(folder / L"tree"));
    EXPECT_EQ(ReadBytes(folder / L"target\\keep.txt"), "keep");

    MakeFolder(folder / L"tree");
    ASSERT_EQ(MakeJunction(folder / L"tree\\link", folder / L"target"), L"");
    ForceDeleteFolderTree(Ansi(folder / L"tree"));
    EXPECT_FALSE(Exists(folder / L"tree"));
    EXPECT_EQ(ReadBytes(folder / L"target\\keep.txt"), "keep");
}

TEST(FileHelpersTest, DeleteShortcutTakesTheLinkOfTheSpecialFolder) {
    const std::wstring name = UniqueName(L"InstallerSystemTest");
    const std::wstring desktopLink = Special(CSIDL_DESKTOPDIRECTORY) + L"\\" + name + L".lnk";
    ASSERT_TRUE(WriteBytes(desktopLink, "link"));
    SetFileAttributesW(desktopLink.c_str(), FILE_ATTRIBUTE_READONLY);
    DeleteShortcut(CSIDL_DESKTOPDIRECTORY, Ansi(name));
    EXPECT_FALSE(Exists(desktopLink));

    // The application-data folder means its quick-launch folder.
    const std::wstring quickLaunch =
        Special(CSIDL_APPDATA) + L"\\Microsoft\\Internet Explorer\\Quick Launch";
    std::vector<std::wstring> made;  // the folders this test makes, deepest first
    for (std::wstring folder = quickLaunch; !Exists(folder);
         folder = folder.substr(0, folder.find_last_of(L'\\'))) {
        made.push_back(folder);
    }
    SHCreateDirectoryExW(nullptr, quickLaunch.c_str(), nullptr);
    const std::wstring quickLink = quickLaunch + L"\\" + name + L".lnk";
    EXPECT_TRUE(WriteBytes(quickLink, "link"));
    DeleteShortcut(CSIDL_APPDATA, Ansi(name));
    EXPECT_FALSE(Exists(quickLink));
    for (const std::wstring& folder : made) {
        EXPECT_TRUE(RemoveDirectoryW(folder.c_str())) << testing::PrintToString(folder);
    }
}

TEST(FileHelpersTest, PathsOfTheProgramAndWhatExists) {
    const std::wstring programFolder = ProgramFolder();
    EXPECT_EQ(GetExeDir(), Ansi(programFolder.substr(0, programFolder.size() - 1)));
    EXPECT_EQ(GetCommonDir(), GetExeDir() + "\\Common");

    TempFolder folder;
    ASSERT_TRUE(WriteBytes(folder / L"file.txt", ""));
    EXPECT_TRUE(IsExistingFolder(Ansi(folder.Path())));
    EXPECT_FALSE(IsExistingFolder(Ansi(folder / L"file.txt")));
    EXPECT_FALSE(IsExistingFolder(Ansi(folder / L"missing")));
    EXPECT_TRUE(PathExists(Ansi(folder / L"file.txt")));
    EXPECT_TRUE(PathExists(Ansi(folder / L"*.txt")));
    EXPECT_TRUE(PathExists(Ansi(folder.Path())));
    EXPECT_FALSE(PathExists(Ansi(folder / L"*.dll")));
}

TEST(FileHelpersTest, InstallTargetsThatNoInstallationMayUse) {
    TempFolder folder;
    const std::wstring refused[] = {
        L"C:\\",
        L"abc",
        Upper(Special(CSIDL_DESKTOP)),
        Special(CSIDL_PROGRAMS) + L"\\",
        Special(CSIDL_STARTUP),
        Special(CSIDL_DESKTOPDIRECTORY),
        Special(CSIDL_COMMON_PROGRAMS),
        Special(CSIDL_COMMON_DESKTOPDIRECTORY),
        Special(CSIDL_APPDATA),
        Special(CSIDL_PROGRAM_FILES) + L"\\",
        Special(CSIDL_WINDOWS),
    };
    for (const std::wstring& target : refused) {
        EXPECT_TRUE(IsProtectedInstallFolder(Ansi(target))) << testing::PrintToString(target);
    }
    const std::wstring allowed[] = {
        Special(CSIDL_PROGRAM_FILES) + L"\\Halvo\\Client",
        Special(CSIDL_PROGRAMS) + L"\\Halvo",
        folder / L"install",
    };
    for (const std::wstring& target : allowed) {
        EXPECT_FALSE(IsProtectedInstallFolder(Ansi(target))) << testing::PrintToString(target);
    }
}

// Names from a language pack become file names: only a single name inside a folder passes.
TEST(FileHelpersTest, OnlyASingleFileNameIsOnePathComponent) {
    for (const char* name : {"Halvo Client", "HalvoClient.exe", "Halvo \xBF\xCD\xBB\xA7\xB6\xCB", "a.b.c",
                             "CONSOLE.txt", "COM10", "...x"}) {
        EXPECT_TRUE(IsSinglePathComponent(name)) << name;
    }
    for (const char* name : {"", ".", "..", "...", " . ", "..\\windows\\win.ini", "Keep/victim", "C:victim",
                             "C:\\x", "\\\\server\\share", "a*b", "a?b", "a\"b", "a|b", "a<b", "a\tb",
                             "CON", "nul.txt", "Com1", "LPT9.log", "aux ", "PRN.x.y", "CONIN$"}) {
        EXPECT_FALSE(IsSinglePathComponent(name)) << name;
    }
}

}  // namespace
