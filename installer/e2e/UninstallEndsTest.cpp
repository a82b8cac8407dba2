// The client's uninstall of the demo product finishes what it starts or changes nothing, end to end:
// demo v2 installed silently, then removed by a client program through Deploy's uninstaller (a copy
// of the v2 folder's deploy.xml and pkgs.xml, as in the other end-to-end tests), with the client
// running twice, a product file held open by another program, the install folder deleted by hand,
// a user's file named like a stopped save's copy, and the uninstall killed part way and run again.
#include "DemoMachine.h"
#include "ProgramStart.h"
#include "StandIns.h"

#include <optional>
#include <set>

namespace {

bool UninstallEntryExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, UninstallEntryKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// The files and folders set to be deleted at the next restart, as the system keeps them.
std::wstring PendingDeletes() {
    wchar_t text[4096] = L"";
    DWORD size = sizeof text - sizeof(wchar_t);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager",
                     L"PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr, text, &size) != ERROR_SUCCESS) {
        return std::wstring();
    }
    std::wstring texts(text, size / sizeof(wchar_t));
    for (wchar_t& c : texts) {
        c = c == L'\0' ? L'|' : c;
    }
    return texts;
}

// Everything of the demo product that an uninstall touches, read so that two machines compare.
struct MachineState {
    Files files;                       // below the install folder, folders ending in "\"
    std::vector<std::wstring> links;   // "Halvo..." on the desktops and in the programs folders
    std::wstring productRecord;        // the record of HalvoClient (with Docs inside)
    std::wstring viewRecord;           // the view package's, which the client's uninstall leaves
    bool uninstallEntry = false;
    bool clientManageFile = false;     // a manage file in the client program's own folder
    std::wstring pendingDeletes;

    bool operator==(const MachineState& other) const {
        return files == other.files && links == other.links && productRecord == other.productRecord &&
               viewRecord == other.viewRecord && uninstallEntry == other.uninstallEntry &&
               clientManageFile == other.clientManageFile && pendingDeletes == other.pendingDeletes;
    }
};

void PrintTo(const MachineState& state, std::ostream* out) {
    // The files by name and size: their bytes only matter when they differ.
    std::vector<std::wstring> files;
    for (const auto& [name, bytes] : state.files) {
        files.push_back(name + L" (" + std::to_wstring(bytes.size()) + L")");
    }
    *out << "files " << testing::PrintToString(files) << ", links " << testing::PrintToString(state.links)
         << ", product record " << (state.productRecord.empty() ? "none" : "present") << ", view record "
         << (state.viewRecord.empty() ? "none" : "present") << ", uninstall entry " << state.uninstallEntry
         << ", manage file beside the client " << state.clientManageFile << ", pending deletes "
         << testing::PrintToString(state.pendingDeletes);
}

std::vector<std::wstring> HalvoLinks() {
    std::vector<std::wstring> links;
    for (int csidl : {CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY}) {
        for (const std::wstring& name : NamesIn(ShellFolderPath(csidl))) {
            if (name.rfind(L"Halvo", 0) == 0) {
                links.push_back(std::to_wstring(csidl) + L":" + name);
            }
        }
    }
    for (int csidl : {CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS}) {
        const std::wstring menu = ShellFolderPath(csidl) + L"\\Halvo";
        if (Exists(menu)) {
            links.push_back(std::to_wstring(csidl) + L":Halvo\\");
            for (const std::wstring& name : NamesIn(menu)) {
                links.push_back(std::to_wstring(csidl) + L":Halvo\\" + name);
            }
        }
    }
    return links;
}

