// Language packs over documents of Tessel's container, under the code page the test runs in
// (MARKUP_TEST_ACP: 1252 or 936).
#include "CLanguagePack.h"

#include "IModContainer.h"
#include "SetupFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

extern "C" __declspec(dllimport) IModContainer* CreateModContainer() noexcept;

namespace {

bool UnderGbk() {
    const char* acp = std::getenv("MARKUP_TEST_ACP");
    return acp && std::string(acp) == "936";
}

class LanguagePackTest : public ::testing::Test {
protected:
    void SetUp() override {
        container = CreateModContainer();
        ASSERT_NE(container, nullptr);
        pack.SetContainer(container);
    }
    void TearDown() override {
        pack.UnloadLanguagePack();
        container->Shutdown();
    }

    // A pack in the folder "<code>" of the test's folder; its folder.
    std::string WritePack(const std::wstring& code, const std::wstring& modules,
                          const std::wstring& rootAttributes = L"") {
        const std::wstring folder = files.Path() + L"\\" + code;
        CreateDirectoryW(folder.c_str(), nullptr);
        WriteBytes(folder + L"\\Language.xml",
                   Utf8(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<language" + rootAttributes +
                        L">\r\n" + modules + L"</language>\r\n"));
        return Ansi(folder);
    }

    std::string Lookup(const char* module, const char* group, const char* key, size_t size = 1024) {
        std::string buffer(size, '\x7f');
        pack.LookupText(module, group, key, buffer.data(), size);
        return buffer.c_str();
    }

