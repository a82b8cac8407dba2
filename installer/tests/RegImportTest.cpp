#include "RegImport.h"

#include "DebugOutputCapture.h"
#include "StandIns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Every "$K" of a text becomes the test's key.
std::string WithKey(std::string text, const std::string& key) {
    for (size_t at = text.find("$K"); at != std::string::npos; at = text.find("$K", at + key.size())) {
        text.replace(at, 2, key);
    }
    return text;
}

std::vector<unsigned> ProblemLines(const ImportProblems& problems) {
    std::vector<unsigned> lines;
    for (const ImportProblem& problem : problems) {
        lines.push_back(problem.line);
    }
    return lines;
}

struct ExpectedValue {
    const char* key;  // below the test's key ("" for the key itself)
    const char* name;
    const char* value;  // "<missing>" for a value that must not exist
};

struct RegTextCase {
    const char* label;
    std::string text;
    std::vector<ExpectedValue> values;
    std::vector<unsigned> problemLines;
};

std::vector<RegTextCase> RegTextCases() {
    return {
        {"key line, quoted value, a later key line switches",
         "[HKEY_LOCAL_MACHINE\\$K\\Test]\r\nName=\"Value\"\r\n[HKEY_LOCAL_MACHINE\\$K\\Other]\r\n"
         "Name2=V2\r\n",
         {{"\\Test", "Name", "Value"}, {"\\Other", "Name2", "V2"}, {"\\Test", "Name2", "<missing>"}},
         {}},
        {"comments, empty lines and a line starting with \"=\" write nothing",
         "[HKEY_LOCAL_MACHINE\\$K]\r\n*Star=1\r\n\r\n=Nameless\r\n   \r\nKept=1\r\n",
         {{"", "*Star", "<missing>"}, {"", "Star", "<missing>"}, {"", "", "<missing>"},
          {"", "Kept", "1"}},
         {4}},
        {"lines ended by CR alone",
         "[HKEY_LOCAL_MACHINE\\$K]\rA=1\rB=2\r",
         {{"", "A", "1"}, {"", "B", "2"}},
         {}},
        {"lines ended by LF alone, and by a zero byte",
         std::string("[HKEY_LOCAL_MACHINE\\$K]\nA=1\nB=2") + '\0' + "C=3",
         {{"", "A", "1"}, {"", "B", "2"}, {"", "C", "3"}},
         {}},
        {"a key line without the root name, blanks and quotes trimmed",
         "  [$K\\Plain]  \r\n\t\"Name\" = \"Value with = and \\ inside\"\r\n",
         {{"\\Plain", "Name", "Value with = and \\ inside"}},
         {}},
        {"backslashes are stored as written",
         "[HKEY_LOCAL_MACHINE\\$K]\r\nPath=C:\\dir\\n\\file\r\n",
         {{"", "Path", "C:\\dir\\n\\file"}},
         {}},
        {"another root is refused with its values, up to the next key line",
         "[HKEY_CURRENT_USER\\Software\\$K]\r\nLost=1\r\n[HKEY_LOCAL_MACHINE\\$K]\r\nFound=1\r\n",
         {{"", "Lost", "<missing>"}, {"", "Found", "1"}},
         {1, 2}},
        {"short root names and HKEY_LOCAL_MACHINE in other letter case are refused",
         "[HKCU\\$K]\r\nA=1\r\n[HKLM\\$K]\r\nB=1\r\n[hkey_local_machine\\$K]\r\nC=1\r\n"
         "[HKEY_CLASSES_ROOT\\$K]\r\n[HKEY_USERS\\$K]\r\n[HKEY_CURRENT_CONFIG]\r\nD=1\r\n",
         {{"", "A", "<missing>"}, {"", "B", "<missing>"}, {"", "C", "<missing>"},
          {"", "D", "<missing>"}},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"a line of no known form",
         "[HKEY_LOCAL_MACHINE\\$K]\r\njust words\r\n[unclosed\r\nAfter=1\r\n",
         {{"", "After", "1"}},
         {2, 3}},
    };
}