std::wstring LowerCase(std::wstring text) {
    CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

// The folder's path below the install folder with a trailing "\" ("" for the folder itself).
std::wstring BelowTarget(const std::wstring& folder) {
    return folder.size() > Target().size() ? folder.substr(Target().size() + 1) + L"\\" : std::wstring();
}

// The files the packages' records list, relative to the install folder, lower case.
std::set<std::wstring> ListedFiles(const RecordReader& records, std::initializer_list<const wchar_t*> packages) {
    std::set<std::wstring> files;
    for (const wchar_t* name : packages) {
        const InstalledRecord record = records.Read(name);
        for (const std::wstring& file : record.files) {
            files.insert(LowerCase(BelowTarget(record.folder) + file));
        }
    }
    return files;
}

// True once the process shows a window (the demo client is up).
bool ShowsAWindow(DWORD process) {
    std::pair<DWORD, bool> watch(process, false);
    EnumWindows(&FindVisibleWindow, reinterpret_cast<LPARAM>(&watch));
    return watch.second;
}

class UninstallEnds : public DemoMachineTest {
protected:
    void SetUp() override {
        DemoMachineTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        client = copies.Path() + L"\\client";
        ASSERT_TRUE(CopyTree(Demo(L"v2"), client));
        ASSERT_FALSE(Exists(client + L"\\DefaultPkg.xml"));
    }

    void Install() {
        const RunResult run = RunWatched(CopySetup(2) + L"\\Installer.exe", L"/silent", 180000);
        ASSERT_EQ(run.exitCode, 0);
        ASSERT_FALSE(RecordText(L"HalvoClient").empty());
        ASSERT_TRUE(UninstallEntryExists());
    }

    // The client program's removal of the product: its exit code, the uninstaller's result.
    int32_t ClientUninstall() {
        return RunWatched(BesideThisProgram(L"product_uninstall.exe"), L"\"" + client + L"\"").exitCode;
    }

    MachineState State() const {
        MachineState state;
        state.files = FilesAndFoldersBelow(Target());
        state.links = HalvoLinks();
        state.productRecord = RecordText(L"HalvoClient");
        state.viewRecord = RecordText(L"HalvoView_2052_936");
        state.uninstallEntry = UninstallEntryExists();
        state.clientManageFile = Exists(client + L"\\DefaultPkg.xml");
        state.pendingDeletes = PendingDeletes();
        return state;
    }

    // What a whole uninstall leaves: the product's records, entry and links gone; below its folder
    // only the view package's files (which the client's uninstall is not about) and the user's;
    // nothing in the client's folder, nothing left for a restart.
    void ExpectRemoved(const Files& users = {}) {
        const MachineState state = State();
        EXPECT_EQ(state.productRecord, L"");
        EXPECT_FALSE(state.uninstallEntry);
        EXPECT_EQ(state.links, std::vector<std::wstring>{});
        EXPECT_FALSE(state.clientManageFile) << "the uninstall left a manage file in the client's folder";
        EXPECT_EQ(state.pendingDeletes, L"");
        ASSERT_FALSE(state.viewRecord.empty());
        std::set<std::wstring> wanted = ListedFiles(*records, {L"HalvoView_2052_936", L"HalvoView_1033"});
        for (const auto& [name, bytes] : users) {
            wanted.insert(LowerCase(name));
        }
        std::set<std::wstring> left;
        for (const auto& [name, bytes] : state.files) {
            if (name.back() != L'\\') {
                left.insert(LowerCase(name));
            }
        }
        EXPECT_EQ(left, wanted);
        for (const auto& [name, bytes] : users) {
            EXPECT_EQ(ReadBytes(Target() + L"\\" + name), bytes) << testing::PrintToString(name);
        }
    }

    std::wstring client;  // the client program's folder
};

// The client runs twice from the install folder: the uninstall ends both copies, removes
// everything and ends with 0.
TEST_F(UninstallEnds, TwoCopiesOfTheClientAreBothEnded) {
    ASSERT_NO_FATAL_FAILURE(Install());
    ChildProcess first(Target() + L"\\HalvoClient.exe", L"");
    ChildProcess second(Target() + L"\\HalvoClient.exe", L"");
    ASSERT_TRUE(Eventually([&] { return ShowsAWindow(first.Id()) && ShowsAWindow(second.Id()); }));

    EXPECT_EQ(ClientUninstall(), 0);
    EXPECT_TRUE(first.Ended());
    EXPECT_TRUE(second.Ended());
    ExpectRemoved();
}

// A product file held open by another program (read sharing only, as a viewer holds a document):
// the uninstall refuses and changes nothing; once the holder lets go, it removes everything.
TEST_F(UninstallEnds, AFileHeldByAnotherProgramRefusesItThenASecondRunRemovesAll) {
    ASSERT_NO_FATAL_FAILURE(Install());
    const MachineState before = State();
    {
        UniqueHandle held(CreateFileW((Target() + L"\\texts\\readme.txt").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        EXPECT_EQ(ClientUninstall(), -7);
        EXPECT_EQ(State(), before);
    }
    EXPECT_EQ(ClientUninstall(), 0);
    ExpectRemoved();
}

// The install folder deleted by hand: the uninstall drops the records and removes the links and
// the uninstall entry, ending with 0; a second run finds nothing installed.
TEST_F(UninstallEnds, TheInstallFolderDeletedByHandIsUninstalled) {
    ASSERT_NO_FATAL_FAILURE(Install());
    ASSERT_TRUE(RemoveTree(Target()));

    EXPECT_EQ(ClientUninstall(), 0);
    const MachineState state = State();
    EXPECT_EQ(state.productRecord, L"");
    EXPECT_FALSE(state.uninstallEntry);
    EXPECT_EQ(state.links, std::vector<std::wstring>{});
    EXPECT_FALSE(state.clientManageFile);
    EXPECT_EQ(ClientUninstall(), 103) << "the product is not installed any more";
}

// A user's file named like the copy a stopped save leaves, beside a product file the product never
// saves so: a first install on top of it and the uninstall keep it.
TEST_F(UninstallEnds, AUsersFileNamedLikeASavesCopyIsKept) {
    const Files users = {{L"texts\\readme.txt.12-34.tmp", "the user's"}};
    ASSERT_TRUE(CreateDirectoryW(Target().c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((Target() + L"\\texts").c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(Target() + L"\\texts\\readme.txt.12-34.tmp", "the user's"));

    ASSERT_NO_FATAL_FAILURE(Install());
    EXPECT_EQ(ReadBytes(Target() + L"\\texts\\readme.txt.12-34.tmp"), "the user's");
    EXPECT_EQ(ClientUninstall(), 0);
    ExpectRemoved(users);
}

// ---- an uninstall killed part way, then run again -------------------------------------------------

// The files the records of the product and its Docs package list, below the install folder.
using Listed = std::set<std::wstring>;

// A moment of the uninstall, told by what is on disk or in the registry.
struct Moment {
    const char* name;
    bool (*reached)(const Listed& listed);
    int32_t rerun;  // the second run's result
};

bool AnyGone(const Listed& listed) {
    for (const std::wstring& name : listed) {
        if (!Exists(Target() + L"\\" + name)) {
            return true;
        }
    }
    return false;
}

bool AllGone(const Listed& listed) {
    for (const std::wstring& name : listed) {
        if (Exists(Target() + L"\\" + name)) {
            return false;
        }
    }
    return true;
}

// After the first deleted file (one of Docs's, which goes first), after the Docs package's record,
// after the last file, after the uninstall entry (only the record left), after the record.
const Moment UninstallMoments[] = {
    {"FirstFileDeleted", &AnyGone, 0},
    {"DocsRecordDropped",
     [](const Listed&) { return RecordText(L"HalvoClient").find(L"name=\"Docs\"") == std::wstring::npos; }, 0},
    {"LastFileDeleted", &AllGone, 0},
    {"UninstallEntryRemoved", [](const Listed&) { return !UninstallEntryExists(); }, 0},
    {"RecordDropped", [](const Listed&) { return RecordText(L"HalvoClient").empty(); }, 103},
};

// Runs the client's uninstall as its debugger: the program stops at each of its debugger events
// (its diagnostics before each file it deletes among them), the moment is tested there, and when
// it is reached the program is killed before it goes on. True when the moment was reached.
bool KillUninstallAtMoment(const std::wstring& client, const Moment& moment, const Listed& listed) {
    const std::wstring program = BesideThisProgram(L"product_uninstall.exe");
    std::wstring line = L"\"" + program + L"\" \"" + client + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!StartTestProcess(program.c_str(), line.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                          nullptr, &startup, &info)) {
        const DWORD error = GetLastError();
        ADD_FAILURE() << StartFailure("CreateProcessW", program, error);
        return false;
    }
    UniqueHandle process(info.hProcess);
    CloseHandle(info.hThread);
    bool reached = false;
    DEBUG_EVENT event = {};
    while (WaitForDebugEvent(&event, TestWaitMs)) {
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            if (event.u.CreateProcessInfo.hFile) {
                CloseHandle(event.u.CreateProcessInfo.hFile);
            }
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile) {
                CloseHandle(event.u.LoadDll.hFile);
            }
            break;
        case EXCEPTION_DEBUG_EVENT:
            // The loader's breakpoint is the debugger's; any other exception is the program's own.
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
                status = DBG_EXCEPTION_NOT_HANDLED;
            }
            break;
        default:
            break;
        }
        if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
            ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
            break;
        }
        if (!reached && moment.reached(listed)) {
            reached = true;
            TerminateProcess(process.Get(), 9);
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    EXPECT_EQ(WaitForSingleObject(process.Get(), TestWaitMs), WAIT_OBJECT_0);
    return reached;
}

class KilledUninstall : public UninstallEnds, public ::testing::WithParamInterface<Moment> {
protected:
    // The machine after an uninterrupted uninstall of a fresh install, made once per test program
    // (its prefix is its own); the machine is cleared again afterwards.
    const MachineState& Uninterrupted() {
        static std::optional<MachineState> state;
        if (!state) {
            Install();
            EXPECT_EQ(ClientUninstall(), 0);
            state = State();
            RemoveDemoInstall();
        }
        return *state;
    }
};

}  // namespace

// v2 installed, the client's uninstall killed at a moment, then run again: the machine is as an
// uninterrupted uninstall leaves it.
TEST_P(KilledUninstall, IsFinishedByTheNextRun) {
    const Moment& moment = GetParam();
    const MachineState uninterrupted = Uninterrupted();
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(Install());
    const Listed listed = ListedFiles(*records, {L"HalvoClient", L"HalvoClient/Docs"});
    ASSERT_FALSE(listed.empty());
    ASSERT_FALSE(moment.reached(listed)) << "already there after the install";

    EXPECT_TRUE(KillUninstallAtMoment(client, moment, listed)) << "the uninstall ended without passing the moment";
    EXPECT_EQ(ClientUninstall(), moment.rerun);
    EXPECT_EQ(State(), uninterrupted);
}

INSTANTIATE_TEST_SUITE_P(AtEveryMoment, KilledUninstall, ::testing::ValuesIn(UninstallMoments),
                         [](const ::testing::TestParamInfo<Moment>& info) { return std::string(info.param.name); });
