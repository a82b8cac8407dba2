#include "ProcessHelpers.h"

#include "ComServerStandIn.h"
#include "DebugOutputCapture.h"
#include "StandIns.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

namespace {

// Two copies run at once, and one name is the tail of the other, so a search that compared only
// the end of a name could return the wrong id.
TEST(FindProcessByNameTest, ExactExecutableNameInAnyLetterCase) {
    TempFolder folder;
    ChildProcess client(CopyStandIn(folder.Path(), L"probeclient.exe"), L"");
    ChildProcess myClient(CopyStandIn(folder.Path(), L"myprobeclient.exe"), L"");
    wchar_t self[MAX_PATH];
    const std::wstring selfPath(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
    const std::string selfName = Ansi(selfPath.substr(selfPath.find_last_of(L'\\') + 1));

    // The near misses drop leading letters or the extension. The test program's own name is
    // expected not to be found, although that process is certainly running.
    const struct {
        std::string name;
        DWORD id;  // 0: not found
    } cases[] = {
        {"probeclient.exe", client.Id()},
        {"PROBECLIENT.EXE", client.Id()},
        {"myprobeclient.exe", myClient.Id()},
        {"client.exe", 0},
        {"probeclient", 0},
        {"robeclient.exe", 0},
        {"", 0},
        {selfName, 0},
    };
    for (const auto& c : cases) {
        // Starts at 0 so that the second check also shows that a failed search leaves no id
        // behind.
        DWORD id = 0;
        EXPECT_EQ(FindProcessByName(c.name, &id), c.id != 0) << c.name;
        EXPECT_EQ(id, c.id) << c.name;
    }
}

TEST(CloseProcessTest, EndedByItselfByForceOrNotFound) {
    TempFolder folder;
    const std::wstring program = CopyStandIn(folder.Path(), L"closeme.exe");

    ChildProcess waiting(program, L"");
    EXPECT_EQ(CloseProcess(waiting.Id(), 0), 2);
    EXPECT_TRUE(waiting.Ended());

    // This one exits after 300 ms, within the time allowed, so the result is 1: it ended without
    // force.
    ChildProcess quitting(program, L"/wait 300");
    EXPECT_EQ(CloseProcess(quitting.Id(), TestWaitMs), 1);
    EXPECT_TRUE(quitting.Ended(0));

    // Already ended (the test still holds its handle, so the id still names it).
    ChildProcess ended(program, L"/wait 0");
    ASSERT_TRUE(ended.Ended());
    EXPECT_EQ(CloseProcess(ended.Id(), 0), 1);

    // Neither id names a process that can be closed, which gives 0 and not the 1 of a process that
    // has already ended.
    EXPECT_EQ(CloseProcess(0, 0), 0);
    EXPECT_EQ(CloseProcess(0x7FFFFFF0, 0), 0);
}

TEST(GetProcessCommandLineTest, TheOtherProcessesCommandLineCutToTheBuffer) {
    TempFolder folder;
    const std::wstring program = CopyStandIn(folder.Path(), L"cmdline.exe");
    // Read once the stand-in runs its own code: Wine makes a new process's parameters anew while
    // it starts, and a read meanwhile can find them half made.
    ChildProcess child(program, L"marker-4711 second", true);
    // The program path is expected in quotes, followed by one space and the arguments as they were
    // passed.
    const std::string expected = "\"" + Ansi(program) + "\" marker-4711 second";

    char buffer[512];
    EXPECT_EQ(GetProcessCommandLine(child.Id(), buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer), expected);

    // The array is larger than the size passed on, so a write past the limit shows. With a size of
    // 10, nine characters and the terminator fit, and the 'x' at index 10 must survive.
    char small[12];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(GetProcessCommandLine(child.Id(), small, 10), 0);
    EXPECT_EQ(std::string(small), expected.substr(0, 9));
    EXPECT_EQ(small[10], 'x');

    // At most 511 bytes of a longer command line.
    ChildProcess longer(program, std::wstring(700, L'y'), true);
    // The buffer has room for the whole line of more than 700 characters, so the cut at 511 comes
    // from the helper's own limit and not from the size passed.
    std::string large(1024, 'x');
    EXPECT_EQ(GetProcessCommandLine(longer.Id(), large.data(), large.size()), 0);
    EXPECT_EQ(std::strlen(large.c_str()), 511u);
    // The 3 added to the path length covers the two quotes and the space after them.
    EXPECT_EQ(large.substr(0, program.size() + 3), "\"" + Ansi(program) + "\" ");

    // A failure comes back as the Windows error code; this is the one OpenProcess sets for an id
    // that no process has.
    EXPECT_EQ(GetProcessCommandLine(0x7FFFFFF0, buffer, sizeof buffer),
              static_cast<int>(ERROR_INVALID_PARAMETER));
}

// A folder whose path holds no "80", so that only the file names decide what is skipped.
class ComFolder {
public:
    // Digits of the unique name become letters, 0 to 'a' up to 9 to 'j', and every other character
    // becomes '-'. A part such as "x80" turns into "-ia", so the name stays distinct by its digits
    // without containing any.
    ComFolder() {
        wchar_t temp[MAX_PATH];
        std::wstring path(temp, GetTempPathW(MAX_PATH, temp));
        std::wstring letters;
        for (wchar_t c : UniqueName(L"")) {
            letters += static_cast<wchar_t>(c >= L'0' && c <= L'9' ? L'a' + (c - L'0') : L'-');
        }
        path_ = path + L"unregister" + letters;
        EXPECT_TRUE(CreateDirectoryW(path_.c_str(), nullptr));
    }
    // Removal fails while a library in the folder is still loaded or the folder is the current
    // one, so this also catches a helper that leaves something open.
    ~ComFolder() { EXPECT_TRUE(RemoveTree(path_)) << "the test left something open in its folder"; }
    ComFolder(const ComFolder&) = delete;
    ComFolder& operator=(const ComFolder&) = delete;
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
};

// A registered copy of the COM server stand-in; its class is removed when the test is done.
class ComCopy {
public:
    // Registers the copy through its own DllRegisterServer and unloads it again, so the tested
    // helper has to load the file itself. A name starting with "fail", in any letter case, is
    // exempt from the checks that registration worked.
    ComCopy(const std::wstring& folder, const std::wstring& name) : name_(name) {
        const std::wstring path = folder + L"\\" + name;
        EXPECT_TRUE(CopyFileW(BesideThisProgram(L"com_standin.dll").c_str(), path.c_str(), FALSE));
        HMODULE library = LoadLibraryW(path.c_str());
        auto entry = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
            reinterpret_cast<void*>(GetProcAddress(library, "DllRegisterServer")));
        EXPECT_TRUE(entry) << testing::PrintToString(path);
        const HRESULT result = entry ? entry() : E_FAIL;
        FreeLibrary(library);
        if (_wcsnicmp(name.c_str(), L"fail", 4) != 0) {
            EXPECT_EQ(result, S_OK);
            EXPECT_TRUE(Registered());
        }
    }
    // The result is ignored because the key is already gone when the test has unregistered the
    // class.
    ~ComCopy() { RegDeleteTreeW(HKEY_CLASSES_ROOT, StandInClassKey(name_).c_str()); }
    ComCopy(const ComCopy&) = delete;
    ComCopy& operator=(const ComCopy&) = delete;

    bool Registered() const {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, StandInClassKey(name_).c_str(), 0, KEY_READ, &key) !=
            ERROR_SUCCESS) {
            return false;
        }
        RegCloseKey(key);
        return true;
    }

