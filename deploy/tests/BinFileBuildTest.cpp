// Payloads built from files and folders and extracted again (version 0): round trips checked by
// bytes, digest and time, the result codes, and crafted payloads that must not write outside the
// target. Run under ANSI code page 1252 and under 936.
#include "BinFileTesting.h"
#include "FileRoutines.h"
#include "PayloadBytes.h"
#include "PayloadFormat.h"
#include "TempFolder.h"
#include "UniqueHandle.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

bool UnderGbk() {
    const char* acp = std::getenv("MARKUP_TEST_ACP");
    return acp && std::string(acp) == "936";
}

void SetWriteTime(const std::wstring& path, uint64_t ticks) {
    UniqueHandle file(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    const FILETIME time = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    ASSERT_TRUE(SetFileTime(file.Get(), nullptr, nullptr, &time)) << testing::PrintToString(path);
}

std::string Narrow(const std::wstring& text) {
    char out[512] = {};
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out, sizeof out, nullptr, nullptr);
    return out;
}

// The index of a saved payload file, read with the format's parsers, and where its payload begins.
struct SavedIndex {
    std::vector<BinFileEntry> entries;
    size_t payloadAt = 0;
};

SavedIndex ReadIndex(const std::string& file) {
    SavedIndex saved;
    BinFileHeader header;
    if (file.size() < 512 ||
        ParseHeader(reinterpret_cast<const uint8_t*>(file.data()), 512, &header) != HeaderOk ||
        file.size() < 512 + header.indexLength) {
        ADD_FAILURE() << "not a payload file";
        return saved;
    }
    const auto decode = [](const char* bytes, size_t length, std::u16string& out) {
        out.assign(bytes, bytes + length);
        return true;
    };
    EXPECT_EQ(ParseIndex(reinterpret_cast<const uint8_t*>(file.data()) + 512, header.indexLength,
                         header.indexLength, 0, decode, saved.entries),
              IndexOk);
    saved.payloadAt = 512 + header.indexLength;
    return saved;
}

struct SourceFile {
    std::wstring name;  // relative to the source folder
    std::string bytes;
};

class BinFileBuildTest : public testing::Test {
protected:
    void SetUp() override {
        std::string random, text;
        uint32_t seed = 12345;
        for (int i = 0; i < 150000; ++i) {
            seed = seed * 1103515245 + 12345;
            random += static_cast<char>(seed >> 24);
        }
        for (int i = 0; i < 3000; ++i) {
            text += "line " + std::to_string(i) + " of a text that compresses well\r\n";
        }
        files_ = {{L"top.txt", "top level"}, {L"empty.dat", ""}, {L"S\\b.bin", random + text},
                  {L"S\\T\\c.txt", text}};
        uint64_t time = 128000000000000000ull;
        for (const SourceFile& file : files_) {
            const std::wstring path = src_ + L"\\" + file.name;
            MakeFolders(path.substr(0, path.rfind(L'\\')));
            ASSERT_TRUE(WriteBytes(path, file.bytes));
            SetWriteTime(path, time += 123456789);
        }
        MakeFolders(work_ / L"extra");
        ASSERT_TRUE(WriteBytes(work_ / L"extra\\single.txt", "single file"));
        SetWriteTime(work_ / L"extra\\single.txt", 127000000000000000ull);
    }