TEST(ImportRegTextTest, LinesAsTheFileFormatSays) {
    for (const RegTextCase& c : RegTextCases()) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        TestKey key;
        const std::wstring file = folder / L"RegFile.bin";
        ASSERT_TRUE(WriteBytes(file, WithKey(c.text, key.Path())));
        ImportProblems problems;
        EXPECT_EQ(ImportRegText(Ansi(file), &problems), 1);
        for (const ExpectedValue& v : c.values) {
            EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, key.Path() + v.key, v.name), v.value)
                << v.key << " " << v.name;
        }
        EXPECT_EQ(ProblemLines(problems), c.problemLines);
        for (const ImportProblem& problem : problems) {
            EXPECT_EQ(problem.file, Ansi(file));
            EXPECT_FALSE(problem.reason.empty());
        }
        // A refused root leaves nothing below HKEY_LOCAL_MACHINE named after it, nor in that root.
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "HKEY_CURRENT_USER"));
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\" + key.Path()));
    }
}

TEST(ImportRegTextTest, ValuesBeforeTheFirstKeyLineGoDirectlyBelowTheRoot) {
    TempFolder folder;
    const std::string name = Ansi(UniqueName(L"InstallerSystemTestValue"));
    ASSERT_TRUE(WriteBytes(folder / L"setup.bin", name + "=at the root\r\n"));
    EXPECT_EQ(ImportRegText(Ansi(folder / L"setup.bin")), 1);
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, "", name), "at the root");
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, nullptr, name.c_str());
}

TEST(ImportRegTextTest, LongLinesAndLargeFilesLoseNothing) {
    TempFolder folder;
    TestKey key;
    const std::string longValue(20000, 'x');
    std::string large = "[HKEY_LOCAL_MACHINE\\" + key.Path() + "]\r\nLong=" + longValue + "\r\n";
    while (large.size() < 300 * 1024) {
        large += "* a comment line that pads the file to well over the old limit of 200,000 bytes\r\n";
    }
    large += "Last=at the end";
    ASSERT_TRUE(WriteBytes(folder / L"large.bin", large));
    ImportProblems problems;
    EXPECT_EQ(ImportRegText(Ansi(folder / L"large.bin"), &problems), 1);
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, key.Path(), "Long"), longValue);
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, key.Path(), "Last"), "at the end");
    EXPECT_TRUE(problems.empty());
}

TEST(ImportRegTextTest, RefusesAFileOver16MiBAndAMissingFile) {
    TempFolder folder;
    TestKey key;
    std::string huge = "[HKEY_LOCAL_MACHINE\\" + key.Path() + "]\r\nFirst=1\r\n";
    huge.resize(20u << 20, '*');
    ASSERT_TRUE(WriteBytes(folder / L"huge.bin", huge));
    ImportProblems problems;
    EXPECT_EQ(ImportRegText(Ansi(folder / L"huge.bin"), &problems), 0);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, key.Path()));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].reason.find("16 MiB"), std::string::npos) << problems[0].reason;

    problems.clear();
    EXPECT_EQ(ImportRegText(Ansi(folder / L"missing.bin"), &problems), 0);
    EXPECT_EQ(problems.size(), 1u);
}

TEST(ImportRegTextTest, ProblemsGoToTheDebuggerOutput) {
    const ImportProblems problems = {{"C:\\setup\\RegFile.bin", 7, "line of no known form"},
                                     {"C:\\setup\\a.ini", 0, "no \"keyvalue\": nothing written"}};
    DebugOutputCapture capture;
    WriteImportProblems(problems);
    EXPECT_EQ(capture.Captured(),
              "C:\\setup\\RegFile.bin(7): line of no known form\n"
              "C:\\setup\\a.ini: no \"keyvalue\": nothing written\n");
}

TEST(HexToBytesTest, PairsOfDigitsHighNibbleFirst) {
    const struct {
        const char* text;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"", {}},
        {"abc", {0x0A, 0xBC}},
        {"1G", {0x10}},
        {"00fF7e", {0x00, 0xFF, 0x7E}},
        {"zz-1", {0x00, 0x01}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexToBytes(c.text), c.bytes) << c.text;
    }
}

