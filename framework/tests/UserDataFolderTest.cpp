// The per-user folders under Wine's real application-data folder. Each test removes what it made;
// the framework's own folder only when the test made it and nothing else is in it.
#include "UserDataFolder.h"

#include "LogModule.h"
#include "LogTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace logtest;

class UserDataFolderTest : public ::testing::Test {
protected:
    UserDataFolderTest() : appData(AppDataFolder()), dataFolder(appData + L"\\" + UserDataFolderName) {
        dataFolderExisted = Exists(dataFolder);
    }
    ~UserDataFolderTest() override {
        if (!dataFolderExisted) {
            RemoveDirectoryW(dataFolder.c_str());
        }
    }

    const std::wstring appData;
    const std::wstring dataFolder;
    bool dataFolderExisted = false;
};

TEST_F(UserDataFolderTest, TheApplicationDataFolderIsTheUsers) {
    ASSERT_FALSE(appData.empty());
    EXPECT_NE(appData.back(), L'\\');
    EXPECT_TRUE(GetFileAttributesW(appData.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(UserDataFolderTest, EveryLevelIsCreated) {
    const std::wstring top = UniqueName(L"logtest");
    struct Case {
        std::wstring subPath;
        std::wstring path;
    };
    const Case cases[] = {
        {L"", dataFolder},
        {top + L"\\a\\b", dataFolder + L"\\" + top + L"\\a\\b"},
        {L"\\" + top + L"\\c", dataFolder + L"\\" + top + L"\\c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.subPath));
        EXPECT_EQ(UserDataFolder(c.subPath.c_str()), c.path);
        EXPECT_TRUE(GetFileAttributesW(c.path.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
        EXPECT_TRUE(Exists(c.path));
    }
    EXPECT_EQ(UserDataFolder(nullptr), dataFolder);
    EXPECT_TRUE(RemoveTree(dataFolder + L"\\" + top));
}

TEST(StaysInsideAppData, RefusesWhatClimbsOut) {
    struct Case {
        const wchar_t* folder;
        bool inside;
    };
    const Case cases[] = {
        {L"\\log\\", true},
        {L"\\QuorvelYbPortal\\log\\", true},
        {L"logs", true},
        {L"\\a.b\\.\\c..d\\", true},
        {L"\\..\\", false},
        {L"\\a\\..\\..\\", false},
        {L"..", false},
        {L"/../x/", false},
        {L"\\...\\", false},
        {L"\\.. \\", false},
        {L"\\. .\\", true},
        {L"C:\\x", false},
        {L"\\C:\\x\\", false},
        {L"\\x:stream\\", false},
        {L"\\\\server\\share\\", false},
        {L"//server/share/", false},
        {L"\\\\?\\C:\\x\\", false},
        {L"\\*\\", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StaysInsideAppData(c.folder), c.inside) << testing::PrintToString(std::wstring(c.folder));
    }
}

// The container's `userlog` attribute.
TEST_F(UserDataFolderTest, LogFolderFromUserlog) {
    struct Case {
        const wchar_t* userlog;
        const wchar_t* folder;
    };
    const Case cases[] = {
        {nullptr, L""},
        {L"", L""},
        {L"false", L""},
        {L"FALSE", L"\\FALSE\\"},
        {L"true", L"\\QuorvelYbPortal\\log\\"},
        {L"logs", L"\\logs\\"},
        {L"\\logs", L"\\logs\\"},
        {L"logs\\", L"\\logs\\"},
        {L"\\a\\b\\", L"\\a\\b\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LogFolderFromUserlog(c.userlog), c.folder)
            << testing::PrintToString(std::wstring(c.userlog ? c.userlog : L"(null)"));
    }
}

}  // namespace
