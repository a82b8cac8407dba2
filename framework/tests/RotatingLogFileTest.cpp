// The real file code under Wine: every test works in a folder of its own, made current, so the log
// files land there (an empty folder means the current one).
#include "RotatingLogFile.h"

#include "LogTestSupport.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

namespace {

using namespace logtest;

// The clock's date and time stay the same for every line, so one constant serves as the prefix
// throughout. Month, day, hour, minute and second carry no leading zeros.
const std::string Prefix = "2024-3-7 9:5:3.42 [INFO] - ";

// Tests write through a RotatingLogFile that is local to the test body, then compare the bytes or
// lines on disk. The file object goes before the fixture's folder and clock do, and it keeps using
// the clock by pointer until then.
class RotatingLogFileTest : public ::testing::Test {
protected:
    // With a tick that moves on, the flood limit does not cut the long runs of lines; the flood
    // test turns this off again.
    RotatingLogFileTest() { clock.advance = true; }

    // Lines "line <first>" … "line <last>" at level INFO.
    static void WriteNumbered(RotatingLogFile& file, int first, int last) {
        for (int i = first; i <= last; ++i) {
            file.WriteMessage("INFO", L"line " + std::to_wstring(i));
        }
    }

    static std::vector<std::string> Numbered(int first, int last) {
        std::vector<std::string> lines;
        for (int i = first; i <= last; ++i) {
            lines.push_back(Prefix + "line " + std::to_string(i));
        }
        return lines;
    }

    // The file holds exactly "line <first>" … "line <last>"; a mismatch names its first line only.
    static testing::AssertionResult HoldsLines(const std::wstring& path, int first, int last) {
        const std::vector<std::string> lines = Lines(path);
        const std::vector<std::string> expected = Numbered(first, last);
        // Running to the longer of the two lists reports surplus lines as well as missing ones,
        // with "(no line)" standing in on the shorter side.
        for (size_t i = 0; i < std::max(lines.size(), expected.size()); ++i) {
            const std::string got = i < lines.size() ? lines[i] : "(no line)";
            const std::string want = i < expected.size() ? expected[i] : "(no line)";
            if (got != want) {
                return testing::AssertionFailure() << "line " << i + 1 << " of " << lines.size()
                                                   << ": \"" << got << "\", expected \"" << want << "\"";
            }
        }
        return testing::AssertionSuccess();
    }

    // WriteLine takes a va_list, so this wrapper turns a plain argument list into one.
    static void WriteFormatted(RotatingLogFile& file, const wchar_t* format, ...) {
        va_list args;
        va_start(args, format);
        file.WriteLine("INFO", format, args);
        va_end(args);
    }

    CurrentTempFolder folder;
    TestClock clock;
};

TEST_F(RotatingLogFileTest, EachLineIsThePrefixTheMessageAndCrLf) {
    struct Case {
        const wchar_t* message;
        std::string line;
    };
    // A lone line feed becomes CR LF while an existing pair is not doubled. Two line feeds alone
    // therefore give three pairs, the last being the end of the line itself, and an empty message
    // still writes its prefix.
    const Case cases[] = {
        {L"hello", Prefix + "hello\r\n"},
        {L"", Prefix + "\r\n"},
        {L"two\nlines", Prefix + "two\r\nlines\r\n"},
        {L"kept\r\nas is", Prefix + "kept\r\nas is\r\n"},
        {L"\n\n", Prefix + "\r\n\r\n\r\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::wstring name = L"case" + std::to_wstring(++n);
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.message)));
        {
            RotatingLogFile file(L"", name.c_str(), &clock);
            ASSERT_TRUE(file.IsOpen());
            EXPECT_EQ(file.Path(), name + L".log");
            file.WriteMessage("INFO", c.message);
        }
        EXPECT_EQ(ReadBytes(folder / (name + L".log")), c.line);
    }
}

TEST_F(RotatingLogFileTest, LinesAreAppendedToWhatTheFileHolds) {
    WriteBytes(folder / L"info.log", "earlier\r\n");
    {
        RotatingLogFile file(L"", L"info", &clock);
        WriteFormatted(file, L"%s=%d", L"answer", 42);
        // The argument contains percent signs of its own; they must come out as text, so the
        // formatted result may not go through formatting a second time.
        WriteFormatted(file, L"%s", L"100%s %n");
    }
    EXPECT_EQ(ReadBytes(folder / L"info.log"),
              "earlier\r\n" + Prefix + "answer=42\r\n" + Prefix + "100%s %n\r\n");
}