class BinIniTest : public testing::Test {
protected:
    std::string WriteIni(const std::string& body) {
        const std::wstring path = folder_ / (L"value" + std::to_wstring(++count_) + L".ini");
        EXPECT_TRUE(WriteBytes(path, "[KEY]\r\n" + body));
        return Ansi(path);
    }
    std::string Ini(const char* mainKey, const std::string& hex) {
        return WriteIni(std::string("main_key=") + mainKey + "\r\nsub_key=" + key_.Path() +
                        "\r\nkey=Bin\r\nkeyvalue=" + hex + "\r\n");
    }
    std::vector<unsigned char> Stored(HKEY root, DWORD* type) {
        return ReadRegistryValue(root, key_.Path(), "Bin", type);
    }
    FILETIME LastWrite(HKEY root) {
        HKEY opened = nullptr;
        FILETIME time = {};
        if (RegOpenKeyExA(root, key_.Path().c_str(), 0, KEY_READ, &opened) == ERROR_SUCCESS) {
            RegQueryInfoKeyA(opened, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, &time);
            RegCloseKey(opened);
        }
        return time;
    }

    TempFolder folder_;
    TestKey key_;
    int count_ = 0;
};

TEST_F(BinIniTest, WritesTheBinaryValueBelowTheNamedRoot) {
    ImportProblems problems;
    EXPECT_TRUE(ImportRegBinIni(Ini("hkey_current_user", "0102ab"), &problems));
    DWORD type = 0;
    EXPECT_EQ(Stored(HKEY_CURRENT_USER, &type), (std::vector<unsigned char>{0x01, 0x02, 0xAB}));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_TRUE(problems.empty());
    RegDeleteTreeA(HKEY_CURRENT_USER, key_.Path().c_str());

    // Any other root name, the empty one included, means HKEY_LOCAL_MACHINE.
    for (const char* other : {"", "HKEY_NOWHERE"}) {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, key_.Path().c_str());
        EXPECT_TRUE(ImportRegBinIni(Ini(other, "ff"), &problems));
        EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, &type), std::vector<unsigned char>{0xFF}) << other;
    }
}

TEST_F(BinIniTest, TheSameBytesLeaveTheRegistryUntouchedAStringOfThemIsRewritten) {
    const std::string ini = Ini("HKEY_LOCAL_MACHINE", "414243");
    ASSERT_TRUE(ImportRegBinIni(ini));
    const FILETIME before = LastWrite(HKEY_LOCAL_MACHINE);
    Sleep(20);
    EXPECT_TRUE(ImportRegBinIni(ini));
    const FILETIME after = LastWrite(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(CompareFileTime(&before, &after), 0);

    ASSERT_TRUE(WriteRegistryValue(HKEY_LOCAL_MACHINE, key_.Path(), "Bin", "ABC", 3, REG_SZ));
    EXPECT_TRUE(ImportRegBinIni(ini));
    DWORD type = 0;
    EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, &type), (std::vector<unsigned char>{'A', 'B', 'C'}));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    // The key's time does tell a write.
    const FILETIME rewritten = LastWrite(HKEY_LOCAL_MACHINE);
    EXPECT_NE(CompareFileTime(&after, &rewritten), 0);
}

TEST_F(BinIniTest, DoubtfulValuesAreReportedAndKeepTheirRules) {
    // 5,001 digits: read whole, as led by "0".
    std::string digits(5001, '7');
    ImportProblems problems;
    EXPECT_TRUE(ImportRegBinIni(Ini("HKEY_LOCAL_MACHINE", digits), &problems));
    DWORD type = 0;
    std::vector<unsigned char> expected(2501, 0x77);
    expected[0] = 0x07;
    EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, &type), expected);
    EXPECT_EQ(problems.size(), 1u);

    problems.clear();
    EXPECT_TRUE(ImportRegBinIni(Ini("HKEY_LOCAL_MACHINE", "12x4"), &problems));
    EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, &type), (std::vector<unsigned char>{0x12, 0x04}));
    EXPECT_EQ(problems.size(), 1u);

    // No "keyvalue", or no file: nothing written, and said so.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, key_.Path().c_str());
    problems.clear();
    EXPECT_TRUE(ImportRegBinIni(WriteIni("sub_key=" + key_.Path() + "\r\nkey=Bin\r\n"), &problems));
    EXPECT_TRUE(ImportRegBinIni(Ansi(folder_ / L"missing.ini"), &problems));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, key_.Path()));
    EXPECT_EQ(problems.size(), 2u);
}

