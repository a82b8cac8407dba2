// The suite's fixed keys below HKEY_LOCAL_MACHINE\SOFTWARE\Halvo_Portal_Mini; the test program
// holds the fixed-names lock.
#include "RegistryHelpers.h"

#include "StandIns.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

namespace {

const char Suite[] = "SOFTWARE\\Halvo_Portal_Mini";
const char Tem[] = "SOFTWARE\\Halvo_Portal_Mini\\tem";
const char SetupInfo[] = "SOFTWARE\\Halvo_Portal_Mini\\Pando_pppoe\\SetupInfo";
const char SystemSet[] = "SOFTWARE\\Halvo_Portal_Mini\\Pando_pppoe2\\systemset";

bool WriteRegistryValueForTest(const char* key, const char* name, const std::string& text) {
    return RegSetKeyValueA(HKEY_LOCAL_MACHINE, key, name, REG_SZ, text.c_str(),
                           static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

// The suite's key belongs to the test while it runs and is gone afterwards.
class SuiteKeyTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, Suite))
            << "HKEY_LOCAL_MACHINE\\" << Suite << " was left by another program";
    }
    void TearDown() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, Suite); }
};

TEST_F(SuiteKeyTest, SetupInfoKeyDefaultTemValueOrGivenKey) {
    // No "SetupInfoRegPath": the default key.
    EXPECT_TRUE(WriteSetupInfoValue("SetupPath", "C:\\Program Files\\Halvo"));
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, SetupInfo, "SetupPath"), "C:\\Program Files\\Halvo");
    char buffer[256];
    EXPECT_TRUE(ReadSetupInfoValue("SetupPath", buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer), "C:\\Program Files\\Halvo");

    // A read is bounded by the buffer, terminated, and never creates a key.
    char small[8];
    std::memset(small, 'x', sizeof small);
    EXPECT_FALSE(ReadSetupInfoValue("SetupPath", small, sizeof small));
    EXPECT_EQ(small[0], '\0');
    EXPECT_FALSE(ReadSetupInfoValue("Missing", buffer, sizeof buffer));
    EXPECT_FALSE(ReadSetupInfoValue("SetupPath", buffer, sizeof buffer, "SOFTWARE\\Halvo_Portal_Mini\\Nowhere"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvo_Portal_Mini\\Nowhere"));

    // The "tem" value replaces the default.
    ASSERT_TRUE(WriteRegistryValueForTest(Tem, "SetupInfoRegPath", "SOFTWARE\\Halvo_Portal_Mini\\Moved\\"));
    EXPECT_TRUE(WriteSetupInfoValue("SetupPath", "D:\\Halvo"));
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvo_Portal_Mini\\Moved", "SetupPath"), "D:\\Halvo");
    EXPECT_TRUE(ReadSetupInfoValue("SetupPath", buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer), "D:\\Halvo");

    // A given key replaces both; reading appends the separator.
    EXPECT_TRUE(WriteSetupInfoValue("lnk1", "E:\\x.lnk", "SOFTWARE\\Halvo_Portal_Mini\\Given"));
    EXPECT_TRUE(ReadSetupInfoValue("lnk1", buffer, sizeof buffer, "SOFTWARE\\Halvo_Portal_Mini\\Given"));
    EXPECT_EQ(std::string(buffer), "E:\\x.lnk");

    // Keys longer than 259 bytes are not used.
    const std::string longKey = "SOFTWARE\\Halvo_Portal_Mini\\" + std::string(240, 'k');
    EXPECT_FALSE(WriteSetupInfoValue("SetupPath", "F:\\", longKey.c_str()));
}

TEST_F(SuiteKeyTest, TemValuesTurnBarsIntoLineBreaks) {
    ASSERT_TRUE(WriteRegistryValueForTest(Tem, "Notice", "first|second||"));
    EXPECT_EQ(ReadTemValue("Notice"), "first\nsecond\n\n");
    EXPECT_EQ(ReadTemValue("Missing"), "");
    ASSERT_TRUE(WriteRegistryValueForTest(SetupInfo, "Other", "a|b"));
    EXPECT_EQ(ReadTemValue("Other", SetupInfo), "a\nb");
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvo_Portal_Mini\\tem\\Missing"));

    // Under a double-byte code page "|" may be the second byte of a character: that one stays.
    if (GetACP() == 936) {
        const std::string character = "\x81\x7c";  // U+4E85
        ASSERT_TRUE(WriteRegistryValueForTest(Tem, "Wide", character + "|" + character));
        EXPECT_EQ(ReadTemValue("Wide"), character + "\n" + character);
    }
}

TEST_F(SuiteKeyTest, WriteRegStringDefaultsToTheSystemSetKeyAndRefusesLongTexts) {
    EXPECT_EQ(WriteRegString("AutoRun", "1"), 1);
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, SystemSet, "AutoRun"), "1");
    EXPECT_EQ(WriteRegString("Limit", std::string(259, 'a').c_str(), ""), 1);
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, SystemSet, "Limit"), std::string(259, 'a'));
    EXPECT_EQ(WriteRegString("TooLong", std::string(260, 'a').c_str()), 0);
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, SystemSet, "TooLong"), "<missing>");

    TestKey own;
    EXPECT_EQ(WriteRegString("Name", "value", own.Path().c_str(), HKEY_CURRENT_USER), 1);
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, own.Path(), "Name"), "value");
    RegDeleteTreeA(HKEY_CURRENT_USER, own.Path().c_str());
}

TEST_F(SuiteKeyTest, DeleteRegistryKeyTakesTheWholeTreeAndCreatesNothing) {
    ASSERT_EQ(WriteRegString("Deep", "1", "SOFTWARE\\Halvo_Portal_Mini\\Pando_pppoe2\\systemset\\inner"), 1);
    EXPECT_TRUE(DeleteRegistryKey("SOFTWARE\\Halvo_Portal_Mini\\Pando_pppoe2\\", "systemset"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, SystemSet));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvo_Portal_Mini\\Pando_pppoe2"));
    EXPECT_FALSE(DeleteRegistryKey("SOFTWARE\\Halvo_Portal_Mini\\Pando_pppoe2\\", "systemset"));
    // A missing parent is nothing to delete, and stays missing.
    EXPECT_FALSE(DeleteRegistryKey("SOFTWARE\\Halvo_Portal_Mini\\Missing\\", "tem"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvo_Portal_Mini\\Missing"));
    // No sub key: the parent is not emptied.
    EXPECT_FALSE(DeleteRegistryKey("SOFTWARE\\Halvo_Portal_Mini", ""));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvo_Portal_Mini\\Pando_pppoe2"));
}

TEST_F(SuiteKeyTest, ReadHklmValueIsBoundedByTheBuffer) {
    ASSERT_TRUE(WriteRegistryValueForTest(Tem, "Value", "0123456789"));
    char buffer[11];
    EXPECT_TRUE(ReadHklmValue(Tem, "Value", buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer), "0123456789");
    char small[10];
    EXPECT_FALSE(ReadHklmValue(Tem, "Value", small, sizeof small));
    EXPECT_EQ(small[0], '\0');
    EXPECT_FALSE(ReadHklmValue("SOFTWARE\\Halvo_Portal_Mini\\Missing", "Value", buffer, sizeof buffer));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvo_Portal_Mini\\Missing"));
}

}  // namespace
