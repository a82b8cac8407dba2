// What the language dialog lists and preselects: "Setup.xml", the packs that exist and the view
// packages of the package list.
#include "CLanguageSelection.h"

#include "CDeploySession.h"
#include "FixedKeys.h"
#include "SetupFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class LanguageSelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // View packages for 2052_936, 1033 and 1041; packs for 2052_936, 1033 and 1028.
        setup.WriteStandard(Package(L"client") + ViewPackage(L"view2052", L"2052_936") +
                            ViewPackage(L"view1033", L"1033") + ViewPackage(L"view1041", L"1041") +
                            Package(L"notview", 1, L"<language><code>1028</code></language>"));
        for (const wchar_t* code : {L"2052_936", L"1033", L"1028"}) {
            setup.WriteLanguageFile(code, L"Language.xml", "<language/>");
        }
        ASSERT_EQ(session.LoadPackages(setup.AnsiFolder()), 0);
    }

    void WriteSetupXml(const std::wstring& options) {
        setup.WriteText(L"Setup.xml", L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Language>\r\n" +
                                          options + L"</Language>\r\n");
    }

    std::vector<std::string> Codes(const CLanguageSelection& selection) {
        std::vector<std::string> codes;
        for (const LanguageChoice& entry : selection.Entries()) {
            codes.push_back(entry.code + "=" + entry.desc);
        }
        return codes;
    }

    FixedKeysGuard keys;
    SetupFolder setup;
    std::string target, base, rest;
    CDeploySession session{InstallTarget{target, base, rest}};
};

const std::wstring Options =
    L"<option code=\"1033\">\r\n"
    L"  <l code=\"2052_936\" desc=\"Chinese\"/>\r\n"
    L"  <l code=\"1033\" desc=\"English\"/>\r\n"
    L"  <l code=\"1041\" desc=\"Japanese\"/>\r\n"       // no pack
    L"  <l code=\"1028\" desc=\"Traditional\"/>\r\n"    // no view package
    L"  <l code=\"..\\1033\" desc=\"Climbing\"/>\r\n"   // not a language code
    L"  <l code=\"1033\" desc=\"English again\"/>\r\n"
    L"</option>\r\n"
    L"<option code=\"2052_936\"><l code=\"1033\" desc=\"Yingwen\"/></option>\r\n";

TEST_F(LanguageSelectionTest, TheListHoldsLanguagesWithPackAndViewPackage) {
    WriteSetupXml(Options);
    CLanguageSelection selection("1033");
    int index = -2;
    ASSERT_TRUE(selection.FillLanguageList(session.Container(), session, setup.AnsiFolder(), &index));
    EXPECT_EQ(Codes(selection),
              (std::vector<std::string>{"2052_936=Chinese", "1033=English", "1033=English again"}));
    EXPECT_EQ(index, 2) << "the last entry of the current code";
    EXPECT_EQ(selection.Preselect(setup.AnsiFolder(), index), 2);
}

TEST_F(LanguageSelectionTest, TheOptionOfTheCurrentCodeIsListed) {
    WriteSetupXml(Options);
    CLanguageSelection selection("2052_936");
    int index = -2;
    ASSERT_TRUE(selection.FillLanguageList(session.Container(), session, setup.AnsiFolder(), &index));
    EXPECT_EQ(Codes(selection), (std::vector<std::string>{"1033=Yingwen"}));
    EXPECT_EQ(index, -1);
}

TEST_F(LanguageSelectionTest, LanguageIniPreselectsByPrefixInAnyCase) {
    WriteSetupXml(L"<option code=\"x\"><l code=\"2052_936\" desc=\"Chinese\"/><l code=\"1033\" desc=\"English\"/></option>");
    CLanguageSelection selection("x");
    int index = -2;
    ASSERT_TRUE(selection.FillLanguageList(session.Container(), session, setup.AnsiFolder(), &index));
    EXPECT_EQ(index, -1);
    struct Case {
        const char* ini;  // null: no Language.ini
        int selected;
    } cases[] = {{"[LANGUAGE]\r\ndefault=engl\r\n", 1},
                 {"[LANGUAGE]\r\ndefault=Chinese\r\n", 0},
                 {"[LANGUAGE]\r\ndefault=French\r\n", -1},
                 {nullptr, 0}};
    for (const Case& c : cases) {
        DeleteFileW(setup.Path(L"Language.ini").c_str());
        if (c.ini) {
            WriteBytes(setup.Path(L"Language.ini"), c.ini);
        }
        EXPECT_EQ(selection.Preselect(setup.AnsiFolder(), index), c.selected) << (c.ini ? c.ini : "none");
    }
}

TEST_F(LanguageSelectionTest, SelectingADescriptionGivesItsFirstCode) {
    WriteSetupXml(L"<option code=\"x\"><l code=\"2052_936\" desc=\"Same\"/><l code=\"1033\" desc=\"Same\"/>"
                  L"<l code=\"1033\" desc=\"English\"/></option>");
    CLanguageSelection selection("x");
    int index = 0;
    ASSERT_TRUE(selection.FillLanguageList(session.Container(), session, setup.AnsiFolder(), &index));
    selection.SelectDescription("English");
    EXPECT_EQ(selection.Code(), "1033");
    selection.SelectDescription("Same");
    EXPECT_EQ(selection.Code(), "2052_936");
    selection.SelectDescription("Unknown");
    EXPECT_EQ(selection.Code(), "2052_936");
}

TEST_F(LanguageSelectionTest, WithoutSetupXmlTheDialogEndsAsCancelled) {
    CLanguageSelection selection;
    int index = 0;
    EXPECT_FALSE(selection.FillLanguageList(session.Container(), session, setup.AnsiFolder(), &index));
    EXPECT_EQ(index, -1);
    EXPECT_TRUE(selection.Entries().empty());
    EXPECT_EQ(selection.Preselect(setup.AnsiFolder(), index), -1);
}

TEST_F(LanguageSelectionTest, ViewPackagesAreFoundByCodeInAnyCase) {
    EXPECT_TRUE(HasViewPackFor(session, "2052_936"));
    EXPECT_TRUE(HasViewPackFor(session, "1041"));
    EXPECT_FALSE(HasViewPackFor(session, "1028")) << "not a view package";
    EXPECT_FALSE(HasViewPackFor(session, "2052"));
}

TEST(LanguageCode, Forms) {
    for (const char* code : {"1033", "2052_936", "1", "12345_12345"}) {
        EXPECT_TRUE(IsLanguageCode(code)) << code;
    }
    for (const char* text : {"", "..\\1033", "1033\\..", "123456", "2052_", "_936", "2052_936_1",
                             "20a2", "\"1033\"", "1033 ", "2052-936", "12345_123456"}) {
        EXPECT_FALSE(IsLanguageCode(text)) << text;
    }
}

}  // namespace