    static void MakeFolders(const std::wstring& path) {
        for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
            CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
        }
        CreateDirectoryW(path.c_str(), nullptr);
    }

    // A payload file of the source tree and the single file, saved by one object.
    std::wstring BuildPayload() {
        const std::wstring path = work_ / L"out.bin";
        BinFilePtr file = NewBinFile();
        EXPECT_EQ(file->Open(path.c_str()), 0);
        EXPECT_EQ(file->AddFile((work_ / L"extra\\single.txt").c_str()), 1);
        EXPECT_EQ(file->AddFolder(src_.c_str()), static_cast<int>(files_.size()));
        EXPECT_EQ(file->Save(), 0);
        return path;
    }

    void ExpectExtracted(const std::wstring& target, const SourceFile& file) {
        const std::wstring path = target + L"\\" + file.name;
        EXPECT_TRUE(Exists(path)) << testing::PrintToString(path);
        EXPECT_EQ(ReadBytes(path), file.bytes) << testing::PrintToString(path);
        EXPECT_EQ(WriteTime(path), WriteTime(src_ + L"\\" + file.name)) << testing::PrintToString(path);
    }

    TempFolder work_;
    payload_bytes::TempRedirect redirect_{work_ / L"tmp"};
    std::wstring src_ = work_ / L"src";
    std::vector<SourceFile> files_;
};

TEST_F(BinFileBuildTest, RoundTripKeepsBytesDigestsAndTimes) {
    const std::wstring path = BuildPayload();
    const SavedIndex saved = ReadIndex(ReadBytes(path));
    ASSERT_EQ(saved.entries.size(), files_.size() + 1);
    EXPECT_STREQ(saved.entries[0].name, "single.txt");
    std::set<std::string> names;
    for (const BinFileEntry& entry : saved.entries) {
        names.insert(entry.name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"single.txt", "top.txt", "empty.dat", "S\\b.bin", "S\\T\\c.txt"}));

    // Into a nested folder that does not exist, named outside either code page.
    const std::wstring target = work_ / L"\u05D0 target\\x\\y";
    BinFilePtr file = NewBinFile();
    ASSERT_EQ(file->Open(path.c_str()), 0);
    EXPECT_EQ(file->ExtractAll(target.c_str()), static_cast<int>(saved.entries.size()));
    EXPECT_EQ(ReadBytes(target + L"\\single.txt"), "single file");
    EXPECT_EQ(WriteTime(target + L"\\single.txt"), WriteTime(work_ / L"extra\\single.txt"));
    for (const SourceFile& source : files_) {
        ExpectExtracted(target, source);
        for (const BinFileEntry& entry : saved.entries) {
            if (entry.name == Narrow(source.name)) {
                const std::string extracted = ReadBytes(target + L"\\" + source.name);
                // An empty file has no digest.
                EXPECT_EQ(entry.md5, extracted.empty() ? "" : payload_bytes::Md5Hex(extracted)) << entry.name;
                EXPECT_EQ(entry.filelen, source.bytes.size());
                if (source.bytes.empty()) {
                    EXPECT_STREQ(entry.zipmd5, "");
                    EXPECT_EQ(entry.zipfilelen, 284u);
                }
            }
        }
    }
}

TEST_F(BinFileBuildTest, SelectionLimitsWhatIsExtractedAndAnEmptyEntryTruncatesAnOldFile) {
    const std::wstring path = BuildPayload();
    const SavedIndex saved = ReadIndex(ReadBytes(path));
    std::vector<unsigned char> selection;
    for (const BinFileEntry& entry : saved.entries) {
        selection.push_back(std::string(entry.name) == "empty.dat" || std::string(entry.name) == "S\\b.bin");
    }
    const std::wstring target = work_ / L"target";
    MakeFolders(target);
    ASSERT_TRUE(WriteBytes(target + L"\\empty.dat", "an older file that was not empty"));

    BinFilePtr file = NewBinFile();
    ASSERT_EQ(file->Open(path.c_str()), 0);
    ASSERT_TRUE(file->SetSelection(selection.data(), static_cast<int32_t>(selection.size())));
    EXPECT_EQ(file->ExtractAll(target.c_str()), 2);
    EXPECT_EQ(NamesIn(target), (std::vector<std::wstring>{L"S", L"empty.dat"}));
    EXPECT_EQ(NamesIn(target + L"\\S"), std::vector<std::wstring>{L"b.bin"});
    ExpectExtracted(target, files_[1]);
    ExpectExtracted(target, files_[2]);
}

