// Version 1 payloads: one self-extracting archive built by the archiver that the App Paths key names
// (the project's test archiver) and extracted by running it. Takes ARCHIVER_KEY_LOCK.
#include "ArchiverRegistration.h"
#include "BinFileTesting.h"
#include "PackageDoubles.h"
#include "TempFolder.h"
#include "UniqueHandle.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

class ManagerDouble : public PkgManagerStub {
public:
    IPkgFactory* factory = nullptr;
    IPkgFactory* GetFactory() override { return factory; }
};

std::string Utf8(const std::wstring& text) {
    char out[4096] = {};
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out, sizeof out, nullptr, nullptr);
    return out;
}

// An environment variable of the test's, gone again with the scope (the programs inherit it).
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_, nullptr); }

private:
    const wchar_t* name_;
};

class BinFileArchiveTest : public PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        wchar_t current[MAX_PATH];
        current_.assign(current, GetCurrentDirectoryW(MAX_PATH, current));
        previousTmp_.resize(MAX_PATH + 1);
        previousTmp_.resize(GetEnvironmentVariableW(L"TMP", &previousTmp_[0], MAX_PATH + 1));
        CreateDirectoryW(tmp_.c_str(), nullptr);
        SetEnvironmentVariableW(L"TMP", tmp_.c_str());
        manager_.factory = &factory;

        CreateDirectoryW(src_.c_str(), nullptr);
        CreateDirectoryW((src_ + L"\\sub").c_str(), nullptr);
        files_ = {{L"top.txt", "top level"}, {L"empty.dat", ""}, {L"sub\\data.bin", std::string(100000, 'd') + "end"}};
        uint64_t time = 129000000000000000ull;
        for (const auto& file : files_) {
            const std::wstring path = src_ + L"\\" + file.first;
            ASSERT_TRUE(WriteBytes(path, file.second));
            UniqueHandle handle(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            time += 987654321;
            const FILETIME written = {static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
            ASSERT_TRUE(SetFileTime(handle.Get(), nullptr, nullptr, &written));
        }
    }

    void TearDown() override {
        // Running an archive made its folder the current one.
        SetCurrentDirectoryW(current_.c_str());
        SetEnvironmentVariableW(L"TMP", previousTmp_.empty() ? nullptr : previousTmp_.c_str());
        EXPECT_FALSE(ArchiverKeyExists()) << "a test left the archiver's key";
        PackageTest::TearDown();
    }

    // A payload object configured for version 1 (it stays 0 when no archiver is registered).
    BinFilePtr NewVersion1() {
        BinFilePtr file(new BinFile);
        EXPECT_TRUE(file->Init(&manager_, nullptr, L"<BinFile><version>1</version></BinFile>"));
        return file;
    }

    std::wstring CommentPath() const { return tmp_ + L"\\SetupFile\\note.txt"; }

    void ExpectTree(const std::wstring& target) {
        for (const auto& file : files_) {
            const std::wstring path = target + L"\\" + file.first;
            EXPECT_EQ(ReadBytes(path), file.second) << testing::PrintToString(path);
            EXPECT_TRUE(Exists(path)) << testing::PrintToString(path);
            EXPECT_EQ(WriteTime(path), WriteTime(src_ + L"\\" + file.first)) << testing::PrintToString(path);
        }
    }

    // Builds and saves a version 1 payload of the source folder.
    std::wstring BuildPayload() {
        const std::wstring path = work_ / L"v1.bin";
        BinFilePtr file = NewVersion1();
        EXPECT_EQ(file->GetVersion(), 1);
        EXPECT_EQ(file->Open(path.c_str()), 0);
        EXPECT_EQ(file->AddFolder(src_.c_str()), 0);
        EXPECT_EQ(file->Save(), 0);
        return path;
    }

    TempFolder work_;
    std::wstring tmp_ = work_ / L"tmp";
    std::wstring src_ = work_ / L"src";
    std::vector<std::pair<std::wstring, std::string>> files_;
    ManagerDouble manager_;

private:
    std::wstring current_;
    std::wstring previousTmp_;
};

