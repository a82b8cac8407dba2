// LogModule and NullLogModule over the real file code under Wine. Each test works in a folder of its
// own, made current, so files of an empty log folder land there.
#include "LogModule.h"

#include "CountedRef.h"
#include "LogTestSupport.h"
#include "TestDoubles.h"
#include "UserDataFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace logtest;

const std::string Time = "2024-3-7 9:5:3.42 ";

const std::vector<std::wstring> FourFiles = {L"debug.log", L"errorwarn.log", L"fatalerror.log",
                                             L"info.log"};

class LogModuleTest : public ::testing::Test {
protected:
    LogModuleTest() { clock.advance = true; }

    CountedRef<LogModule> Make(const wchar_t* folderText, int32_t mode) {
        return CountedRef<LogModule>(LogModule::Create(folderText, mode, &clock));
    }

    // One line of each level, all with the same message.
    static void WriteEveryLevel(ILogModule* log, const wchar_t* message) {
        log->Debug(L"%s", message);
        log->Info(L"%s", message);
        log->Warn(L"%s", message);
        log->Error(L"%s", message);
        log->FatalError(L"%s", message);
    }

    // The lines of every log file in the folder.
    std::vector<std::string> AllLines() const {
        std::vector<std::string> lines;
        for (const std::wstring& name : folder.Names()) {
            const std::vector<std::string> more = Lines(folder / name);
            lines.insert(lines.end(), more.begin(), more.end());
        }
        return lines;
    }

    // Debugger output of log lines (those that start with the test clock's date).
    static std::vector<std::string> LogLines(DebugOutputCapture& capture) {
        std::vector<std::string> lines;
        for (const std::string& text : capture.Texts()) {
            if (text.compare(0, Time.size(), Time) == 0) {
                lines.push_back(text);
            }
        }
        return lines;
    }

    CurrentTempFolder folder;
    TestClock clock;
};

TEST(StepLogLevel, MovesAlongTheLadder) {
    struct Case {
        int32_t level;
        bool up;
        int32_t result;
    };
    const Case cases[] = {
        {0, true, 10},    {10, true, 20},    {30, true, 40},    {50, true, 100},  {100, true, 100},
        {0, false, 0},    {10, false, 0},    {30, false, 20},   {100, false, 50}, {35, true, 35},
        {35, false, 35},  {-10, true, -10},  {60, false, 60},
    };
    CountedRef<LogModule> log(LogModule::Create(L"", -100));
    CountedRef<NullLogModule> null(NullLogModule::Create());
    ASSERT_TRUE(log && null);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << (c.up ? " up" : " down"));
        EXPECT_EQ(log->StepLevel(c.level, c.up), c.result);
        EXPECT_EQ(null->StepLevel(c.level, c.up), c.level);
    }
    EXPECT_EQ(log->Threshold(), 100) << "StepLevel changes nothing";
}

// The container creates the log module itself and registers it under "LogModule": it reads no
// configuration, keeps the container Init gives it and looks nothing up.
TEST_F(LogModuleTest, ModuleSlots) {
    RecordingContainer container;
    RecordingContainer other;
    CountedRef<LogModule> log = Make(L"", -10);
    CountedRef<NullLogModule> null(NullLogModule::Create());
    for (ILogModule* module : {static_cast<ILogModule*>(log.Get()), static_cast<ILogModule*>(null.Get())}) {
        EXPECT_EQ(module->GetContainer(), nullptr);
        EXPECT_TRUE(module->Init(&container));
        EXPECT_EQ(module->GetContainer(), &container);
        EXPECT_TRUE(module->Start());
        EXPECT_EQ(module->GetName(), nullptr);
        EXPECT_EQ(module->GetPkg(), nullptr);
        EXPECT_EQ(module->GetInterfaceId(), nullptr);
        EXPECT_EQ(module->Reserved(1), 0);
        EXPECT_EQ(module->QueryModule(L"LogModule"), nullptr);
        module->ReservedWriter();
        EXPECT_EQ(module->refCount, 1);
    }
    EXPECT_TRUE(log->Config(nullptr));
    EXPECT_TRUE(log->Init(&other));
    EXPECT_EQ(log->GetContainer(), &other);
    EXPECT_TRUE(container.modulesAsked.empty()) << "a log module never holds a reference to itself";
    EXPECT_TRUE(container.modulesAskedFor.empty());
}

