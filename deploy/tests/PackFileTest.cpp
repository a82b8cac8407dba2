// Payloads and package information bound into a copy of a small program of the build, read back
// through the system's resource functions and through the object, and the program still runs.

#include "BinFile.h"
#include "PackFile.h"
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

template <class T>
struct Dropped {
    void operator()(T* object) const { DropRef(object); }
};
using PackFilePtr = std::unique_ptr<PackFile, Dropped<PackFile>>;
using BinFilePtr = std::unique_ptr<IBinFile, Dropped<IBinFile>>;

// The bytes of one resource as the system reads them; empty when there is none.
std::string ResourceOf(const std::wstring& path, const wchar_t* type, WORD number)
{
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
        return std::string();
    }
    std::string bytes;
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(number), type);
    if (found) {
        const void* data = LockResource(LoadResource(module, found));
        bytes.assign(static_cast<const char*>(data), SizeofResource(module, found));
    }
    FreeLibrary(module);
    return bytes;
}

// Resources written by the test itself, under numbers or a text name.
void PutResources(const std::wstring& path, const std::vector<std::pair<const wchar_t*, const wchar_t*>>& resources,
                  const std::string& bytes)
{
    HANDLE update = BeginUpdateResourceW(path.c_str(), FALSE);
    ASSERT_TRUE(update);
    for (const auto& [type, name] : resources) {
        ASSERT_TRUE(UpdateResourceW(update, type, name, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                                    const_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size())));
    }
    ASSERT_TRUE(EndUpdateResourceW(update, FALSE));
}

DWORD RunProgram(const std::wstring& path)
{
    std::wstring command = L"\"" + path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!StartTestProcess(path.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
        ADD_FAILURE() << StartFailure("CreateProcessW", path, GetLastError());
        return 0xFFFFFFFF;
    }
    UniqueHandle process(child.hProcess);
    UniqueHandle thread(child.hThread);
    if (!WaitForProgramEnd(process.Get(), path, TestWaitMs)) {
        TerminateProcess(process.Get(), 1);
        return 0xFFFFFFFF;
    }
    return ExitCodeOf(process.Get(), path);
}