TEST_F(BinFileArchiveTest, BuildsWithTheArchiverAndExtractsByRunningTheArchive) {
    ArchiverRegistration archiver;
    const std::wstring path = work_ / L"v1.bin";
    BinFilePtr file = NewVersion1();
    ASSERT_EQ(file->GetVersion(), 1);
    ASSERT_EQ(file->Open(path.c_str()), 0);
    {
        ScopedVariable line(L"ARCHIVER_STANDIN_COMMAND_FILE", work_ / L"line.txt");
        ScopedVariable comment(L"ARCHIVER_STANDIN_COMMENT_FILE", work_ / L"comment.txt");
        EXPECT_EQ(file->AddFolder(src_.c_str()), 0);
    }
    // "<program>"  a "<staged archive>" "<folder>\*.*" <switches> -z"<comment file>"
    const std::string recorded = ReadBytes(work_ / L"line.txt");
    const std::string head = "\"" + Utf8(archiver.Program()) + "\"  a \"" + Utf8(tmp_) + "\\SelkaSetup\\SetupFile";
    ASSERT_EQ(recorded.substr(0, head.size()), head) << recorded;
    const size_t archiveEnd = recorded.find(".exe\" ", head.size());
    ASSERT_NE(archiveEnd, std::string::npos) << recorded;
    EXPECT_EQ(recorded.substr(archiveEnd + 5),
              " \"" + Utf8(src_) + "\\*.*\" -k -r -s -m5 -sfxDefault.SFX -ep1 -y -c- -inul -z\"" +
                  Utf8(CommentPath()) + "\"");
    EXPECT_EQ(ReadBytes(work_ / L"comment.txt"), "Silent=1\r\nOverwrite=1");
    EXPECT_FALSE(Exists(CommentPath())) << "the comment file exists only while the archiver runs";
    ASSERT_EQ(file->Save(), 0);
    EXPECT_EQ(ReadBytes(path).substr(128, 2), std::string("1\0", 2));
    file.reset();

    const std::wstring target = work_ / L"target";
    CreateDirectoryW(target.c_str(), nullptr);
    ASSERT_TRUE(WriteBytes(target + L"\\top.txt", "an older and longer top-level file"));
    BinFilePtr reopened(new BinFile);
    ASSERT_EQ(reopened->Open(path.c_str()), 0);
    ASSERT_EQ(reopened->GetVersion(), 1);
    {
        ScopedVariable record(L"EXTRACTOR_STANDIN_RECORD", work_ / L"run.txt");
        EXPECT_EQ(reopened->ExtractAll(target.c_str()), 0);
    }
    ExpectTree(target);
    // Run without arguments, in the target folder.
    const std::string run = ReadBytes(work_ / L"run.txt");
    const size_t lineEnd = run.find('\n');
    ASSERT_NE(lineEnd, std::string::npos);
    EXPECT_EQ(run.substr(lineEnd + 1), Utf8(target));
    ASSERT_GE(lineEnd, 6u);
    EXPECT_EQ(run.substr(lineEnd - 6, 6), ".exe\" ") << run;
    EXPECT_EQ(run[0], '"') << run;
}