// Characters the code page lacks become its default character "?". This test runs under code pages
// 1252 and 936.
TEST_F(RotatingLogFileTest, TheMessageIsWrittenInTheAnsiCodePage) {
    {
        RotatingLogFile file(L"", L"ansi", &clock);
        file.WriteMessage("INFO", L"\u4e2d|\u00e9|\ud55c");  // CJK, e acute, Hangul
    }
    std::string expected;
    // Page 936 has the first two characters, each as two bytes, but not the Hangul one. Page 1252
    // has only the e acute, as one byte.
    switch (GetACP()) {
    case 936:
        expected = "\xD6\xD0|\xA8\xA6|?";
        break;
    case 1252:
        expected = "?|\xE9|?";
        break;
    default:
        GTEST_SKIP() << "no expectation for code page " << GetACP();
    }
    EXPECT_EQ(ReadBytes(folder / L"ansi.log"), Prefix + expected + "\r\n");
}

// Another process holding the file: the first free alternative name is used and the held file is
// left alone.
TEST_F(RotatingLogFileTest, AHeldFileGivesWayToAnAlternativeName) {
    // Sharing only for reading makes the log's own open for writing fail, as a second process
    // would.
    UniqueHandle first = Hold(folder / L"errorwarn.log", GENERIC_WRITE, FILE_SHARE_READ);
    ASSERT_TRUE(first);
    {
        RotatingLogFile second(L"", L"errorwarn", &clock);
        EXPECT_EQ(second.Path(), L"errorwarn_1.log");
        // The second log is still open and holds "_1" in the same way, so the third moves on to
        // "_2".
        RotatingLogFile third(L"", L"errorwarn", &clock);
        EXPECT_EQ(third.Path(), L"errorwarn_2.log");
        second.WriteMessage("INFO", L"second");
        third.WriteMessage("INFO", L"third");
    }
    first.Reset();
    EXPECT_EQ(ReadBytes(folder / L"errorwarn.log"), "");
    EXPECT_EQ(ReadBytes(folder / L"errorwarn_1.log"), Prefix + "second\r\n");
    EXPECT_EQ(ReadBytes(folder / L"errorwarn_2.log"), Prefix + "third\r\n");
}

// Others may read the log while it is written, but not write to it.
TEST_F(RotatingLogFileTest, OthersMayReadButNotWrite) {
    RotatingLogFile file(L"", L"info", &clock);
    file.WriteMessage("INFO", L"visible");
    // This request shares both reading and writing, so the refusal comes from the share mode with
    // which the log itself was opened.
    EXPECT_FALSE(UniqueHandle(CreateFileW((folder / L"info.log").c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                          0, nullptr)));
    // Read before another API call can replace it; this code tells a sharing conflict from a
    // missing file.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(ReadBytes(folder / L"info.log"), Prefix + "visible\r\n");
}

TEST_F(RotatingLogFileTest, AFileThatCannotOpenDropsItsLines) {
    // Windows does not allow "|" in a file name, so the alternative names fail too and the folder
    // stays empty.
    RotatingLogFile file(L"", L"bad|name", &clock);
    EXPECT_FALSE(file.IsOpen());
    file.WriteMessage("INFO", L"dropped");
    EXPECT_TRUE(folder.Names().empty());
}