std::string Utf16Bytes(const std::wstring& text)
{
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

class PackFileTest : public ::testing::Test {
protected:
    PackFileTest()
    {
        CreateDirectoryW(tmp_.c_str(), nullptr);
        CopyFileW(BesideThisProgram(L"bind_target.exe").c_str(), exe_.c_str(), FALSE);
    }

    // A payload file of its own, opened.
    BinFilePtr Payload(const wchar_t* name, const std::string& content)
    {
        const std::wstring path = folder_ / name;
        WriteBytes(path, MakeVersion0({{"a.txt", content}, {"b.txt", content + content}}).Bytes());
        BinFilePtr file(new BinFile);
        EXPECT_EQ(file->Open(path.c_str()), 0);
        return file;
    }

    std::vector<std::wstring> TakenOut() const { return NamesIn(tmp_ + L"\\packfile"); }

    TempFolder folder_;
    std::wstring tmp_ = folder_ / L"tmp";
    TempRedirect redirect_{tmp_};
    std::wstring exe_ = folder_ / L"target.exe";
};

TEST_F(PackFileTest, WhatIsNotAModuleCannotBeOpened)
{
    PackFilePtr pack(new PackFile);
    const std::wstring text = folder_ / L"text.exe";
    WriteBytes(text, "just some text, not a program\r\n");
    EXPECT_EQ(pack->Open(text.c_str()), -2);
    EXPECT_EQ(pack->Open((folder_ / L"missing.exe").c_str()), -2);
    EXPECT_EQ(pack->Save(), -1);
    EXPECT_EQ(ReadBytes(text), "just some text, not a program\r\n");
}

TEST_F(PackFileTest, ObjectConventionSlots)
{
    PackFilePtr pack(new PackFile);
    EXPECT_TRUE(pack->Init(nullptr, nullptr, L"<x/>"));
    pack->Uninit();
    EXPECT_EQ(pack->SetListener(nullptr), 0);
    EXPECT_EQ(pack->Cancel(), 0);
}

TEST_F(PackFileTest, SaveWithoutInformationChangesNothing)
{
    const std::string before = ReadBytes(exe_);
    PackFilePtr pack(new PackFile);
    ASSERT_EQ(pack->Open(exe_.c_str()), 0);
    EXPECT_EQ(pack->GetPackageInfo(), nullptr);
    BinFilePtr payload = Payload(L"a.bin", "alpha");
    const wchar_t* name = nullptr;
    ASSERT_TRUE(pack->AddBinFile(payload.get(), &name));
    EXPECT_EQ(pack->Save(), -1);
    EXPECT_EQ(ReadBytes(exe_), before);
}

TEST_F(PackFileTest, PayloadsAndInformationBoundAndReadBack)
{
    const std::wstring info = L"<package name=\"client\">\u5B89\u88C5</package>";
    {
        PackFilePtr pack(new PackFile);
        ASSERT_EQ(pack->Open(exe_.c_str()), 0);
        BinFilePtr first = Payload(L"a.bin", "alpha");
        BinFilePtr second = Payload(L"b.bin", "beta");
        const wchar_t* name = nullptr;
        EXPECT_FALSE(pack->AddBinFile(nullptr, &name));
        ASSERT_TRUE(pack->AddBinFile(first.get(), &name));
        EXPECT_STREQ(name, L"10000");
        ASSERT_TRUE(pack->AddBinFile(second.get(), &name));
        EXPECT_STREQ(name, L"10001");
        pack->SetPackageInfo(info.c_str());
        EXPECT_EQ(std::wstring(pack->GetPackageInfo()), info);
        ASSERT_EQ(pack->Save(), 0);
    }
    EXPECT_EQ(RunProgram(exe_), 7u);
    EXPECT_EQ(ResourceOf(exe_, L"PACKAGE_INFO", 9999), Utf16Bytes(info));
    EXPECT_EQ(ResourceOf(exe_, L"BINFILE_LIST", 10000), ReadBytes(folder_ / L"a.bin"));
    EXPECT_EQ(ResourceOf(exe_, L"BINFILE_LIST", 10001), ReadBytes(folder_ / L"b.bin"));

    PackFilePtr pack(new PackFile);
    ASSERT_EQ(pack->Open(exe_.c_str()), 2);
    EXPECT_EQ(std::wstring(pack->GetPackageInfo()), info);
    EXPECT_EQ(pack->GetBinFile(L"10002"), nullptr);
    BinFilePtr taken(pack->GetBinFile(L"10001"));
    ASSERT_TRUE(taken);
    BinFilePtr again(pack->GetBinFile(L"10001"));
    EXPECT_EQ(again.get(), taken.get());
    const std::wstring path = taken->GetPath();
    EXPECT_EQ(path, tmp_ + L"\\packfile\\10001.bin");
    EXPECT_EQ(ReadBytes(path), ReadBytes(folder_ / L"b.bin"));
    EXPECT_EQ(taken->WriteEntry(L"b.txt", nullptr, 0), 0);
    // The taken-out file goes with its object, once every holder let it go.
    again.reset();
    pack.reset();
    EXPECT_TRUE(Exists(path));
    taken.reset();
    EXPECT_FALSE(Exists(path));
}

TEST_F(PackFileTest, AllPayloadsTakenOutTogether)
{
    PackFilePtr empty(new PackFile);
    ASSERT_EQ(empty->Open(exe_.c_str()), 0);
    IBinFile* none = reinterpret_cast<IBinFile*>(1);
    EXPECT_EQ(empty->GetBinFiles(&none), 0);
    EXPECT_EQ(none, nullptr);

    // Twelve payloads: more than a fixed array of ten would hold.
    {
        PackFilePtr pack(new PackFile);
        ASSERT_EQ(pack->Open(exe_.c_str()), 0);
        std::vector<BinFilePtr> payloads;
        for (int i = 0; i < 12; ++i) {
            payloads.push_back(Payload((L"p" + std::to_wstring(i) + L".bin").c_str(), std::string(i + 1, 'p')));
            const wchar_t* name = nullptr;
            ASSERT_TRUE(pack->AddBinFile(payloads.back().get(), &name));
            EXPECT_EQ(std::wstring(name), std::to_wstring(10000 + i));
        }
        pack->SetPackageInfo(L"twelve");
        ASSERT_EQ(pack->Save(), 0);
    }
    EXPECT_EQ(RunProgram(exe_), 7u);
    PackFilePtr pack(new PackFile);
    ASSERT_EQ(pack->Open(exe_.c_str()), 12);
    IBinFile* first = nullptr;
    EXPECT_EQ(pack->GetBinFiles(&first), 12);
    BinFilePtr firstHeld(first);
    ASSERT_TRUE(first);
    EXPECT_EQ(std::wstring(first->GetPath()), tmp_ + L"\\packfile\\10000.bin");
    EXPECT_EQ(TakenOut().size(), 12u);
    for (int i = 0; i < 12; ++i) {
        BinFilePtr file(pack->GetBinFile(std::to_wstring(10000 + i).c_str()));
        ASSERT_TRUE(file) << i;
        EXPECT_EQ(ReadBytes(file->GetPath()), ReadBytes(folder_ / (L"p" + std::to_wstring(i) + L".bin"))) << i;
    }
    EXPECT_EQ(firstHeld.get(), BinFilePtr(pack->GetBinFile(L"10000")).get());
    pack.reset();
    firstHeld.reset();
    EXPECT_TRUE(TakenOut().empty());
}

TEST_F(PackFileTest, NumbersAreNeverReused)
{
    PutResources(exe_, {{L"BINFILE_LIST", MAKEINTRESOURCEW(10000)}, {L"BINFILE_LIST", MAKEINTRESOURCEW(10002)}},
                 "payload");
    BinFilePtr payload = Payload(L"a.bin", "alpha");
    const wchar_t* name = nullptr;
    {
        // Without package information nothing is listed, but the numbers in use are known.
        PackFilePtr pack(new PackFile);
        ASSERT_EQ(pack->Open(exe_.c_str()), 0);
        ASSERT_TRUE(pack->AddBinFile(payload.get(), &name));
        EXPECT_STREQ(name, L"10003");
    }
    // A payload under a text name is not listed.
    PutResources(exe_, {{L"PACKAGE_INFO", MAKEINTRESOURCEW(9999)}, {L"BINFILE_LIST", L"EVIL"}},
                 Utf16Bytes(L"info"));
    PackFilePtr pack(new PackFile);
    ASSERT_EQ(pack->Open(exe_.c_str()), 2);
    EXPECT_EQ(pack->GetBinFile(L"EVIL"), nullptr);
    ASSERT_TRUE(pack->AddBinFile(payload.get(), &name));
    EXPECT_STREQ(name, L"10003");
    ASSERT_TRUE(pack->AddBinFile(payload.get(), &name));
    EXPECT_STREQ(name, L"10004");
}

TEST_F(PackFileTest, InformationEndsAtItsFirstNul)
{
    PutResources(exe_, {{L"PACKAGE_INFO", MAKEINTRESOURCEW(9999)}}, Utf16Bytes(std::wstring(L"ab\0cd", 5)) + "x");
    PackFilePtr pack(new PackFile);
    ASSERT_EQ(pack->Open(exe_.c_str()), 0);
    EXPECT_STREQ(pack->GetPackageInfo(), L"ab");
}

TEST_F(PackFileTest, FailedSaveLeavesTheProgramUnchanged)
{
    PackFilePtr pack(new PackFile);
    ASSERT_EQ(pack->Open(exe_.c_str()), 0);
    BinFilePtr payload = Payload(L"a.bin", "alpha");
    const wchar_t* name = nullptr;
    ASSERT_TRUE(pack->AddBinFile(payload.get(), &name));
    pack->SetPackageInfo(L"info");
    const std::string before = ReadBytes(exe_);

    // An empty payload file among them: nothing of the update is committed.
    BinFilePtr empty(new BinFile);
    const std::wstring emptyPath = folder_ / L"empty.bin";
    WriteBytes(emptyPath, "");
    ASSERT_EQ(empty->Open((folder_ / L"missing.bin").c_str()), 0);
    {
        PackFilePtr other(new PackFile);
        ASSERT_EQ(other->Open(exe_.c_str()), 0);
        BinFilePtr held(new BinFile);
        ASSERT_EQ(held->Open(emptyPath.c_str()), -1);
        ASSERT_TRUE(other->AddBinFile(payload.get(), &name));
        ASSERT_TRUE(other->AddBinFile(held.get(), &name));
        other->SetPackageInfo(L"info");
        EXPECT_EQ(other->Save(), -2);
        EXPECT_EQ(ReadBytes(exe_), before);
        // A payload whose file is gone.
        PackFilePtr third(new PackFile);
        ASSERT_EQ(third->Open(exe_.c_str()), 0);
        ASSERT_TRUE(third->AddBinFile(empty.get(), &name));
        third->SetPackageInfo(L"info");
        EXPECT_EQ(third->Save(), -2);
        EXPECT_EQ(ReadBytes(exe_), before);
    }

    // The program is held open by someone else.
    {
        UniqueHandle held(CreateFileW(exe_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        EXPECT_LT(pack->Save(), 0);
    }
    EXPECT_EQ(ReadBytes(exe_), before);
    EXPECT_EQ(pack->Save(), 0);
    EXPECT_EQ(RunProgram(exe_), 7u);
}

} // namespace