TEST_F(BinFileArchiveTest, AddFileArchivesTheFileByItsOwnPath) {
    ArchiverRegistration archiver;
    const std::wstring path = work_ / L"one.bin";
    BinFilePtr file = NewVersion1();
    ASSERT_EQ(file->Open(path.c_str()), 0);
    {
        ScopedVariable line(L"ARCHIVER_STANDIN_COMMAND_FILE", work_ / L"line.txt");
        EXPECT_EQ(file->AddFile((src_ + L"\\sub\\data.bin").c_str()), 0);
    }
    const std::string recorded = ReadBytes(work_ / L"line.txt");
    const std::string tail = "\" \"" + Utf8(src_) + "\\sub\\data.bin\" -k -r -s -m5 -sfxDefault.SFX -ep1 -y -c- -inul  -z\"" +
                             Utf8(CommentPath()) + "\"";
    ASSERT_GE(recorded.size(), tail.size());
    EXPECT_EQ(recorded.substr(recorded.size() - tail.size()), tail);
    // The line of a single file starts with two blanks of its own after the program.
    EXPECT_EQ(recorded.find("\"   a \""), Utf8(archiver.Program()).size() + 1);
    ASSERT_EQ(file->Save(), 0);
    file.reset();

    BinFilePtr reopened(new BinFile);
    ASSERT_EQ(reopened->Open(path.c_str()), 0);
    const std::wstring target = work_ / L"target";
    EXPECT_EQ(reopened->ExtractAll(target.c_str()), 0);
    EXPECT_EQ(NamesIn(target), std::vector<std::wstring>{L"data.bin"});
    EXPECT_EQ(ReadBytes(target + L"\\data.bin"), files_[2].second);
}

TEST_F(BinFileArchiveTest, ExitCodesAreNegated) {
    ArchiverRegistration archiver;
    {
        BinFilePtr file = NewVersion1();
        ASSERT_EQ(file->Open((work_ / L"failing.bin").c_str()), 0);
        ScopedVariable code(L"ARCHIVER_STANDIN_EXIT_CODE", L"5");
        EXPECT_EQ(file->AddFolder(src_.c_str()), -5);
    }
    const std::wstring path = BuildPayload();
    BinFilePtr reopened(new BinFile);
    ASSERT_EQ(reopened->Open(path.c_str()), 0);
    ScopedVariable code(L"EXTRACTOR_STANDIN_EXIT_CODE", L"300");
    EXPECT_EQ(reopened->ExtractAll((work_ / L"target").c_str()), -300);
}

TEST_F(BinFileArchiveTest, AChangedArchiveIsNotRun) {
    std::wstring path;
    {
        ArchiverRegistration archiver;
        path = BuildPayload();
    }
    std::string bytes = ReadBytes(path);
    bytes[bytes.size() - 200] ^= 0x01;
    ASSERT_TRUE(WriteBytes(path, bytes));
    BinFilePtr file(new BinFile);
    ASSERT_EQ(file->Open(path.c_str()), 0);
    ScopedVariable record(L"EXTRACTOR_STANDIN_RECORD", work_ / L"run.txt");
    const std::wstring target = work_ / L"target";
    EXPECT_EQ(file->ExtractAll(target.c_str()), -static_cast<int>(ERROR_INVALID_DATA));
    EXPECT_FALSE(Exists(work_ / L"run.txt")) << "nothing ran";
    EXPECT_TRUE(NamesIn(target).empty());
}

TEST_F(BinFileArchiveTest, WithoutTheArchiverNothingIsAdded) {
    std::optional<ArchiverRegistration> archiver;
    archiver.emplace();
    BinFilePtr file = NewVersion1();
    ASSERT_EQ(file->GetVersion(), 1);
    ASSERT_EQ(file->Open((work_ / L"none.bin").c_str()), 0);
    archiver.reset();
    EXPECT_EQ(file->AddFolder(src_.c_str()), -1);
    EXPECT_EQ(file->AddFile((src_ + L"\\top.txt").c_str()), -1);
    EXPECT_FALSE(ArchiverKeyExists()) << "looking for the archiver created its key";
    EXPECT_EQ(file->GetIndexSize(), 0);
    EXPECT_EQ(file->Save(), -2);

    // A registered archiver that cannot be started: its system error.
    archiver.emplace();
    ASSERT_TRUE(DeleteFileW(archiver->Program().c_str()));
    EXPECT_EQ(file->AddFolder(src_.c_str()), -static_cast<int>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(Exists(CommentPath()));
}

}  // namespace