// Mode 0 with no folder: the four files in the current folder, opened at once.
TEST_F(LogModuleTest, EachLevelHasItsFile) {
    CountedRef<LogModule> log = Make(L"", 0);
    ASSERT_TRUE(log);
    EXPECT_EQ(folder.Names(), FourFiles);
    WriteEveryLevel(log.Get(), L"message");
    const std::map<std::wstring, std::vector<std::string>> expected = {
        {L"debug.log", {Time + "[DEBUG] - message"}},
        {L"info.log", {Time + "[INFO] - message"}},
        {L"errorwarn.log", {Time + "[WARN] - message", Time + "[ERROR] - message"}},
        {L"fatalerror.log", {Time + "[FATALERROR] - message"}},
    };
    for (const auto& file : expected) {
        EXPECT_EQ(Lines(folder / file.first), file.second) << testing::PrintToString(file.first);
    }
}

TEST_F(LogModuleTest, TheThresholdLetsThroughTheLevelsAtOrAboveIt) {
    struct Case {
        int32_t threshold;
        std::vector<std::string> words;
    };
    const std::vector<std::string> all = {"DEBUG", "INFO", "WARN", "ERROR", "FATALERROR"};
    const Case cases[] = {
        {0, all},
        {-5, all},
        {10, all},
        {11, {"INFO", "WARN", "ERROR", "FATALERROR"}},
        {20, {"INFO", "WARN", "ERROR", "FATALERROR"}},
        {30, {"WARN", "ERROR", "FATALERROR"}},
        {40, {"ERROR", "FATALERROR"}},
        {50, {"FATALERROR"}},
        {51, {}},
        {100, {}},
    };
    CountedRef<LogModule> log = Make(L"", 0);
    for (const Case& c : cases) {
        log->SetLevel(c.threshold);
        EXPECT_EQ(log->Threshold(), c.threshold);
        WriteEveryLevel(log.Get(), std::to_wstring(c.threshold).c_str());
    }
    std::map<std::string, std::vector<std::string>> written;  // message: level words
    for (const Case& c : cases) {
        written[std::to_string(c.threshold)];
    }
    for (const std::string& line : AllLines()) {
        const size_t open = line.find('['), close = line.find("] - ");
        ASSERT_NE(close, std::string::npos) << line;
        written[line.substr(close + 4)].push_back(line.substr(open + 1, close - open - 1));
    }
    for (const Case& c : cases) {
        std::vector<std::string> words = written[std::to_string(c.threshold)];
        std::vector<std::string> expected = c.words;
        std::sort(words.begin(), words.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(words, expected) << "threshold " << c.threshold;
    }
}

// A negative mode: no file, threshold −mode, each line in one debugger output call without a line end.
TEST_F(LogModuleTest, ANegativeModeWritesToTheDebuggerOutput) {
    DebugOutputCapture capture;
    {
        CountedRef<LogModule> log = Make(L"", -30);
        EXPECT_EQ(log->Threshold(), 30);
        log->Debug(L"debug %d", 1);
        log->Info(L"info %d", 2);
        log->Warn(L"warn %d", 3);
        log->Error(L"error %s", L"four");
        log->FatalError(L"fatal %hs", "five");
        log->SetLevel(0);
        log->Debug(L"two\nlines");
    }
    const std::vector<std::string> expected = {
        Time + "[WARN] - warn 3",
        Time + "[ERROR] - error four",
        Time + "[FATALERROR] - fatal five",
        Time + "[DEBUG] - two\nlines",
    };
    EXPECT_EQ(LogLines(capture), expected);
    EXPECT_TRUE(folder.Names().empty());
}

TEST_F(LogModuleTest, WritersFormatWithTheMicrosoftLetters) {
    DebugOutputCapture capture;
    CountedRef<LogModule> files = Make(L"", 0);
    CountedRef<LogModule> debugger = Make(L"", -1);
    for (ILogModule* log : {static_cast<ILogModule*>(files.Get()), static_cast<ILogModule*>(debugger.Get())}) {
        int count = -1;
        log->Info(L"%s|%hs|%S|%c|%d", L"wide", "narrow", "narrow", L'w', 5);
        log->Info(L"%s", L"outside text: 100%n %s");
        log->Info(L"count%n", &count);
        log->Info(nullptr);
        EXPECT_EQ(count, -1);
    }
    const std::vector<std::string> expected = {
        Time + "[INFO] - wide|narrow|narrow|w|5",
        Time + "[INFO] - outside text: 100%n %s",
        Time + "[INFO] - count%n",
    };
    EXPECT_EQ(Lines(folder / L"info.log"), expected);
    EXPECT_EQ(LogLines(capture), expected);
}

// A positive mode is the size limit of every file: each rotates at its 1,000th line.
TEST_F(LogModuleTest, APositiveModeIsTheSizeLimit) {
    CountedRef<LogModule> log = Make(L"", 100);
    for (int i = 0; i < 1000; ++i) {
        WriteEveryLevel(log.Get(), L"line");
    }
    for (const std::wstring& name : FourFiles) {
        SCOPED_TRACE(testing::PrintToString(name));
        EXPECT_EQ(Lines(folder / (name + L".bak")).size(), 999u);
    }
    for (const wchar_t* name : {L"debug.log", L"info.log", L"fatalerror.log"}) {
        EXPECT_EQ(Lines(folder / name).size(), 1u);
    }
    // WARN and ERROR share one file: 2,000 lines, two rotations.
    EXPECT_EQ(Lines(folder / L"errorwarn.log").size(), 2u);
}

// A second module (another process, as far as the files can tell) logging to the same folder.
TEST_F(LogModuleTest, ASecondLoggerInTheFolderUsesAlternativeNames) {
    CountedRef<LogModule> first = Make(L"", 0);
    CountedRef<LogModule> second = Make(L"", 0);
    second->Error(L"second");
    first->Error(L"first");
    EXPECT_EQ(folder.Names(), (std::vector<std::wstring>{L"debug.log", L"debug_1.log", L"errorwarn.log",
                                                         L"errorwarn_1.log", L"fatalerror.log",
                                                         L"fatalerror_1.log", L"info.log", L"info_1.log"}));
    EXPECT_EQ(Lines(folder / L"errorwarn.log"), std::vector<std::string>{Time + "[ERROR] - first"});
    EXPECT_EQ(Lines(folder / L"errorwarn_1.log"), std::vector<std::string>{Time + "[ERROR] - second"});
}

TEST_F(LogModuleTest, AfterStopNothingIsWrittenAndTheFilesStay) {
    CountedRef<LogModule> log = Make(L"", 0);
    log->Info(L"before");
    log->Stop();
    WriteEveryLevel(log.Get(), L"after");
    log->Stop();
    EXPECT_EQ(folder.Names(), FourFiles);
    EXPECT_EQ(AllLines(), std::vector<std::string>{Time + "[INFO] - before"});
    // The files are closed: another program may now take them over entirely.
    EXPECT_TRUE(Hold(folder / L"info.log", GENERIC_READ | GENERIC_WRITE | DELETE, 0));
}

// Stop while other threads log: each line is whole or not written at all, nothing is written once
// Stop has returned (the loggers go on calling for a while after it), and no thread touches a freed
// file.
TEST_F(LogModuleTest, StopWhileOtherThreadsLog) {
    constexpr int Loggers = 6;
    constexpr int RoundsAfterStop = 50;
    constexpr int MostRounds = 100000;  // only a Stop that never returns gets here
    CountedRef<LogModule> log = Make(L"", 0);
    constexpr int RoundsBeforeStop = 200;
    std::atomic<int> rounds{0};
    std::atomic<bool> stopped{false};
    TestEvent logging;
    std::map<std::wstring, std::string> atStop;
    RunConcurrently(Loggers + 1, [&](int thread) {
        if (thread == Loggers) {
            EXPECT_TRUE(logging.Wait()) << "the loggers made no progress";
            log->Stop();
            for (const std::wstring& name : FourFiles) {
                atStop[name] = ReadBytes(folder / name);
            }
            stopped = true;
            return;
        }
        const std::wstring message = L"thread " + std::to_wstring(thread);
        int after = 0;
        for (int i = 0; i < MostRounds && after < RoundsAfterStop; ++i) {
            if (stopped) {
                ++after;
            }
            WriteEveryLevel(log.Get(), message.c_str());
            if (++rounds == RoundsBeforeStop) {
                logging.Set();
            }
        }
    });
    ASSERT_TRUE(stopped);
    for (const std::wstring& name : FourFiles) {
        EXPECT_EQ(ReadBytes(folder / name), atStop[name]) << "written after Stop";
    }
    const std::vector<std::string> lines = AllLines();
    EXPECT_GT(lines.size(), 0u);
    for (const std::string& line : lines) {
        const size_t at = line.find("] - thread ");
        ASSERT_NE(at, std::string::npos) << line;
        ASSERT_EQ(line.size(), at + 12) << line;
    }
}

// A folder from configuration is taken under the user's application-data folder, its levels
// created.
TEST_F(LogModuleTest, AConfiguredFolderIsUnderTheApplicationDataFolder) {
    const std::wstring appData = AppDataFolder();
    ASSERT_FALSE(appData.empty());
    const std::wstring top = UniqueName(L"logtest");
    {
        CountedRef<LogModule> log = Make((L"\\" + top + L"\\sub\\").c_str(), 0);
        log->Info(L"here");
    }
    EXPECT_EQ(NamesIn(appData + L"\\" + top + L"\\sub"), FourFiles);
    EXPECT_EQ(Lines(appData + L"\\" + top + L"\\sub\\info.log"), std::vector<std::string>{Time + "[INFO] - here"});
    EXPECT_TRUE(folder.Names().empty());
    EXPECT_TRUE(RemoveTree(appData + L"\\" + top));
}

// A folder that would leave the application-data folder, or not fit MAX_PATH, is refused: no file
// is opened anywhere and every line is dropped.
TEST_F(LogModuleTest, AFolderThatLeavesTheApplicationDataFolderIsRefused) {
    const std::wstring appData = AppDataFolder();
    ASSERT_FALSE(appData.empty());
    const std::wstring parent = appData.substr(0, appData.find_last_of(L'\\'));
    const std::wstring name = UniqueName(L"logtest");
    const std::wstring refused[] = {
        L"\\..\\" + name + L"\\",
        L"\\" + name + L"\\..\\..\\" + name + L"\\",
        L"/../" + name + L"/",
        L"\\...\\" + name + L"\\",
        L"\\.. \\" + name + L"\\",
        L"\\C:\\" + name + L"\\",
        L"C:\\" + name,
        L"\\\\server\\share\\" + name + L"\\",
        L"\\" + name + L":stream\\",
        L"\\" + std::wstring(MAX_PATH, L'x') + L"\\",
    };
    for (const std::wstring& text : refused) {
        SCOPED_TRACE(testing::PrintToString(text));
        CountedRef<LogModule> log = Make(text.c_str(), 0);
        ASSERT_TRUE(log);
        WriteEveryLevel(log.Get(), L"dropped");
        EXPECT_TRUE(folder.Names().empty());
        EXPECT_FALSE(Exists(parent + L"\\" + name));
        EXPECT_FALSE(Exists(appData + L"\\" + name));
        EXPECT_FALSE(Exists(L"C:\\" + name));
        EXPECT_FALSE(Exists(appData + L"\\" + std::wstring(MAX_PATH, L'x')));
    }
}

TEST_F(LogModuleTest, NullLogModuleWritesNothing) {
    DebugOutputCapture capture;
    CountedRef<NullLogModule> null(NullLogModule::Create());
    null->SetLevel(0);
    WriteEveryLevel(null.Get(), L"nothing");
    null->Stop();
    EXPECT_TRUE(folder.Names().empty());
    EXPECT_TRUE(LogLines(capture).empty());
}

}  // namespace
