// The payload file object over real files: opening, saving, staging, selection, pieces written by
// position and their verification, version 1 archives, and nothing lost when a step fails. Run
// under ANSI code page 1252 and under 936.

#include "BinFile.h"
#include "PayloadBytes.h"
#include "ProgramFolder.h"
#include "TempFolder.h"
#include "ProgramStart.h"
#include "TestThreads.h"
#include "UniqueHandle.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

using namespace payload_bytes;

namespace {

struct DropBinFile {
    void operator()(BinFile* file) const { DropRef(file); }
};
using BinFilePtr = std::unique_ptr<BinFile, DropBinFile>;

BinFilePtr NewBinFile()
{
    return BinFilePtr(new BinFile);
}

const std::vector<Entry> ThreeEntries = {
    {"Update\\a.txt", "hello hello hello hello"},
    {"empty.txt", ""},
    {"b.dll", std::string(3000, 'b') + "tail"},
};

std::string Bytes(const unsigned char* data, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

const unsigned char* Data(const std::string& bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

int32_t Size(const std::string& bytes)
{
    return static_cast<int32_t>(bytes.size());
}

PayloadEdits Edits(void (*edit)(PayloadEdits&))
{
    PayloadEdits edits;
    edit(edits);
    return edits;
}

class BinFileTest : public ::testing::Test {
protected:
    BinFileTest()
    {
        CreateDirectoryW(tmp_.c_str(), nullptr);
    }

    std::wstring Staging() const { return tmp_ + L"\\SelkaSetup"; }
    std::vector<std::wstring> StagingNames() const { return NamesIn(Staging()); }
    std::wstring Write(const wchar_t* name, const std::string& bytes) const
    {
        const std::wstring path = folder_ / name;
        WriteBytes(path, bytes);
        return path;
    }

    TempFolder folder_;
    std::wstring tmp_ = folder_ / L"tmp";
    TempRedirect redirect_{tmp_};
};

TEST_F(BinFileTest, MissingFileStartsEmptyAndNeedsEntriesToSave)
{
    BinFilePtr file = NewBinFile();
    const std::wstring path = folder_ / L"new.bin";
    EXPECT_EQ(file->Open(path.c_str()), 0);
    EXPECT_EQ(std::wstring(file->GetPath()), path);
    EXPECT_EQ(file->GetHeaderSize(), 512);
    EXPECT_EQ(file->GetIndexSize(), 0);
    EXPECT_EQ(file->Save(), -2);
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(folder_.Names(), std::vector<std::wstring>{L"tmp"});
    // A folder that does not exist either.
    EXPECT_EQ(file->Open((folder_ / L"no\\such.bin").c_str()), 0);
    // One staging file, the version 0 payload start: the "Setup.bin" record stamped now, then the
    // 32-byte block.
    ASSERT_EQ(StagingNames().size(), 1u);
    const std::string start = ReadBytes(Staging() + L"\\" + StagingNames()[0]);
    ASSERT_EQ(start.size(), 316u);
    const std::string expected = PayloadStart(0);
    EXPECT_EQ(start.substr(0, 8), expected.substr(0, 8));
    EXPECT_NE(start.substr(8, 8), std::string(8, '\0'));
    EXPECT_EQ(start.substr(16), expected.substr(16));
    file.reset();
    EXPECT_TRUE(StagingNames().empty());
}

TEST_F(BinFileTest, SaveKeepsTheLayout)
{
    const Payload made = MakeVersion0(ThreeEntries);
    const std::wstring path = Write(L"a.bin", made.Bytes());
    BinFilePtr file = NewBinFile();
    ASSERT_EQ(file->Open(path.c_str()), 0);
    EXPECT_EQ(file->GetIndexSize(), Size(made.index));
    ASSERT_EQ(file->Save(), 0);

    const std::string saved = ReadBytes(path);
    const size_t length = made.index.size();
    ASSERT_EQ(saved.size(), 512 + length + made.payload.size());
    EXPECT_EQ(saved.substr(0, 128), Field("Merrow_BIN_FILE", 128));
    EXPECT_EQ(saved.substr(128, 32), Field("0", 32));
    EXPECT_EQ(saved.substr(160, 32), Field(std::to_string(saved.size()), 32));
    EXPECT_EQ(saved.substr(192, 64), std::string(64, '\0'));
    const std::string index = saved.substr(512, length);
    EXPECT_EQ(saved.substr(256, 128), Field(Md5Hex(index.substr(284)), 128));
    EXPECT_EQ(saved.substr(384, 128), Field(std::to_string(length), 128));
    EXPECT_EQ(ReadUint32At(index, 0), length - 284);
    EXPECT_EQ(ReadUint32At(index, 4), 284u);
    EXPECT_EQ(ReadUint32At(index, 16), length - 284);
    EXPECT_EQ(ReadUint32At(index, 20), length - 284);
    EXPECT_EQ(ReadUint32At(index, 24), 0u);
    EXPECT_EQ(index.substr(28, 256), Field("Update.txt", 256));
    EXPECT_EQ(index.substr(284), made.index.substr(284));
    EXPECT_EQ(index.substr(284, 3), "3\r\n");
    // The payload comes back byte for byte: the start, then each piece from 316.
    EXPECT_EQ(saved.substr(512 + length), made.payload);
    EXPECT_EQ(made.pieces[0].zipfilepos, 316u);
    EXPECT_EQ(made.pieces[1].zipfilelen, 284u);
    EXPECT_EQ(folder_.Names(), (std::vector<std::wstring>{L"a.bin", L"tmp"}));
}

TEST_F(BinFileTest, OpenCodesOfEditedFiles)
{
    const Payload valid = MakeVersion0(ThreeEntries);
    const std::string bytes = valid.Bytes();
    const size_t payloadStart = 512 + valid.index.size();
    auto withHeader = [&](const PayloadEdits& edits) {
        return Header(valid.index, edits, bytes.size()) + valid.index + valid.payload;
    };
    auto withNames = [&](const std::string& name) {
        std::vector<Entry> entries = ThreeEntries;
        entries[1].name = name;
        return MakeVersion0(entries).Bytes();
    };
    PayloadEdits shorterBlock;
    const std::string shorter = std::to_string(valid.index.size() - 1);
    shorterBlock.indexLength = shorter.c_str();
    std::string otherTag = bytes;
    otherTag.replace(0, 6, "Other!");
    // The first piece said to be shorter than its record.
    Piece shortPiece = valid.pieces[0];
    shortPiece.zipfilelen = 200;
    const std::string shortIndex =
        IndexBlock("3\r\n", IndexLine(shortPiece) + IndexLine(valid.pieces[1]) + IndexLine(valid.pieces[2]));
    const std::string badPiece = Header(shortIndex, PayloadEdits(), 0) + shortIndex + valid.payload;

    const struct {
        const char* what;
        std::string bytes;
        int32_t code;
    } cases[] = {
        {"valid", bytes, 0},
        {"another type tag", otherTag, 0},
        {"total size that differs", bytes.substr(0, 160) + Field("1", 32) + bytes.substr(192), 0},
        {"index digest of 31", withHeader(Edits([](PayloadEdits& e) { e.indexDigest = "0123456789ABCDEF0123456789ABCDE"; })), -1},
        {"index length 0", withHeader(Edits([](PayloadEdits& e) { e.indexLength = "0"; })), -1},
        {"index length beyond the file", withHeader(Edits([](PayloadEdits& e) { e.indexLength = "900000"; })), -1},
        {"index length other than the block's", withHeader(shorterBlock), -1},
        {"version 1 without archive digest", withHeader(Edits([](PayloadEdits& e) { e.version = "1"; })), -1},
        {"version 2", withHeader(Edits([](PayloadEdits& e) { e.version = "2"; })), -1},
        {"count 0", MakeVersion0(ThreeEntries, Edits([](PayloadEdits& e) { e.countLine = "0\r\n"; })).Bytes(), -1},
        {"count above the entries", MakeVersion0(ThreeEntries, Edits([](PayloadEdits& e) { e.countLine = "5\r\n"; })).Bytes(), 0},
        {"piece length below its record", badPiece, -1},
        {"header only", bytes.substr(0, 512), -1},
        {"short header", bytes.substr(0, 100), -1},
        {"no payload record", bytes.substr(0, payloadStart + 100), -1},
        {"name climbing out", withNames("..\\evil.txt"), -1},
        {"rooted name", withNames("\\evil.txt"), -1},
        {"drive name", withNames("C:\\evil.txt"), -1},
        {"device name", withNames("sub\\aux.txt"), -1},
        {"empty file", std::string(), -1},
    };
    for (const auto& c : cases) {
        const std::wstring path = Write(L"edited.bin", c.bytes);
        BinFilePtr file = NewBinFile();
        EXPECT_EQ(file->Open(path.c_str()), c.code) << c.what;
        if (c.code != 0) {
            // Nothing of the file was kept: the object is empty and saves nothing over it.
            EXPECT_EQ(file->Save(), -2) << c.what;
            EXPECT_EQ(ReadBytes(path), c.bytes) << c.what;
        }
        file.reset();
        EXPECT_TRUE(StagingNames().empty()) << c.what;
    }
}

TEST_F(BinFileTest, SelectionLeavesOutAndShifts)
{
    const Payload made = MakeVersion0(ThreeEntries);
    const std::wstring path = Write(L"a.bin", made.Bytes());
    BinFilePtr file = NewBinFile();
    ASSERT_EQ(file->Open(path.c_str()), 0);
    const unsigned char wrongCount[] = {1, 1};
    EXPECT_FALSE(file->SetSelection(wrongCount, 2));
    const unsigned char firstLeftOut[] = {0, 1, 1};
    ASSERT_TRUE(file->SetSelection(firstLeftOut, 3));
    ASSERT_EQ(file->Save(), 0);

    const std::string saved = ReadBytes(path);
    const uint32_t length = ReadUint32At(saved, 512) + 284;
    const std::string index = saved.substr(512, length);
    Piece second = made.pieces[1];
    Piece third = made.pieces[2];
    second.zipfilepos -= made.pieces[0].zipfilelen;
    third.zipfilepos -= made.pieces[0].zipfilelen;
    EXPECT_EQ(index.substr(284), "2\r\n" + IndexLine(second) + IndexLine(third));
    EXPECT_EQ(second.zipfilepos, 316u);
    EXPECT_EQ(saved.substr(512 + length), made.payload.substr(0, 316) + second.bytes + third.bytes);
    EXPECT_EQ(saved.substr(384, 128), Field(std::to_string(length), 128));

    BinFilePtr again = NewBinFile();
    ASSERT_EQ(again->Open(path.c_str()), 0);
    EXPECT_EQ(again->GetIndexSize(), static_cast<int32_t>(length));
    EXPECT_EQ(again->WriteEntry(L"Update\\a.txt", nullptr, 0), -2);
    EXPECT_EQ(again->WriteEntry(L"b.dll", nullptr, 0), 0);
}

TEST_F(BinFileTest, LoadHeaderKeepsStagingForTheSameIndex)
{
    const Payload first = MakeVersion0(ThreeEntries);
    const Payload other = MakeVersion0({{"other.txt", "x"}});
    BinFilePtr file = NewBinFile();
    ASSERT_EQ(file->Open(Write(L"a.bin", first.Bytes()).c_str()), 0);
    const std::vector<std::wstring> staged = StagingNames();
    ASSERT_EQ(staged.size(), 1u);

    EXPECT_FALSE(file->LoadHeader(Data(first.header), 511));
    EXPECT_TRUE(file->LoadHeader(Data(first.header), 512));
    EXPECT_EQ(StagingNames(), staged);
    EXPECT_EQ(file->WriteEntry(L"b.dll", Data(first.pieces[2].bytes), Size(first.pieces[2].bytes)), 0);

    ASSERT_TRUE(file->LoadHeader(Data(other.header), 512));
    EXPECT_EQ(StagingNames().size(), 1u);
    EXPECT_NE(StagingNames(), staged);
    EXPECT_EQ(file->WriteEntry(L"b.dll", nullptr, 0), -2);
    EXPECT_EQ(file->GetIndexSize(), Size(other.index));
}

// The downloader's road: header, index, then the pieces by position, verified.
TEST_F(BinFileTest, PiecesWrittenByPositionAndVerified)
{
    const Payload made = MakeVersion0(ThreeEntries);
    BinFilePtr fresh = NewBinFile();
    EXPECT_EQ(fresh->WriteEntry(L"b.dll", nullptr, 0), -1);

    const std::wstring path = folder_ / L"down.bin";
    BinFilePtr file = NewBinFile();
    ASSERT_EQ(file->Open(path.c_str()), 0);
    ASSERT_TRUE(file->LoadHeader(Data(made.header), 512));
    ASSERT_EQ(file->GetIndexSize(), Size(made.index));
    EXPECT_FALSE(file->LoadIndex(Data(made.index), Size(made.index) - 1));
    std::string unsafe = made.index;
    unsafe.replace(unsafe.find("empty.txt"), 9, "..\\..\\xyz");
    EXPECT_FALSE(file->LoadIndex(Data(unsafe), Size(unsafe)));
    ASSERT_TRUE(file->LoadIndex(Data(made.index), Size(made.index)));

    unsigned char states[3] = {9, 9, 9};
    EXPECT_FALSE(file->GetEntryStates(states, 4));
    ASSERT_TRUE(file->GetEntryStates(states, 3));
    EXPECT_EQ(Bytes(states, 3), std::string("\2\2\2", 3));

    const Piece& a = made.pieces[0];
    const Piece& empty = made.pieces[1];
    const Piece& b = made.pieces[2];
    EXPECT_EQ(file->WriteEntry(L"nothing.txt", Data(a.bytes), Size(a.bytes)), -2);
    // Longer than the piece: refused before anything is written.
    const std::string tooLong = b.bytes + "x";
    EXPECT_EQ(file->WriteEntry(L"b.dll", Data(tooLong), Size(tooLong)), -87);
    // Names compare without regard to case; a short piece is not present.
    EXPECT_EQ(file->WriteEntry(L"UPDATE\\A.TXT", Data(a.bytes), Size(a.bytes)), 0);
    EXPECT_EQ(file->WriteEntry(L"empty.txt", Data(empty.bytes), Size(empty.bytes)), 0);
    EXPECT_EQ(file->WriteEntry(L"b.dll", Data(b.bytes), Size(b.bytes) - 1), 0);
    ASSERT_TRUE(file->GetEntryStates(states, 3));
    EXPECT_EQ(Bytes(states, 3), std::string("\1\1\2", 3));

    // Complete but damaged: the digest decides.
    std::string damaged = b.bytes;
    damaged[300] = static_cast<char>(damaged[300] ^ 0x55);
    EXPECT_EQ(file->WriteEntry(L"b.dll", Data(damaged), Size(damaged)), 0);
    ASSERT_TRUE(file->GetEntryStates(states, 2));
    EXPECT_EQ(Bytes(states, 3), std::string("\1\1\2", 3));
    ASSERT_TRUE(file->GetEntryStates(states, 3));
    EXPECT_EQ(states[2], 2);

    EXPECT_EQ(file->WriteEntry(L"b.dll", Data(b.bytes), Size(b.bytes)), 0);
    ASSERT_TRUE(file->GetEntryStates(states, 3));
    EXPECT_EQ(Bytes(states, 3), std::string("\1\1\1", 3));

    // What was assembled saves as a payload file: zero bytes where the start was never written.
    ASSERT_EQ(file->Save(), 0);
    const std::string saved = ReadBytes(path);
    EXPECT_EQ(saved.substr(512, made.index.size()).substr(284), made.index.substr(284));
    EXPECT_EQ(saved.substr(512 + made.index.size()), std::string(316, '\0') + a.bytes + empty.bytes + b.bytes);
    BinFilePtr reopened = NewBinFile();
    EXPECT_EQ(reopened->Open(path.c_str()), 0);
}

TEST_F(BinFileTest, StatesOfEntriesNotMarkedPresentAreAllTwo)
{
    const Payload made = MakeVersion0(ThreeEntries);
    BinFilePtr file = NewBinFile();
    ASSERT_EQ(file->Open(Write(L"a.bin", made.Bytes()).c_str()), 0);
    // The pieces are all staged, but nothing marked them present.
    unsigned char states[3] = {};
    ASSERT_TRUE(file->GetEntryStates(states, 3));
    EXPECT_EQ(Bytes(states, 3), std::string("\2\2\2", 3));
    // The states became the selection: all selected.
    ASSERT_EQ(file->Save(), 0);
    BinFilePtr again = NewBinFile();
    ASSERT_EQ(again->Open((folder_ / L"a.bin").c_str()), 0);
    EXPECT_EQ(again->GetIndexSize(), Size(made.index));
}

TEST_F(BinFileTest, VersionOneStagesTheArchive)
{
    std::string archive(20000, '\0');
    for (size_t i = 0; i < archive.size(); ++i) {
        archive[i] = static_cast<char>(i * 7 + i / 251);
    }
    const uint64_t archiveTime = 0x01D4ABCD12345670ull;
    const Payload made = MakeVersion1({{"a.txt", "aaa"}, {"sub\\b.txt", "bbb"}}, archive, archiveTime);
    const std::wstring path = Write(L"v1.bin", made.Bytes());
    BinFilePtr file = NewBinFile();
    ASSERT_EQ(file->Open(path.c_str()), 0);
    EXPECT_EQ(file->GetVersion(), 1);
    EXPECT_EQ(file->GetIndexSize(), Size(made.index));

    std::wstring staged;
    for (const std::wstring& name : StagingNames()) {
        if (name.size() > 4 && name.substr(name.size() - 4) == L".exe") {
            staged = Staging() + L"\\" + name;
        }
    }
    ASSERT_FALSE(staged.empty());
    EXPECT_EQ(ReadBytes(staged), archive);
    {
        UniqueHandle handle(CreateFileW(staged.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                        nullptr));
        FILETIME written{};
        ASSERT_TRUE(GetFileTime(handle.Get(), nullptr, nullptr, &written));
        EXPECT_EQ(uint64_t{written.dwHighDateTime} << 32 | written.dwLowDateTime, archiveTime);
    }
    unsigned char states[2] = {7, 7};
    EXPECT_TRUE(file->GetEntryStates(states, 2));
    EXPECT_EQ(Bytes(states, 2), "\7\7");
    EXPECT_FALSE(file->LoadIndex(Data(made.index), Size(made.index)));

    ASSERT_EQ(file->Save(), 0);
    const std::string saved = ReadBytes(path);
    EXPECT_EQ(saved.substr(128, 32), Field("1", 32));
    EXPECT_EQ(saved.substr(160, 32), Field(std::to_string(saved.size()), 32));
    EXPECT_EQ(saved.substr(192, 64), Field(Md5Hex(archive), 64));
    const size_t payload = 512 + made.index.size();
    EXPECT_EQ(saved.substr(512 + 284, made.index.size() - 284), made.index.substr(284));
    EXPECT_EQ(saved.substr(payload), made.payload);
    EXPECT_FALSE(Exists(staged));
}

TEST_F(BinFileTest, FileHeldExclusivelyIsAnError)
{
    const std::wstring path = Write(L"held.bin", MakeVersion0(ThreeEntries).Bytes());
    UniqueHandle held(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    BinFilePtr file = NewBinFile();
    EXPECT_EQ(file->Open(path.c_str()), -1);
}

TEST_F(BinFileTest, FailedSaveLeavesTheOldFile)
{
    const Payload old = MakeVersion0(ThreeEntries);
    const Payload incoming = MakeVersion0({{"x.txt", std::string(5000, 'x')}, {"y.txt", "y"}});
    const std::wstring path = Write(L"a.bin", old.Bytes());

    // The staging file ends inside a piece.
    BinFilePtr file = NewBinFile();
    ASSERT_EQ(file->Open(path.c_str()), 0);
    ASSERT_TRUE(file->LoadHeader(Data(incoming.header), 512));
    ASSERT_TRUE(file->LoadIndex(Data(incoming.index), Size(incoming.index)));
    const Piece& x = incoming.pieces[0];
    ASSERT_EQ(file->WriteEntry(L"x.txt", Data(x.bytes), 290), 0);
    EXPECT_LT(file->Save(), 0);
    EXPECT_EQ(ReadBytes(path), old.Bytes());
    EXPECT_EQ(folder_.Names(), (std::vector<std::wstring>{L"a.bin", L"tmp"}));

    // The target is held open by someone else.
    BinFilePtr other = NewBinFile();
    ASSERT_EQ(other->Open(path.c_str()), 0);
    {
        UniqueHandle held(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        EXPECT_LT(other->Save(), 0);
    }
    EXPECT_EQ(ReadBytes(path), old.Bytes());
    EXPECT_EQ(folder_.Names(), (std::vector<std::wstring>{L"a.bin", L"tmp"}));
    EXPECT_EQ(other->Save(), 0);
}

TEST_F(BinFileTest, DestructionRemovesItsOwnFilesOnly)
{
    const std::wstring path = Write(L"a.bin", MakeVersion0(ThreeEntries).Bytes());
    BinFilePtr first = NewBinFile();
    BinFilePtr second = NewBinFile();
    ASSERT_EQ(first->Open(path.c_str()), 0);
    ASSERT_EQ(second->Open(path.c_str()), 0);
    const std::vector<std::wstring> both = StagingNames();
    ASSERT_EQ(both.size(), 2u);
    first.reset();
    EXPECT_EQ(StagingNames().size(), 1u);
    EXPECT_TRUE(Exists(path));
    // The delete-source flag takes the source with the object.
    second->SetDeleteSource(true);
    second.reset();
    EXPECT_TRUE(StagingNames().empty());
    EXPECT_FALSE(Exists(path));
}

// The other process of TwoProcessesKeepTheirOwnStaging: opens the payload it is given, says so,
// and holds it until told to go.
TEST(BinFileChild, HoldPayload)
{
    wchar_t path[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"BINFILE_CHILD_PAYLOAD", path, MAX_PATH)) {
        GTEST_SKIP() << "run by TwoProcessesKeepTheirOwnStaging only";
    }
    wchar_t events[64] = {};
    ASSERT_TRUE(GetEnvironmentVariableW(L"BINFILE_CHILD_EVENTS", events, 64));
    BinFilePtr file = NewBinFile();
    ASSERT_EQ(file->Open(path), 0);
    UniqueHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, (std::wstring(events) + L"Ready").c_str()));
    UniqueHandle go(OpenEventW(SYNCHRONIZE, FALSE, (std::wstring(events) + L"Go").c_str()));
    ASSERT_TRUE(ready && go);
    SetEvent(ready.Get());
    EXPECT_EQ(WaitForSingleObject(go.Get(), TestWaitMs), WAIT_OBJECT_0) << "the parent's go";
}

TEST_F(BinFileTest, TwoProcessesKeepTheirOwnStaging)
{
    const std::wstring path = Write(L"a.bin", MakeVersion0(ThreeEntries).Bytes());
    // Event names of this run's own: the test program may run twice at once.
    const std::wstring events = UniqueName(L"BinFileChild");
    UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, (events + L"Ready").c_str()));
    UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, (events + L"Go").c_str()));
    SetEnvironmentVariableW(L"BINFILE_CHILD_PAYLOAD", path.c_str());
    SetEnvironmentVariableW(L"BINFILE_CHILD_EVENTS", events.c_str());
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(program) + L"\" --gtest_filter=BinFileChild.HoldPayload";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const BOOL started = StartTestProcess(program, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                          &child);
    const DWORD startError = GetLastError();
    SetEnvironmentVariableW(L"BINFILE_CHILD_PAYLOAD", nullptr);
    SetEnvironmentVariableW(L"BINFILE_CHILD_EVENTS", nullptr);
    ASSERT_TRUE(started) << StartFailure("CreateProcessW", program, startError);
    UniqueHandle process(child.hProcess);
    UniqueHandle thread(child.hThread);
    const HANDLE readyOrEnded[] = {ready.Get(), process.Get()};
    ASSERT_EQ(WaitForMultipleObjects(2, readyOrEnded, FALSE, TestWaitMs), WAIT_OBJECT_0)
        << "the child that holds the payload did not report ready within " << TestWaitMs
        << " ms (WAIT_OBJECT_0 + 1: it ended first, exit code " << ExitCodeOf(process.Get(), program, 259) << ")";
    const std::vector<std::wstring> childs = StagingNames();
    ASSERT_EQ(childs.size(), 1u);

    BinFilePtr file = NewBinFile();
    ASSERT_EQ(file->Open(path.c_str()), 0);
    EXPECT_EQ(StagingNames().size(), 2u);
    file.reset();
    EXPECT_EQ(StagingNames(), childs);

    SetEvent(go.Get());
    ASSERT_TRUE(WaitForProgramEnd(process.Get(), program, TestWaitMs));
    EXPECT_EQ(ExitCodeOf(process.Get(), program), 0u);
    EXPECT_TRUE(StagingNames().empty());
}

// 淺 in GBK is 9C 5C: its trail byte is a backslash, which must not split the name.
TEST_F(BinFileTest, DoubleByteNameUnderItsCodePage)
{
    std::vector<Entry> entries = {{"\x9C\x5C.txt", "deep"}};
    if (GetACP() == 936) {
        entries.push_back({"dir\\\x9C\x5C\\a.txt", "deeper"});
    }
    const Payload made = MakeVersion0(entries);
    BinFilePtr file = NewBinFile();
    ASSERT_EQ(file->Open(Write(L"gbk.bin", made.Bytes()).c_str()), 0);
    if (GetACP() == 936) {
        EXPECT_EQ(file->WriteEntry(L"\u6DFA.txt", nullptr, 0), 0);
        EXPECT_EQ(file->WriteEntry(L"dir\\\u6DFA\\a.txt", nullptr, 0), 0);
        return;
    }
    // Under 1252 the same bytes are two characters, the second a separator.
    EXPECT_EQ(file->WriteEntry(L"\u0153\\.txt", nullptr, 0), 0);
}

} // namespace