// A key the registry will not make (a stable key below a volatile one): the value is reported as
// not written, by both kinds of file; the doubtful values above are not.
TEST_F(BinIniTest, AValueTheRegistryRefusesIsReportedAsNotWritten) {
    const std::string volatileKey = key_.Path() + "\\Volatile";
    HKEY made = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, volatileKey.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &made, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(made);
    ImportProblems problems;
    EXPECT_TRUE(ImportRegBinIni(WriteIni("sub_key=" + volatileKey + "\\Inner\r\nkey=Bin\r\nkeyvalue=01\r\n"),
                                &problems));
    const std::wstring text = folder_ / L"refused.bin";
    ASSERT_TRUE(WriteBytes(text, "[HKEY_LOCAL_MACHINE\\" + volatileKey + "\\Inner]\r\nA=1\r\n"));
    EXPECT_EQ(ImportRegText(Ansi(text), &problems), 1);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_TRUE(problems[0].notWritten && problems[1].notWritten);
    EXPECT_TRUE(AnyValueNotWritten(problems));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, volatileKey + "\\Inner"));

    problems.clear();
    EXPECT_TRUE(ImportRegBinIni(Ini("HKEY_LOCAL_MACHINE", "12x4"), &problems));
    EXPECT_EQ(problems.size(), 1u);
    EXPECT_FALSE(AnyValueNotWritten(problems));
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, volatileKey.c_str());
}

TEST(RegistryValueTest, ReadingNeverCreatesAKey) {
    TestKey key;
    DWORD type = 0;
    EXPECT_TRUE(ReadRegistryValue(HKEY_LOCAL_MACHINE, key.Path(), "None", &type).empty());
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, key.Path()));
    ASSERT_TRUE(WriteRegistryValue(HKEY_LOCAL_MACHINE, key.Path() + "\\a\\b", "V", "\x01\x02", 2,
                                   REG_BINARY));
    EXPECT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE, key.Path() + "\\a\\b", "V", &type),
              (std::vector<unsigned char>{1, 2}));
    // An empty value reads as none.
    ASSERT_TRUE(WriteRegistryValue(HKEY_LOCAL_MACHINE, key.Path(), "Empty", "", 0, REG_BINARY));
    EXPECT_TRUE(ReadRegistryValue(HKEY_LOCAL_MACHINE, key.Path(), "Empty", &type).empty());
}

// A folder tree of the test's own: "name" makes a file, "name\" a folder, "name=text" a file with
// that text.
class ListFileTest : public testing::Test {
protected:
    void Make(std::initializer_list<std::string> entries) {
        for (const std::string& entry : entries) {
            const size_t equals = entry.find('=');
            const std::string name = entry.substr(0, equals);
            const std::wstring path = folder_ / WideFromAnsi(name);
            if (name.back() == '\\') {
                ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << name;
            } else {
                ASSERT_TRUE(WriteBytes(path, equals == std::string::npos ? "" : entry.substr(equals + 1)));
            }
        }
    }
    // The listed paths relative to the folder, sorted.
    std::vector<std::string> Relative(const std::vector<std::string>& paths) {
        std::vector<std::string> relative;
        const std::string base = Ansi(folder_.Path()) + "\\";
        for (const std::string& path : paths) {
            EXPECT_EQ(path.compare(0, base.size(), base), 0) << path;
            relative.push_back(path.substr(base.size()));
        }
        std::sort(relative.begin(), relative.end());
        return relative;
    }
    std::string Folder() const { return Ansi(folder_.Path()); }

    TempFolder folder_;
};

