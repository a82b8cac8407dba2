// Checks the settings that tools/wine-run.sh puts into the test prefix. Run once with the default
// locale and once with LC_ALL=zh_CN.UTF-8, which must switch the ANSI code page to 936.
#include "ShellFolders.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <string>

namespace {

std::wstring ReadString(HKEY root, const wchar_t* path, const wchar_t* name)
{
    wchar_t buffer[256] = {};
    DWORD size = sizeof(buffer);
    if (RegGetValueW(root, path, name, RRF_RT_REG_SZ | RRF_RT_REG_MULTI_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS)
        return L"<missing>";
    return buffer;
}

}  // namespace

TEST(WinePrefix, AnsiCodePageFollowsLocale)
{
    const char* locale = std::getenv("LC_ALL");
    const bool chinese = locale && std::string(locale).rfind("zh_CN", 0) == 0;
    EXPECT_EQ(GetACP(), chinese ? 936u : 1252u);
}

TEST(WinePrefix, WindowsAreNotManaged)
{
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, L"Software\\Wine\\X11 Driver", L"Managed"), L"N");
}

TEST(WinePrefix, ChineseFontsAreLinked)
{
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, L"Software\\Wine\\Fonts\\Replacements", L"SimSun"),
              L"WenQuanYi Micro Hei");
    // The installer's windows name these faces by their Chinese names.
    for (const wchar_t* face : {L"宋体", L"微软雅黑"}) {
        EXPECT_EQ(ReadString(HKEY_CURRENT_USER, L"Software\\Wine\\Fonts\\Replacements", face),
                  L"WenQuanYi Micro Hei");
    }
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE,
                         L"Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink",
                         L"Tahoma Bold"),
              L"wqy-microhei.ttc,WenQuanYi Micro Hei");
}

// Tests make and delete shortcuts on the desktop and in the start menu: these folders, and the other
// per-user folders Wine would link to the Linux home, are plain folders inside the prefix.
TEST(WinePrefix, ShellFoldersArePlainFoldersInsideThePrefix)
{
    const int folders[] = {CSIDL_DESKTOP,          CSIDL_DESKTOPDIRECTORY, CSIDL_PROGRAMS,
                           CSIDL_STARTUP,          CSIDL_PERSONAL,         CSIDL_MYMUSIC,
                           CSIDL_MYPICTURES,       CSIDL_MYVIDEO,          CSIDL_COMMON_PROGRAMS,
                           CSIDL_COMMON_STARTUP,   CSIDL_COMMON_DESKTOPDIRECTORY};
    for (const int csidl : folders) {
        const std::wstring folder = SpecialFolder(csidl);
        ASSERT_FALSE(folder.empty()) << "CSIDL " << csidl;
        EXPECT_EQ(WhyNotPlainFolderInPrefix(folder), L"") << "CSIDL " << csidl;
    }
}
