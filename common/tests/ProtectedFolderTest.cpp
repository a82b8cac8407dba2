#include "ProtectedFolder.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <cwctype>
#include <string>

namespace {

std::wstring Special(int id) {
    wchar_t path[MAX_PATH] = L"";
    EXPECT_EQ(SHGetFolderPathW(nullptr, id, nullptr, SHGFP_TYPE_CURRENT, path), S_OK) << id;
    return path;
}

std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(std::towupper(c));
    }
    return text;
}

std::wstring Parent(const std::wstring& path) {
    return path.substr(0, path.find_last_of(L'\\'));
}

TEST(ProtectedFolderTest, RefusesRootsShortPathsAndSystemAndUserFoldersWithTheirAncestors) {
    const std::wstring profile = Special(CSIDL_PROFILE);
    const std::wstring cases[] = {
        L"",
        L"C:",
        L"C:\\",
        L"c:/",
        L"C:\\\\",
        L"\\",
        L"ab",
        L"\\\\server\\share",
        L"\\\\server\\share\\",
        L"\\\\server",
        Special(CSIDL_WINDOWS),
        Special(CSIDL_SYSTEM) + L"\\",
        Special(CSIDL_PROGRAM_FILES) + L"\\",
        Upper(Special(CSIDL_DESKTOPDIRECTORY)),
        Special(CSIDL_COMMON_DESKTOPDIRECTORY),
        Special(CSIDL_PERSONAL),
        Special(CSIDL_APPDATA),
        Special(CSIDL_LOCAL_APPDATA),
        Special(CSIDL_COMMON_APPDATA),
        Special(CSIDL_STARTMENU),
        Special(CSIDL_STARTUP),
        Special(CSIDL_COMMON_STARTUP),
        Special(CSIDL_MYPICTURES),
        Upper(Special(CSIDL_MYMUSIC)) + L"\\",
        Special(CSIDL_COMMON_DOCUMENTS),
        Special(CSIDL_FAVORITES),
        Special(CSIDL_FONTS),
        // Anything inside the Windows folder, whether the shell names it or not.
        Special(CSIDL_SYSTEM) + L"\\drivers",
        Special(CSIDL_SYSTEM) + L"\\drivers\\etc",
        Special(CSIDL_WINDOWS) + L"\\not yet made",
        profile,
        Parent(profile),
        Parent(profile) + L"\\.\\",
        Special(CSIDL_WINDOWS) + L"\\..\\users",
        Parent(Special(CSIDL_APPDATA)),
    };
    for (const std::wstring& path : cases) {
        EXPECT_TRUE(IsProtectedFolder(std::wstring_view(path))) << testing::PrintToString(path);
    }
}

TEST(ProtectedFolderTest, LetsOrdinaryFoldersAndFoldersInsideProtectedOnesThrough) {
    TempFolder temp;
    const std::wstring cases[] = {
        temp.Path(),
        temp / L"not yet made",
        Special(CSIDL_PROGRAM_FILES) + L"\\Halvo Client",
        Special(CSIDL_APPDATA) + L"\\Halvo",
        Special(CSIDL_MYPICTURES) + L"\\Holiday",
        L"C:\\Halvo",
        L"\\\\server\\share\\folder",
    };
    for (const std::wstring& path : cases) {
        EXPECT_FALSE(IsProtectedFolder(std::wstring_view(path))) << testing::PrintToString(path);
    }
}

TEST(ProtectedFolderTest, EightBitPathsAreCheckedTheSameWay) {
    EXPECT_TRUE(IsProtectedFolder(std::string_view("C:\\")));
    EXPECT_TRUE(IsProtectedFolder(std::string_view("")));
    EXPECT_TRUE(IsProtectedFolder(std::string_view("C:\\WINDOWS\\")));
    EXPECT_FALSE(IsProtectedFolder(std::string_view("C:\\Halvo")));
}

TEST(ProtectedFolderTest, NormalFormIsFullWithoutTrailingSeparator) {
    EXPECT_EQ(NormalFolderPath(L"C:\\a\\b\\..\\c\\\\"), L"C:\\a\\c");
    EXPECT_EQ(NormalFolderPath(L"c:/"), L"c:\\");
    EXPECT_EQ(NormalFolderPath(L"\\\\?\\C:\\x\\"), L"C:\\x");
    EXPECT_TRUE(IsSameOrAncestorFolder(L"C:\\a", L"C:\\A\\b"));
    EXPECT_FALSE(IsSameOrAncestorFolder(L"C:\\a", L"C:\\ab"));
    EXPECT_TRUE(IsSameOrAncestorFolder(L"C:\\", L"C:\\ab"));
}

}  // namespace