TEST_F(ListFileTest, ASubFolderWithItsOwnListGivesOnlyWhatThatListNames) {
    Make({"a.dll", "b.txt", "sub\\", "sub\\x.dll", "sub\\y.dll", "sub\\reg.ini=x.dll\r\n",
          "all\\", "all\\p.ocx", "all\\q.dll", "reg.ini=a.dll\r\nsub\r\n\r\nall\r\n"});
    std::vector<std::string> list;
    EXPECT_TRUE(ListFilesByListFile(Folder(), &list, "reg.ini", true));
    EXPECT_EQ(Relative(list), (std::vector<std::string>{"a.dll", "all\\p.ocx", "all\\q.dll",
                                                        "sub\\x.dll"}));
}

TEST_F(ListFileTest, WithoutAListEveryFileIsListedEachSubFolderByItsOwnList) {
    Make({"a.dll", "sub\\", "sub\\x.dll", "sub\\y.dll", "sub\\copy.ini=y.dll\n"});
    std::vector<std::string> list;
    EXPECT_TRUE(ListFilesByListFile(Folder(), &list, "copy.ini", true));
    EXPECT_EQ(Relative(list), (std::vector<std::string>{"a.dll", "sub\\y.dll"}));
    list.clear();
    Make({"copy.ini=a.dll\n"});
    EXPECT_TRUE(ListFilesByListFile(Folder(), &list, "copy.ini", false));
    EXPECT_EQ(Relative(list), (std::vector<std::string>{"a.dll", "copy.ini", "sub\\y.dll"}));
    list.clear();
    EXPECT_TRUE(ListFilesByListFile("", &list, "copy.ini", true));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(ListFilesByListFile(Folder() + "\\missing", &list, "copy.ini", false));
}

TEST_F(ListFileTest, ALineThatNamesNothingInTheFolderEndsTheListingWithFalse) {
    Make({"a.dll", "b.dll", "sub\\", "sub\\c.dll"});
    const std::string cases[] = {
        "missing.dll",
        "a.dll,DllRegisterServer,DllUnregisterServer",
        ".",
        "..",
        "..\\a.dll",
        "sub\\..\\a.dll",
        "sub\\.",
        "C:\\windows\\system32\\kernel32.dll",
        "C:a.dll",
        "\\windows",
        "/windows",
        "\\\\server\\share\\a.dll",
    };
    for (const std::string& line : cases) {
        std::vector<std::string> list;
        ASSERT_TRUE(WriteBytes(folder_ / L"reg.ini", "a.dll\r\n" + line + "\r\nb.dll\r\n"));
        EXPECT_FALSE(ListFilesByListFile(Folder(), &list, "reg.ini", true)) << line;
        // What came before stays.
        EXPECT_EQ(Relative(list), std::vector<std::string>{"a.dll"}) << line;
    }
}

}  // namespace

namespace {

std::string Gbk(const std::wstring& text) {
    std::string bytes(text.size() * 2 + 1, '\0');
    bytes.resize(WideCharToMultiByte(936, 0, text.c_str(), static_cast<int>(text.size()),
                                     bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr));
    return bytes;
}

std::wstring ReadWide(const std::wstring& key, const std::wstring& name) {
    wchar_t buffer[256] = L"";
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, buffer,
                     &size) != ERROR_SUCCESS) {
        return L"<missing>";
    }
    return buffer;
}

TEST(ImportRegTextTest, DoubleByteTextsOfCodePage936) {
    if (GetACP() != 936) {
        GTEST_SKIP() << "needs the double-byte code page 936";
    }
    TempFolder folder;
    TestKey key;
    // "亅" ends in the byte of "|", "乗" in that of "\".
    const std::wstring value = L"值亅乗|=";
    ASSERT_TRUE(WriteBytes(folder / L"RegFile.bin", "[HKEY_LOCAL_MACHINE\\" + key.Path() + "\\" +
                                                        Gbk(L"中文") + "]\r\n" + Gbk(L"名称") +
                                                        "=\"" + Gbk(value) + "\"\r\n"));
    ImportProblems problems;
    EXPECT_EQ(ImportRegText(Ansi(folder / L"RegFile.bin"), &problems), 1);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(ReadWide(WideFromAnsi(key.Path()) + L"\\中文", L"名称"), value);
}

}  // namespace
