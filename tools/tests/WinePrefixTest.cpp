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

TEST(WinePrefix, ChineseFontsAreReplaced)
{
    const wchar_t* const replacements = L"Software\\Wine\\Fonts\\Replacements";
    // SimSun's faces, also by their Chinese name, take a face of SimSun's metrics; the sans-serif
    // YaHei faces take WenQuanYi.
    for (const wchar_t* face : {L"SimSun", L"NSimSun", L"宋体"}) {
        EXPECT_EQ(ReadString(HKEY_CURRENT_USER, replacements, face), L"AR PL SungtiL GB") << face;
    }
    for (const wchar_t* face : {L"Microsoft YaHei", L"Microsoft YaHei UI", L"微软雅黑"}) {
        EXPECT_EQ(ReadString(HKEY_CURRENT_USER, replacements, face), L"WenQuanYi Micro Hei") << face;
    }
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE,
                         L"Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink",
                         L"Tahoma Bold"),
              L"wqy-microhei.ttc,WenQuanYi Micro Hei");
}

// Dialogs in 9-point SimSun get the dialog units a Windows user has: the font's average character
// is 6 pixels wide and 12 pixels high at 96 DPI.
TEST(WinePrefix, SimSunHasItsWindowsMetrics)
{
    // A memory DC: no display needed. Nine points at 96 DPI are 12 pixels.
    HDC screen = CreateCompatibleDC(nullptr);
    ASSERT_NE(screen, nullptr);
    HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE,
                             FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH, L"宋体");
    ASSERT_NE(font, nullptr);
    HGDIOBJ previous = SelectObject(screen, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(screen, &metrics);
    SIZE letters{};
    GetTextExtentPoint32W(screen, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &letters);
    SelectObject(screen, previous);
    DeleteObject(font);
    DeleteDC(screen);
    EXPECT_EQ((letters.cx / 26 + 1) / 2, 6);
    EXPECT_EQ(metrics.tmHeight, 12);
}

// Wine's own windows (message boxes, captions, tooltips) take the system's fonts. They are
// Microsoft YaHei UI at 9 points, as on Chinese Windows: a face with the Chinese characters and a
// line of 12 to 16 pixels (a face picked as a fallback had lines of 46 pixels).
TEST(WinePrefix, SystemFontsAreTheChineseUiFace)
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    struct Font {
        const char* name;
        const LOGFONTW& font;
    } fonts[] = {{"caption", metrics.lfCaptionFont}, {"small caption", metrics.lfSmCaptionFont},
                 {"menu", metrics.lfMenuFont},       {"status", metrics.lfStatusFont},
                 {"message", metrics.lfMessageFont}};
    HDC screen = CreateCompatibleDC(nullptr);
    ASSERT_NE(screen, nullptr);
    for (const Font& entry : fonts) {
        EXPECT_EQ(entry.font.lfHeight, -12) << entry.name;
        HFONT font = CreateFontIndirectW(&entry.font);
        ASSERT_NE(font, nullptr) << entry.name;
        HGDIOBJ previous = SelectObject(screen, font);
        TEXTMETRICW text{};
        GetTextMetricsW(screen, &text);
        WORD glyph = 0;
        GetGlyphIndicesW(screen, L"\x662F", 1, &glyph, GGI_MARK_NONEXISTING_GLYPHS);  // 是
        SelectObject(screen, previous);
        DeleteObject(font);
        EXPECT_GE(text.tmHeight, 12) << entry.name;
        EXPECT_LE(text.tmHeight, 16) << entry.name;
        EXPECT_NE(glyph, 0xFFFF) << entry.name;
    }
    DeleteDC(screen);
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