TEST_F(BinFileBuildTest, ResultCodes) {
    BinFilePtr unopened = NewBinFile();
    EXPECT_EQ(unopened->AddFile((work_ / L"extra\\single.txt").c_str()), -1) << "no staging file";

    BinFilePtr file = NewBinFile();
    ASSERT_EQ(file->Open((work_ / L"codes.bin").c_str()), 0);
    EXPECT_EQ(file->AddFile(L"single.txt"), -1);
    EXPECT_EQ(file->AddFile(nullptr), -1);
    EXPECT_EQ(file->AddFile((work_ / L"extra\\missing.txt").c_str()), -1);
    EXPECT_EQ(file->AddFolder((work_ / L"missing").c_str()), -1);
    EXPECT_EQ(file->ExtractAll(nullptr), -1);

    // A name that the ANSI code page cannot hold exactly would extract under another name.
    MakeFolders(work_ / L"names");
    ASSERT_TRUE(WriteBytes(work_ / L"names\\\u05D0.txt", "alef"));
    EXPECT_EQ(file->AddFile((work_ / L"names\\\u05D0.txt").c_str()), -2);
    EXPECT_EQ(file->AddFolder((work_ / L"names").c_str()), -2);
    // A name of the code page: "淺" has the trail byte 0x5C in GBK.
    ASSERT_TRUE(WriteBytes(work_ / L"names\\\u6DFA.txt", "shallow"));
    EXPECT_EQ(file->AddFile((work_ / L"names\\\u6DFA.txt").c_str()), UnderGbk() ? 1 : -2);
    EXPECT_EQ(file->AddFile((work_ / L"extra\\single.txt").c_str()), UnderGbk() ? 2 : 1);

    // A target that cannot be created: its negated error, nothing written.
    ASSERT_TRUE(WriteBytes(work_ / L"a file", "x"));
    const std::vector<std::wstring> before = work_.Names();
    const int result = file->ExtractAll((work_ / L"a file\\sub").c_str());
    EXPECT_LT(result, 0);
    EXPECT_NE(result, -1);
    EXPECT_EQ(work_.Names(), before);

    ASSERT_EQ(file->Save(), 0);
    BinFilePtr reopened = NewBinFile();
    ASSERT_EQ(reopened->Open((work_ / L"codes.bin").c_str()), 0);
    const std::wstring target = work_ / L"codes";
    EXPECT_EQ(reopened->ExtractAll(target.c_str()), UnderGbk() ? 2 : 1);
    if (UnderGbk()) {
        EXPECT_EQ(ReadBytes(target + L"\\\u6DFA.txt"), "shallow");
    }
}

// One edit of a valid three-entry payload and what ExtractAll makes of it.
struct Crafted {
    const char* what;
    size_t entry;             // the piece edited
    size_t offset;            // in the piece
    std::string bytes;        // written at the offset; none: the file ends there
    const char* intact;       // per entry: '1' extracted whole, '0' not written
};