private:
    std::wstring name_;
};

// Keeps the process's current folder and "SelkaPath" as they were.
class ProcessStateGuard {
public:
    ProcessStateGuard() {
        wchar_t current[MAX_PATH];
        current_.assign(current, GetCurrentDirectoryW(MAX_PATH, current));
    }
    // A null value deletes the variable from this process's environment.
    ~ProcessStateGuard() {
        SetCurrentDirectoryW(current_.c_str());
        SetEnvironmentVariableW(L"SelkaPath", nullptr);
    }
    ProcessStateGuard(const ProcessStateGuard&) = delete;
    ProcessStateGuard& operator=(const ProcessStateGuard&) = delete;

private:
    std::wstring current_;
};

TEST(UnregisterTest, UnregisterDllWritesEachStepToTheDebuggerOutput) {
    ComFolder folder;
    ComCopy server(folder.Path(), L"server.dll");
    ComCopy failing(folder.Path(), L"failing.dll");
    // An executable renamed to .dll can be loaded but has no unregister entry point, which leads
    // to the GetProcAddress case below.
    ASSERT_TRUE(CopyFileW(BesideThisProgram(L"process_standin.exe").c_str(),
                          (folder.Path() + L"\\plain.dll").c_str(), FALSE));
    const std::string base = Ansi(folder.Path()) + "\\";
    // The expected texts are the messages joined as they arrive: only the Success and Fail
    // messages of DllUnregister end with a line break.
    const struct {
        std::string path;
        bool result;
        std::string output;
    } cases[] = {
        {base + "server.dll", true,
         "Start Unregister: " + base + "server.dll" + "DllUnregister Success: " + base +
             "server.dll\n"},
        {base + "failing.dll", false,
         "Start Unregister: " + base + "failing.dll" + "DllUnregister Fail: " + base +
             "failing.dll\n"},
        {base + "plain.dll", false,
         "Start Unregister: " + base + "plain.dll" + "GetProcAddress Fail: " + base + "plain.dll"},
        {base + "missing.dll", false,
         "Start Unregister: " + base + "missing.dll" + "LoadLibrary Fail: " + base + "missing.dll"},
    };
    for (const auto& c : cases) {
        // A new capture for each case keeps the output of earlier cases out of the comparison.
        DebugOutputCapture capture;
        EXPECT_EQ(UnregisterDll(c.path), c.result) << c.path;
        EXPECT_EQ(capture.Captured(), c.output);
    }
    EXPECT_FALSE(server.Registered());
}

