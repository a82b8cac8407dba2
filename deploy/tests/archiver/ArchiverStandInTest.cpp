// The test archiver and its self-extracting module, run as the payload tests run them: what they
// accept and refuse, and that a built archive gives the tree back.
#include "ArchiverRegistration.h"
#include "ProgramStart.h"
#include "StandInArchive.h"
#include "TestThreads.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

std::wstring Archiver() { return ArchiverBuildFolder() + L"\\winrar.exe"; }

// Runs a command line with the given working folder; the exit code, or -1 when it cannot start.
long RunProgram(const std::wstring& commandLine, const std::wstring& folder = L"") {
    std::wstring line = commandLine;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!StartTestProcess(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
        ADD_FAILURE() << StartFailure("CreateProcessW", commandLine, GetLastError());
        return -1;
    }
    const UniqueHandle child(process.hProcess);
    CloseHandle(process.hThread);
    if (!WaitForProgramEnd(child.Get(), commandLine, TestWaitMs)) {
        TerminateProcess(child.Get(), 1);
        return -1;
    }
    return static_cast<long>(ExitCodeOf(child.Get(), commandLine));
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

FILETIME TimeOf(const std::wstring& path) {
    FILETIME time = {};
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        time = data.ftLastWriteTime;
    }
    return time;
}