TEST_F(RotatingLogFileTest, AFileLargerThanTheDefaultLimitIsBackedUpAndEmptiedAtOpening) {
    const std::string big(RotatingLogFile::DefaultSizeLimit + 1, 'x');
    struct Case {
        const char* what;
        std::string content;
        const char* backupBefore;  // null: none
        std::string logAfter;
        const char* backupAfter;   // null: none; "content": the file's former content
    };
    // The comparison is strict: a file of exactly the limit is left as it is, one byte more
    // empties it.
    const std::string atLimit(RotatingLogFile::DefaultSizeLimit, 'y');
    const Case cases[] = {
        {"larger, no backup", big, nullptr, "", "content"},
        {"larger, a backup exists", big, "older backup", "", "older backup"},
        {"exactly the limit", atLimit, nullptr, atLimit, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(folder / L"debug.log", c.content);
        if (c.backupBefore) {
            WriteBytes(folder / L"debug.log.bak", c.backupBefore);
        }
        { RotatingLogFile file(L"", L"debug", &clock); }
        EXPECT_EQ(ReadBytes(folder / L"debug.log"), c.logAfter);
        if (!c.backupAfter) {
            EXPECT_FALSE(Exists(folder / L"debug.log.bak"));
        } else if (std::string(c.backupAfter) == "content") {
            // Compared inside EXPECT_TRUE so that a mismatch does not print the whole content. In
            // the case with an older backup, that backup wins and the log is emptied all the same.
            EXPECT_TRUE(ReadBytes(folder / L"debug.log.bak") == c.content);
        } else {
            EXPECT_EQ(ReadBytes(folder / L"debug.log.bak"), c.backupAfter);
        }
        // Each case must start without files of the one before; a leftover backup would change
        // which branch the opening takes.
        DeleteFileW((folder / L"debug.log").c_str());
        DeleteFileW((folder / L"debug.log.bak").c_str());
    }
}

// The size is checked on every 1,000th line, counted from the size at opening / 80.
TEST_F(RotatingLogFileTest, TheLineCountStartsFromTheSizeAtOpening) {
    // 79,840 bytes / 80 gives a starting count of 998, so the first line written is number 999.
    const std::string earlier(998 * 80, 'e');
    WriteBytes(folder / L"info.log", earlier);
    RotatingLogFile file(L"", L"info", &clock);
    // Set after the opening, which still went by the default limit and so left the earlier content
    // in place.
    file.SetSizeLimit(100);
    WriteNumbered(file, 1, 1);  // line 999: no check
    EXPECT_FALSE(Exists(folder / L"info.log.bak"));
    WriteNumbered(file, 2, 2);  // line 1000: rotates
    EXPECT_TRUE(ReadBytes(folder / L"info.log.bak") == earlier + Prefix + "line 1\r\n");
    EXPECT_TRUE(HoldsLines(folder / L"info.log", 2, 2));
}

// Over the limit at the 1,000th line the file moves to ".bak"; when ".bak" cannot be replaced (a
// viewer holds it), to the first of ".bak_1" … ".bak_9" that can. Every line stays somewhere.
TEST_F(RotatingLogFileTest, RotationMovesTheFileToTheFirstFreeBackupName) {
    RotatingLogFile file(L"", L"info", &clock);
    file.SetSizeLimit(100);
    WriteNumbered(file, 1, 999);
    EXPECT_FALSE(Exists(folder / L"info.log.bak"));
    WriteNumbered(file, 1000, 1000);
    EXPECT_TRUE(HoldsLines(folder / L"info.log.bak", 1, 999));
    EXPECT_TRUE(HoldsLines(folder / L"info.log", 1000, 1000));

    {
        UniqueHandle viewer = Hold(folder / L"info.log.bak", GENERIC_READ, FILE_SHARE_READ);
        ASSERT_TRUE(viewer);
        WriteNumbered(file, 1001, 1999);
    }
    EXPECT_TRUE(HoldsLines(folder / L"info.log.bak", 1, 999)) << "a held backup is left alone";
    EXPECT_TRUE(HoldsLines(folder / L"info.log.bak_1", 1000, 1998));
    EXPECT_TRUE(HoldsLines(folder / L"info.log", 1999, 1999));

    WriteNumbered(file, 2000, 2998);
    EXPECT_TRUE(HoldsLines(folder / L"info.log.bak", 1999, 2997)) << "a free .bak is replaced";
    EXPECT_TRUE(HoldsLines(folder / L"info.log.bak_1", 1000, 1998));
    EXPECT_TRUE(HoldsLines(folder / L"info.log", 2998, 2998));
}

// A viewer holding the log itself without delete sharing, or every backup name held: no move can
// succeed, so the log is kept and appended to, the backups stay as they were, and the next check
// rotates once the way is free.
TEST_F(RotatingLogFileTest, WhenNoMoveSucceedsTheLogIsKeptAndNoLineIsLost) {
    struct Case {
        const char* what;
        bool holdLog;
    };
    for (const Case c : {Case{"viewer on the log", true}, Case{"every backup name held", false}}) {
        SCOPED_TRACE(c.what);
        CurrentTempFolder own;
        WriteBytes(own / L"info.log.bak", "older backup");
        RotatingLogFile file(L"", L"info", &clock);
        file.SetSizeLimit(100);
        {
            std::vector<UniqueHandle> held;
            if (c.holdLog) {
                // The log is already open for writing, so the viewer must share writing to open it
                // at all. Leaving out delete sharing is what blocks the move.
                held.push_back(Hold(own / L"info.log", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE));
            } else {
                held.push_back(Hold(own / L"info.log.bak", GENERIC_READ, FILE_SHARE_READ));
                for (int i = 1; i <= RotatingLogFile::BackupNumbers; ++i) {
                    held.push_back(Hold(own / (L"info.log.bak_" + std::to_wstring(i)), GENERIC_READ,
                                        FILE_SHARE_READ));
                }
            }
            for (const UniqueHandle& handle : held) {
                ASSERT_TRUE(handle);
            }
            WriteNumbered(file, 1, 1500);
            EXPECT_TRUE(file.IsOpen());
            EXPECT_TRUE(HoldsLines(own / L"info.log", 1, 1500));
            EXPECT_EQ(ReadBytes(own / L"info.log.bak"), "older backup");
        }
        if (c.holdLog) {
            // Checked only here, since in the other case Hold itself put the numbered files into
            // the folder.
            EXPECT_EQ(own.Names(), (std::vector<std::wstring>{L"info.log", L"info.log.bak"}));
        }
        WriteNumbered(file, 1501, 2000);
        EXPECT_TRUE(HoldsLines(own / L"info.log.bak", 1, 1999));
        EXPECT_TRUE(HoldsLines(own / L"info.log", 2000, 2000));
    }
}

// Within one tick value the first line and 100 more are written; a new tick value starts again.
TEST_F(RotatingLogFileTest, TheFloodLimitKeeps101LinesPerTick) {
    clock.advance = false;
    RotatingLogFile file(L"", L"info", &clock);
    WriteNumbered(file, 1, 150);
    EXPECT_TRUE(HoldsLines(folder / L"info.log", 1, 101));

    clock.tick = clock.tick + 1;
    // Of these 250 lines the first 101 are kept, 151 to 251, and the rest are dropped without a
    // trace in the file.
    WriteNumbered(file, 151, 400);
    std::vector<std::string> expected = Numbered(1, 101);
    for (const std::string& line : Numbered(151, 251)) {
        expected.push_back(line);
    }
    EXPECT_EQ(Lines(folder / L"info.log"), expected);
}

TEST_F(RotatingLogFileTest, AfterCloseLinesAreDroppedAndTheFileStays) {
    RotatingLogFile file(L"", L"info", &clock);
    WriteNumbered(file, 1, 1);
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    WriteNumbered(file, 2, 2);
    EXPECT_TRUE(HoldsLines(folder / L"info.log", 1, 1));
}

TEST_F(RotatingLogFileTest, LinesOfDifferentThreadsNeverInterleave) {
    constexpr int Threads = 8;
    constexpr int PerThread = 300;
    const std::wstring tail(200, L't');
    {
        RotatingLogFile file(L"", L"info", &clock);
        RunConcurrently(Threads, [&](int thread) {
            for (int i = 0; i < PerThread; ++i) {
                file.WriteMessage("INFO", std::to_wstring(thread) + L":" + tail);
            }
        });
    }
    const std::vector<std::string> lines = Lines(folder / L"info.log");
    EXPECT_EQ(lines.size(), static_cast<size_t>(Threads * PerThread));
    int counts[Threads] = {};
    for (const std::string& line : lines) {
        // Stops at the first damaged line; on one shorter than the prefix the substr below would
        // throw.
        ASSERT_EQ(line.compare(0, Prefix.size(), Prefix), 0) << line;
        const std::string message = line.substr(Prefix.size());
        ASSERT_EQ(message.size(), 2 + tail.size()) << line;
        ASSERT_EQ(message.substr(2), std::string(tail.size(), 't'));
        // The thread number is a single digit, which holds for up to ten threads; the length check
        // above relies on it too.
        ++counts[message[0] - '0'];
    }
    for (int count : counts) {
        EXPECT_EQ(count, PerThread);
    }
}

}  // namespace