TEST_F(BinFileBuildTest, CraftedPayloadsWriteNothingOutsideTheTarget) {
    const std::wstring folder = work_ / L"three";
    MakeFolders(folder);
    std::vector<SourceFile> three = {{L"a.txt", std::string(5000, 'a') + "end"},
                                     {L"b.txt", std::string(7000, 'b') + "end"},
                                     {L"c.txt", std::string(9000, 'c') + "end"}};
    const std::wstring valid = work_ / L"valid.bin";
    {
        BinFilePtr file = NewBinFile();
        ASSERT_EQ(file->Open(valid.c_str()), 0);
        for (const SourceFile& source : three) {
            ASSERT_TRUE(WriteBytes(folder + L"\\" + source.name, source.bytes));
            ASSERT_GT(file->AddFile((folder + L"\\" + source.name).c_str()), 0);
        }
        ASSERT_EQ(file->Save(), 0);
    }
    const std::string bytes = ReadBytes(valid);
    const SavedIndex saved = ReadIndex(bytes);
    ASSERT_EQ(saved.entries.size(), 3u);

    const Crafted cases[] = {
        {"record name climbing out", 1, 28, std::string("..\\..\\x.txt\0", 12), "101"},
        {"record name with a drive", 1, 28, std::string("C:\\x.txt\0", 9), "101"},
        {"record name of another entry", 1, 28, std::string("c.txt\0", 6), "101"},
        {"record name in other case", 1, 28, std::string("B.TXT\0", 6), "111"},
        {"stored length too long", 1, 16, std::string("\xFF\x7F\0\0", 4), "101"},
        {"stored length too short", 1, 16, std::string("\x10\0\0\0", 4), "101"},
        {"full length wrong", 1, 20, std::string("\x11\0\0\0", 4), "101"},
        {"damaged stream", 1, 284 + 6, std::string("\x55\xAA\x55\xAA", 4), "101"},
        {"cut inside the last piece", 2, 300, "", "110"},
        {"cut inside a middle piece", 1, 290, "", "100"},
        {"cut inside a record", 1, 100, "", "100"},
    };
    for (const Crafted& c : cases) {
        SCOPED_TRACE(c.what);
        std::string edited = bytes;
        const size_t at = saved.payloadAt + saved.entries[c.entry].zipfilepos + c.offset;
        if (c.bytes.empty()) {
            edited.resize(at);
        } else {
            edited.replace(at, c.bytes.size(), c.bytes);
        }
        const std::wstring path = work_ / L"crafted.bin";
        ASSERT_TRUE(WriteBytes(path, edited));
        const std::wstring outer = work_ / L"outer";
        const std::wstring target = outer + L"\\target";
        MakeFolders(target);
        ASSERT_TRUE(WriteBytes(target + L"\\b.txt", "older b"));

        BinFilePtr file = NewBinFile();
        ASSERT_EQ(file->Open(path.c_str()), 0);
        EXPECT_EQ(file->ExtractAll(target.c_str()), std::count(c.intact, c.intact + 3, '1'));
        file.reset();
        EXPECT_EQ(NamesIn(outer), std::vector<std::wstring>{L"target"});
        EXPECT_FALSE(Exists(work_ / L"x.txt"));
        EXPECT_FALSE(Exists(L"C:\\x.txt"));
        for (size_t i = 0; i < three.size(); ++i) {
            const std::wstring name = target + L"\\" + three[i].name;
            if (c.intact[i] == '1') {
                EXPECT_EQ(ReadBytes(name), three[i].bytes) << i;
            } else if (i == 1) {
                EXPECT_EQ(ReadBytes(name), "older b") << "a bad entry leaves the old file";
            } else {
                EXPECT_FALSE(Exists(name)) << i;
            }
        }
        ASSERT_TRUE(RemoveTree(outer));
    }
}

TEST_F(BinFileBuildTest, EntriesAddedAfterAnExtractionAreAppended) {
    const std::wstring path = BuildPayload();
    BinFilePtr file = NewBinFile();
    ASSERT_EQ(file->Open(path.c_str()), 0);
    EXPECT_EQ(file->ExtractAll((work_ / L"first").c_str()), 5);
    ASSERT_TRUE(WriteBytes(work_ / L"extra\\later.txt", "added later"));
    EXPECT_EQ(file->AddFile((work_ / L"extra\\later.txt").c_str()), 6);
    ASSERT_EQ(file->Save(), 0);
    file.reset();

    BinFilePtr reopened = NewBinFile();
    ASSERT_EQ(reopened->Open(path.c_str()), 0);
    const std::wstring target = work_ / L"second";
    EXPECT_EQ(reopened->ExtractAll(target.c_str()), 6);
    EXPECT_EQ(ReadBytes(target + L"\\later.txt"), "added later");
    for (const SourceFile& source : files_) {
        ExpectExtracted(target, source);
    }
}

}  // namespace