void SetTime(const std::wstring& path, uint64_t value) {
    UniqueHandle file(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILETIME time = {static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
    ASSERT_TRUE(SetFileTime(file.Get(), nullptr, nullptr, &time));
}

uint64_t Ticks(const FILETIME& time) { return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

// The product's line: the archive, the folder's files, and the comment file quoted.
std::wstring ProductLine(const std::wstring& archive, const std::wstring& source,
                         const std::wstring& comment) {
    return Quoted(Archiver()) + L"  a " + Quoted(archive) + L" " + Quoted(source) +
           L" -k -r -s -m5 -sfxDefault.SFX -ep1 -y -c- -inul -z" + Quoted(comment);
}

class StandInTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CreateDirectoryW((work_ / L"src").c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW((work_ / L"src\\sub").c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW((work_ / L"src\\sub\\deeper").c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW((work_ / L"src\\emptyfolder").c_str(), nullptr));
        std::string big;
        for (int i = 0; i < 200000; ++i) {
            big += static_cast<char>((i * 7919) >> 3);
        }
        files_ = {{L"a.txt", "alpha"}, {L"empty.dat", ""}, {L"sub\\b.bin", big},
                  {L"sub\\deeper\\c with blank.txt", "gamma\r\n"}};
        uint64_t time = 130000000000000000ull;
        for (const auto& file : files_) {
            ASSERT_TRUE(WriteBytes(work_ / (L"src\\" + file.first), file.second));
            SetTime(work_ / (L"src\\" + file.first), time += 10000000);
        }
        comment_ = work_ / L"comment folder\\note.txt";
        ASSERT_TRUE(CreateDirectoryW((work_ / L"comment folder").c_str(), nullptr));
        ASSERT_TRUE(WriteBytes(comment_, "Silent=1\r\nOverwrite=1"));
    }

    void ExpectTree(const std::wstring& folder) {
        for (const auto& file : files_) {
            const std::wstring path = folder + L"\\" + file.first;
            EXPECT_EQ(ReadBytes(path), file.second) << testing::PrintToString(path);
            EXPECT_EQ(Ticks(TimeOf(path)), Ticks(TimeOf(work_ / (L"src\\" + file.first))));
        }
        EXPECT_TRUE(Exists(folder + L"\\emptyfolder"));
    }

    TempFolder work_;
    std::vector<std::pair<std::wstring, std::string>> files_;
    std::wstring comment_;
};

TEST_F(StandInTest, BuildsAnArchiveThatExtractsTheTreeIntoItsWorkingFolder) {
    const std::wstring archive = work_ / L"out.exe";
    ASSERT_EQ(RunProgram(ProductLine(archive, work_ / L"src\\*.*", comment_)), 0);
    ASSERT_TRUE(CreateDirectoryW((work_ / L"target").c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(work_ / L"target\\a.txt", "an older and longer text"));
    EXPECT_EQ(RunProgram(Quoted(archive) + L" ", work_ / L"target"), 0);
    ExpectTree(work_ / L"target");
    EXPECT_EQ(RunProgram(Quoted(archive), work_ / L"target"), 0) << "extracting twice overwrites";
    ExpectTree(work_ / L"target");
}

TEST_F(StandInTest, KeepsExistingFilesWithoutOverwriteSetting) {
    ASSERT_TRUE(WriteBytes(comment_, "Silent=1\r\n"));
    const std::wstring archive = work_ / L"out.exe";
    ASSERT_EQ(RunProgram(ProductLine(archive, work_ / L"src\\*.*", comment_)), 0);
    ASSERT_TRUE(CreateDirectoryW((work_ / L"target").c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(work_ / L"target\\a.txt", "kept"));
    EXPECT_EQ(RunProgram(Quoted(archive), work_ / L"target"), 0);
    EXPECT_EQ(ReadBytes(work_ / L"target\\a.txt"), "kept");
    EXPECT_EQ(ReadBytes(work_ / L"target\\sub\\b.bin"), files_[2].second);
}

TEST_F(StandInTest, AddsOneFileByItsName) {
    const std::wstring archive = work_ / L"one.exe";
    ASSERT_EQ(RunProgram(ProductLine(archive, work_ / L"src\\sub\\b.bin", comment_)), 0);
    ASSERT_TRUE(CreateDirectoryW((work_ / L"target").c_str(), nullptr));
    EXPECT_EQ(RunProgram(Quoted(archive), work_ / L"target"), 0);
    EXPECT_EQ(NamesIn(work_ / L"target"), std::vector<std::wstring>{L"b.bin"});
    EXPECT_EQ(ReadBytes(work_ / L"target\\b.bin"), files_[2].second);
}

TEST_F(StandInTest, RefusesOtherCommandLines) {
    const std::wstring archive = Quoted(work_ / L"x.exe");
    const std::wstring source = Quoted(work_ / L"src\\*.*");
    struct Case {
        std::wstring args;
        long code;
    };
    const Case cases[] = {
        {L"", 7},
        {L"x " + archive + L" " + source + L" -sfxDefault.SFX -ep1", 7},
        {L"a " + archive + L" " + source + L" -sfxDefault.SFX -ep1 -q", 7},
        {L"a " + archive + L" " + source + L" -ep1", 7},
        {L"a " + archive + L" " + source + L" -sfxDefault.SFX", 7},
        {L"a " + archive + L" " + source + L" " + source + L" -sfxDefault.SFX -ep1", 7},
        {L"a " + archive + L" " + source + L" -sfxDefault.SFX -ep1 -m6", 7},
        {L"a " + archive + L" " + Quoted(work_ / L"missing\\*.*") + L" -sfxDefault.SFX -ep1", 2},
        {L"a " + archive + L" " + Quoted(work_ / L"src\\emptyfolder\\*.*") + L" -sfxDefault.SFX -ep1 -r", 10},
        {L"a " + archive + L" " + source + L" -sfxMissing.SFX -ep1", 2},
        {L"a " + archive + L" " + source + L" -sfxDefault.SFX -ep1 -z" + Quoted(work_ / L"none.txt"), 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunProgram(Quoted(Archiver()) + L" " + c.args), c.code) << testing::PrintToString(c.args);
        EXPECT_FALSE(Exists(work_ / L"x.exe")) << testing::PrintToString(c.args);
    }
}

TEST_F(StandInTest, RecordsItsCommandLineAndCommentAndExitsWithTheGivenCode) {
    const std::wstring line = ProductLine(work_ / L"x.exe", work_ / L"src\\*.*", comment_);
    SetEnvironmentVariableW(L"ARCHIVER_STANDIN_COMMAND_FILE", (work_ / L"line.txt").c_str());
    SetEnvironmentVariableW(L"ARCHIVER_STANDIN_COMMENT_FILE", (work_ / L"comment.txt").c_str());
    SetEnvironmentVariableW(L"ARCHIVER_STANDIN_EXIT_CODE", L"300");
    const long code = RunProgram(line);
    SetEnvironmentVariableW(L"ARCHIVER_STANDIN_COMMAND_FILE", nullptr);
    SetEnvironmentVariableW(L"ARCHIVER_STANDIN_COMMENT_FILE", nullptr);
    SetEnvironmentVariableW(L"ARCHIVER_STANDIN_EXIT_CODE", nullptr);
    EXPECT_EQ(code, 300);
    EXPECT_EQ(ReadBytes(work_ / L"line.txt"), standin::ToUtf8(line));
    EXPECT_EQ(ReadBytes(work_ / L"comment.txt"), "Silent=1\r\nOverwrite=1");
    EXPECT_FALSE(Exists(work_ / L"x.exe"));
}

// An archive made by hand: the module, then one file entry per name.
std::string CraftArchive(const std::vector<std::string>& names) {
    std::string archive = ReadBytes(ArchiverBuildFolder() + L"\\Default.SFX");
    const uint64_t dataAt = archive.size();
    unsigned char head[standin::DataHeadSize];
    memcpy(head, standin::DataMagic, 8);
    standin::PutLe(head + 8, standin::SettingSilent | standin::SettingOverwrite, 4);
    standin::PutLe(head + 12, names.size(), 4);
    archive.append(reinterpret_cast<char*>(head), sizeof head);
    const std::string content = "payload";
    std::vector<unsigned char> stored(compressBound(content.size()));
    uLongf storedLength = stored.size();
    compress(stored.data(), &storedLength, reinterpret_cast<const Bytef*>(content.data()), content.size());
    for (const std::string& name : names) {
        unsigned char fixed[standin::EntryFixedSize] = {};
        fixed[0] = standin::KindFile;
        standin::PutLe(fixed + 1, name.size(), 2);
        archive.append(reinterpret_cast<char*>(fixed), 3);
        archive += name;
        standin::PutLe(fixed + 3, 130000000000000000ull, 8);
        standin::PutLe(fixed + 11, content.size(), 8);
        standin::PutLe(fixed + 19, storedLength, 8);
        standin::PutLe(fixed + 27, crc32(0, reinterpret_cast<const Bytef*>(content.data()), content.size()), 4);
        archive.append(reinterpret_cast<char*>(fixed + 3), standin::EntryFixedSize - 3);
        archive.append(reinterpret_cast<char*>(stored.data()), storedLength);
    }
    unsigned char trailer[standin::TrailerSize];
    standin::PutLe(trailer, dataAt, 8);
    memcpy(trailer + 8, standin::TrailerMagic, 8);
    archive.append(reinterpret_cast<char*>(trailer), sizeof trailer);
    return archive;
}

TEST_F(StandInTest, ExtractorRefusesAnArchiveWithAnUnsafeNameAndWritesNothing) {
    ASSERT_TRUE(CreateDirectoryW((work_ / L"good").c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(work_ / L"crafted-ok.exe", CraftArchive({"ok.txt", "d\\ok2.txt"})));
    EXPECT_EQ(RunProgram(Quoted(work_ / L"crafted-ok.exe"), work_ / L"good"), 0);
    EXPECT_EQ(ReadBytes(work_ / L"good\\d\\ok2.txt"), "payload");

    ASSERT_TRUE(CreateDirectoryW((work_ / L"outer").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((work_ / L"outer\\target").c_str(), nullptr));

    const char* unsafe[] = {"..\\x.txt", "a\\..\\..\\x.txt", "\\x.txt", "C:\\x.txt", "C:x.txt",
                            "\\\\server\\share\\x.txt", "a\\\\x.txt", "x.txt:stream", "x.txt.",
                            "CON", "sub\\nul.txt", "./x.txt", "a/../../x.txt", "x?.txt", ""};
    for (const char* name : unsafe) {
        ASSERT_TRUE(WriteBytes(work_ / L"crafted.exe", CraftArchive({"first.txt", name})));
        EXPECT_EQ(RunProgram(Quoted(work_ / L"crafted.exe"), work_ / L"outer\\target"), 2) << name;
        EXPECT_TRUE(NamesIn(work_ / L"outer\\target").empty()) << name;
        EXPECT_EQ(NamesIn(work_ / L"outer"), std::vector<std::wstring>{L"target"}) << name;
    }
    std::string cut = CraftArchive({"first.txt"});
    cut.erase(cut.size() - 20, 1);
    ASSERT_TRUE(WriteBytes(work_ / L"crafted.exe", cut));
    EXPECT_EQ(RunProgram(Quoted(work_ / L"crafted.exe"), work_ / L"outer\\target"), 2);
    EXPECT_TRUE(NamesIn(work_ / L"outer\\target").empty());
}

}  // namespace