    TempFolder files;
    IModContainer* container = nullptr;
    CLanguagePack pack;
};

const std::wstring Modules =
    L"<module name=\"setup\">\r\n"
    L"  <SetupApp name=\"group name\"><zString6>Close the client?</zString6>"
    L"<Lines>first\\rsecond</Lines><Empty/></SetupApp>\r\n"
    L"</module>\r\n"
    L"<module name=\"Setup\"><SetupApp><zString6>other case</zString6></SetupApp></module>\r\n"
    L"<module name=\"setup\"><SetupApp><OnlySecond>second module</OnlySecond></SetupApp></module>\r\n"
    L"<module name=\"define\"><value><PROGRAM_FILENAME>client.exe</PROGRAM_FILENAME></value></module>\r\n";

TEST_F(LanguagePackTest, LookupsByModuleGroupAndKey) {
    ASSERT_EQ(pack.LoadLanguagePack(WritePack(L"1033", Modules), "Language.xml"), 1);
    EXPECT_EQ(pack.IsPackLoaded(), 1);
    struct Case {
        const char* module;
        const char* group;
        const char* key;
        const char* expected;
    } cases[] = {
        {"setup", "SetupApp", "zString6", "Close the client?"},
        {"define", "value", "PROGRAM_FILENAME", "client.exe"},
        // The first module of the name only; names compare byte for byte.
        {"setup", "SetupApp", "OnlySecond", ""},
        {"Setup", "SetupApp", "zString6", "other case"},
        {"setup", "SetupApp", "Lines", "first\rsecond"},
        {"setup", "SetupApp", "Empty", ""},
        {"setup", "SetupApp", "Missing", ""},
        {"setup", "NoGroup", "zString6", ""},
        {"nomodule", "SetupApp", "zString6", ""},
        // No key: the group's "name" attribute.
        {"setup", "SetupApp", nullptr, "group name"},
        {"setup", "SetupApp", "", "group name"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Lookup(c.module, c.group, c.key), c.expected)
            << c.module << "/" << c.group << "/" << (c.key ? c.key : "(none)");
    }
    // Lookups leave the document rewound: the first one again gives the same text.
    EXPECT_EQ(Lookup("setup", "SetupApp", "zString6"), "Close the client?");
}

TEST_F(LanguagePackTest, ALongTextIsCutToTheBuffer) {
    ASSERT_EQ(pack.LoadLanguagePack(WritePack(L"1033", L"<module name=\"setup\"><g><k>abcdefghij</k></g></module>"),
                                    "Language.xml"),
              1);
    EXPECT_EQ(Lookup("setup", "g", "k", 5), "abcd");
    EXPECT_EQ(Lookup("setup", "g", "k", 1), "");
    EXPECT_EQ(Lookup("setup", "g", "k", 11), "abcdefghij");
    EXPECT_EQ(pack.LookupText("setup", "g", "k", 3), "abc");
}

TEST_F(LanguagePackTest, ACutNeverSplitsADoubleByteCharacter) {
    if (!UnderGbk()) {
        GTEST_SKIP() << "double-byte characters need code page 936";
    }
    // Four Chinese characters: 8 bytes in GBK.
    ASSERT_EQ(pack.LoadLanguagePack(WritePack(L"2052_936", L"<module name=\"setup\"><g><k>安装程序</k></g></module>"),
                                    "Language.xml"),
              1);
    EXPECT_EQ(Lookup("setup", "g", "k"), Ansi(L"安装程序"));
    EXPECT_EQ(Lookup("setup", "g", "k", 6), Ansi(L"安装")) << "5 bytes fit: two whole characters";
    EXPECT_EQ(Lookup("setup", "g", "k", 7), Ansi(L"安装程"));
    EXPECT_EQ(Lookup("setup", "g", "k", 2), "");
}

TEST_F(LanguagePackTest, ASecondLoadKeepsTheFirstPack) {
    const std::string first = WritePack(L"1033", L"<module name=\"setup\"><g><k>first</k></g></module>");
    const std::string second = WritePack(L"2052_936", L"<module name=\"setup\"><g><k>second</k></g></module>");
    ASSERT_EQ(pack.LoadLanguagePack(first, "Language.xml"), 1);
    EXPECT_EQ(pack.LoadLanguagePack(second, "Language.xml"), 1);
    EXPECT_EQ(Lookup("setup", "g", "k"), "first");
    pack.UnloadLanguagePack();
    EXPECT_EQ(pack.IsPackLoaded(), 0);
    EXPECT_EQ(Lookup("setup", "g", "k"), "");
    ASSERT_EQ(pack.LoadLanguagePack(second, "Language.xml"), 1);
    EXPECT_EQ(Lookup("setup", "g", "k"), "second");
}

TEST_F(LanguagePackTest, AMissingOrMalformedPackGivesEmptyTexts) {
    EXPECT_EQ(pack.LoadLanguagePack(Ansi(files.Path()) + "\\missing", "Language.xml"), 0);
    EXPECT_EQ(pack.IsPackLoaded(), 0);
    EXPECT_EQ(Lookup("setup", "g", "k"), "");

    const std::wstring folder = files.Path() + L"\\bad";
    CreateDirectoryW(folder.c_str(), nullptr);
    WriteBytes(folder + L"\\Language.xml", "<language><module name=\"setup\"><g><k>x</k></g>");
    EXPECT_EQ(pack.LoadLanguagePack(Ansi(folder), "Language.xml"), 0);
    EXPECT_EQ(pack.GetPackFont(), nullptr);
}

TEST_F(LanguagePackTest, WithoutContainerNothingLoads) {
    CLanguagePack alone;
    EXPECT_EQ(alone.LoadLanguagePack(WritePack(L"1033", Modules), "Language.xml"), 0);
    char buffer[16] = "x";
    alone.LookupText("setup", "SetupApp", "zString6", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
}

TEST_F(LanguagePackTest, TheFontComesFromTheRootAttributes) {
    ASSERT_EQ(pack.LoadLanguagePack(WritePack(L"a", Modules, L" fontsize=\" 12px\" fontname=\"Tahoma\""),
                                    "Language.xml"),
              1);
    HFONT font = pack.GetPackFont();
    ASSERT_NE(font, nullptr);
    LOGFONTA description = {};
    ASSERT_EQ(GetObjectA(font, sizeof description, &description), static_cast<int>(sizeof description));
    EXPECT_EQ(description.lfHeight, 12);
    EXPECT_STREQ(description.lfFaceName, "Tahoma");
    // The lookups still start from the top after the font was read.
    EXPECT_EQ(Lookup("setup", "SetupApp", "zString6"), "Close the client?");
    pack.UnloadLanguagePack();
    EXPECT_EQ(pack.GetPackFont(), nullptr);

    struct Case {
        const wchar_t* attributes;
    } withoutFont[] = {{L" fontsize=\"0\" fontname=\"Tahoma\""},
                       {L" fontsize=\"-3\" fontname=\"Tahoma\""},
                       {L" fontsize=\"12\" fontname=\"\""},
                       {L" fontname=\"Tahoma\""},
                       {L""}};
    for (const Case& c : withoutFont) {
        pack.UnloadLanguagePack();
        ASSERT_EQ(pack.LoadLanguagePack(WritePack(L"b", Modules, c.attributes), "Language.xml"), 1);
        EXPECT_EQ(pack.GetPackFont(), nullptr) << testing::PrintToString(std::wstring(c.attributes));
    }
}

TEST_F(LanguagePackTest, ALongFaceNameIsCutToThirtyOneBytes) {
    ASSERT_EQ(pack.LoadLanguagePack(WritePack(L"a", Modules, L" fontsize=\"9\" fontname=\"" +
                                                                 std::wstring(40, L'F') + L"\""),
                                    "Language.xml"),
              1);
    LOGFONTA description = {};
    ASSERT_NE(pack.GetPackFont(), nullptr);
    GetObjectA(pack.GetPackFont(), sizeof description, &description);
    EXPECT_EQ(std::string(description.lfFaceName), std::string(31, 'F'));
}

TEST(LanguageText, CarriageReturnsAndCuts) {
    EXPECT_EQ(ExpandCarriageReturns("a\\rb\\r"), "a\rb\r");
    EXPECT_EQ(ExpandCarriageReturns("a\\nb\\\\rc"), "a\\nb\\\rc");
    EXPECT_EQ(CutToBuffer("abc", 0), "");
    EXPECT_EQ(CutToBuffer("abc", 3), "ab");
}

TEST_F(LanguagePackTest, ATenMegabytePackLoadsWithoutHanging) {
    std::wstring modules = L"<module name=\"setup\"><g><k>found</k></g></module>\r\n";
    const std::wstring filler = L"<module name=\"filler\"><g><k>" + std::wstring(1000, L'x') + L"</k></g></module>\r\n";
    while (modules.size() < 10u * 1024 * 1024) {
        modules += filler;
    }
    ASSERT_EQ(pack.LoadLanguagePack(WritePack(L"big", modules), "Language.xml"), 1);
    EXPECT_EQ(Lookup("setup", "g", "k"), "found");
    EXPECT_EQ(Lookup("none", "g", "k"), "");
}

}  // namespace