TEST(UnregisterTest, UnregisterAllSkipsTheRunTimeLibraries) {
    ComFolder folder;
    // Ends before the folder goes: the folder cannot be removed while it is the current one.
    ProcessStateGuard guard;
    ComCopy mfc80(folder.Path(), L"mfc80.dll");
    ComCopy msvcr80(folder.Path(), L"msvcr80.dll");
    ComCopy msvcp80(folder.Path(), L"msvcp80.dll");
    ComCopy mfc71(folder.Path(), L"mfc71.dll");
    ASSERT_TRUE(CreateDirectoryW((folder.Path() + L"\\sub").c_str(), nullptr));
    ComCopy control(folder.Path() + L"\\sub", L"control.ocx");
    ASSERT_TRUE(WriteBytes(folder.Path() + L"\\notes.txt", "not a library"));
    // The list mixes names to skip, a text file, a library to unregister and a folder whose
    // control must be found inside it. "sub" stands last, and the check of the current folder at
    // the end relies on that.
    ASSERT_TRUE(WriteBytes(folder.Path() + L"\\reg.ini",
                           "mfc80.dll\r\nmsvcr80.dll\r\nmsvcp80.dll\r\nnotes.txt\r\nmfc71.dll\r\nsub\r\n"));

    DebugOutputCapture capture;
    UnregisterAll(Ansi(folder.Path()));
    EXPECT_TRUE(mfc80.Registered());
    EXPECT_TRUE(msvcr80.Registered());
    EXPECT_TRUE(msvcp80.Registered());
    EXPECT_FALSE(mfc71.Registered());
    EXPECT_FALSE(control.Registered());
    char selkaPath[MAX_PATH] = "";
    GetEnvironmentVariableA("SelkaPath", selkaPath, MAX_PATH);
    EXPECT_EQ(std::string(selkaPath), Ansi(folder.Path()) + "\\");
    const std::string output = capture.Captured();
    // Skipped entries must not even be announced, so neither their names nor the text file's may
    // appear in the output.
    EXPECT_EQ(output.find("80.dll"), std::string::npos) << output;
    EXPECT_EQ(output.find("notes.txt"), std::string::npos) << output;
    // The current folder is the last library's.
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    EXPECT_EQ(std::wstring(current), folder.Path() + L"\\sub");
}

}  // namespace
