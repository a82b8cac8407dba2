// The module container of Tessel.dll as a program sees it: created through the export, given real
// configuration files, driving modules of a real module library (module_fixture.dll, copied into
// each test's own folder), and used through its slots only.
#include "IMarkup.h"
#include "IModContainer.h"
#include "IModule.h"
#include "IMsgBus.h"

#include "ModuleLibrary.h"
#include "ProgramFolder.h"
#include "TempFolder.h"
#include "TestThreads.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

std::mutex journalMutex;
std::vector<std::wstring> journal;  // guarded by journalMutex

}  // namespace

// The fixture library's modules note every call they receive here, from any thread.
extern "C" __declspec(dllexport) void RecordFixtureCall(const wchar_t* line) {
    std::lock_guard<std::mutex> hold(journalMutex);
    journal.emplace_back(line);
}

namespace {

using Lines = std::vector<std::wstring>;
using CreateModContainerFunction = IModContainer* (*)();

Lines TakeJournal() {
    std::lock_guard<std::mutex> hold(journalMutex);
    return std::exchange(journal, {});
}

// The notes of one kind ("Init", "Stop", ...) in order, as module labels.
Lines Calls(const Lines& notes, const std::wstring& operation) {
    Lines labels;
    const std::wstring suffix = L"." + operation;
    for (const std::wstring& note : notes) {
        if (note.size() > suffix.size() &&
            note.compare(note.size() - suffix.size(), suffix.size(), suffix) == 0) {
            labels.push_back(note.substr(0, note.size() - suffix.size()));
        }
    }
    return labels;
}

std::string Utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}

// Drops one reference the way every holder does; true when that destroyed the object.
bool Drop(RefObject* object) {
    if (InterlockedDecrement(&object->refCount) == 0) {
        object->Destroy(DestroyFreesMemory);
        return true;
    }
    return false;
}

long CountOf(IModContainer* container) {
    return static_cast<RefObject*>(container)->refCount;
}

// A module element of the fixture library; extra attributes (or children) as given.
std::wstring Module(const std::wstring& name, const std::wstring& extra = L"",
                    const std::wstring& children = L"") {
    std::wstring element =
        L"<module name=\"" + name + L"\" dll=\"fixture\" function=\"CreateRecordingModule\"";
    if (!extra.empty()) {
        element += L" " + extra;
    }
    if (children.empty()) {
        return element + L"/>\r\n";
    }
    return element + L">\r\n" + children + L"</module>\r\n";
}

std::wstring Config(const std::wstring& attributes, const std::wstring& modules) {
    return L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<container " + attributes + L">\r\n" +
           modules + L"</container>\r\n";
}

class ContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(tessel_.Get(), nullptr) << "cannot load Tessel.dll";
        create_ = reinterpret_cast<CreateModContainerFunction>(
            reinterpret_cast<void (*)()>(GetProcAddress(tessel_.Get(), "CreateModContainer")));
        ASSERT_NE(create_, nullptr);
        ASSERT_TRUE(CopyFileW(BesideThisProgram(L"module_fixture.dll").c_str(), Fixture().c_str(), FALSE));
        wchar_t current[MAX_PATH];
        savedFolder_.assign(current, GetCurrentDirectoryW(MAX_PATH, current));
        // Log files of `log="0"` go to the current folder.
        ASSERT_TRUE(SetCurrentDirectoryW(folder.Path().c_str()));
        TakeJournal();
        container = create_();
        ASSERT_NE(container, nullptr);
    }

    void TearDown() override {
        if (container) {
            EXPECT_TRUE(container->Shutdown()) << "something still holds the container";
            container = nullptr;
        }
        SetCurrentDirectoryW(savedFolder_.c_str());
        EXPECT_EQ(GetModuleHandleW(Fixture().c_str()), nullptr) << "a module library is still loaded";
        TakeJournal();
        tessel_.Reset();
    }

    std::wstring Fixture() const { return folder / L"fixture.dll"; }

    // Writes the configuration as UTF-8 and loads it.
    int32_t Load(const std::wstring& xml, const std::wstring& name = L"deploy.xml") {
        const std::wstring path = folder / name;
        EXPECT_TRUE(WriteBytes(path, Utf8(xml)));
        return container->LoadConfigFile(path.c_str());
    }

    // Shuts the container down and makes a new one.
    void Renew() {
        EXPECT_TRUE(container->Shutdown());
        container = create_();
        ASSERT_NE(container, nullptr);
    }

    // The names of the registered modules in registry order ("(unnamed)" for the log module and
    // the bus factory, which the container registers under names of its own).
    Lines RegistryOrder() {
        Lines names;
        void* cursor = nullptr;
        do {
            IModule* module = container->NextModule(&cursor);
            if (module) {
                names.push_back(module->GetName() ? module->GetName() : L"(unnamed)");
            }
        } while (cursor);
        return names;
    }

    // The WARN and ERROR lines written to errorwarn.log since the last call, as "<LEVEL> <text>".
    Lines TakeLog() {
        const std::string bytes = ReadBytes(folder / L"errorwarn.log");
        Lines lines;
        size_t at = logRead_;
        for (size_t end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2) {
            const std::string line = bytes.substr(at, end - at);
            const size_t open = line.find(" [");
            const size_t close = line.find("] - ");
            if (open == std::string::npos || close == std::string::npos) {
                continue;
            }
            const std::string text = line.substr(open + 2, close - open - 2) + " " + line.substr(close + 4);
            lines.emplace_back(text.begin(), text.end());
        }
        logRead_ = at;
        return lines;
    }

    TempFolder folder;
    IModContainer* container = nullptr;

private:
    ModuleLibrary tessel_{LoadLibraryW(BesideThisProgram(L"Tessel.dll").c_str())};
    CreateModContainerFunction create_ = nullptr;
    std::wstring savedFolder_;
    size_t logRead_ = 0;
};

TEST_F(ContainerTest, CreateModContainerIsFoundByNameAndByOrdinal) {
    HMODULE tessel = GetModuleHandleW(BesideThisProgram(L"Tessel.dll").c_str());
    ASSERT_NE(tessel, nullptr);
    EXPECT_EQ(GetProcAddress(tessel, MAKEINTRESOURCEA(2)), GetProcAddress(tessel, "CreateModContainer"));
    EXPECT_EQ(CountOf(container), 1);
    EXPECT_TRUE(RegistryOrder().empty());
}

// Config in document order; Init, then Start, over the whole registry in its order (the log module
// and the bus factory included); at shutdown Stop in the same order, then every module goes and
// its library with it.
TEST_F(ContainerTest, AFirstLoadRunsEveryModuleThroughItsLife) {
    const std::wstring modules3 = Module(L"a") + Module(L"b") + Module(L"c");
    EXPECT_EQ(Load(Config(L"log=\"0\" msg=\"MsgBusFactory\"", modules3)), 5);
    const Lines order = RegistryOrder();
    ASSERT_EQ(order.size(), 5u);
    Lines modules;
    std::copy_if(order.begin(), order.end(), std::back_inserter(modules),
                 [](const std::wstring& name) { return name != L"(unnamed)"; });
    ASSERT_EQ(modules.size(), 3u);

    Lines expected{L"a.Config", L"b.Config", L"c.Config"};
    for (const wchar_t* operation : {L".Init", L".Start"}) {
        for (const std::wstring& name : modules) {
            expected.push_back(name + operation);
        }
    }
    EXPECT_EQ(TakeJournal(), expected) << "no notifications on a first load";
    EXPECT_EQ(CountOf(container), 4) << "each module's library record holds the container";
    EXPECT_NE(GetModuleHandleW(Fixture().c_str()), nullptr);
    EXPECT_TRUE(TakeLog().empty());
    for (const wchar_t* name : {L"fatalerror.log", L"errorwarn.log", L"info.log", L"debug.log"}) {
        EXPECT_TRUE(Exists(folder / name)) << "log=\"0\" writes to the current folder";
    }

    EXPECT_TRUE(container->Shutdown());
    container = nullptr;
    const Lines after = TakeJournal();
    EXPECT_EQ(Calls(after, L"Stop"), modules);
    Lines destroyed = Calls(after, L"destroyed");
    std::sort(destroyed.begin(), destroyed.end());
    EXPECT_EQ(destroyed, (Lines{L"a", L"b", L"c"}));
    EXPECT_EQ(after.size(), 6u);
    EXPECT_EQ(GetModuleHandleW(Fixture().c_str()), nullptr) << "Shutdown frees the libraries";
}

struct LoadCase {
    const char* what;
    std::wstring xml;
    int32_t result;
    Lines log;      // "<LEVEL> <text>"; "%folder%" stands for the test's folder
    Lines journal;  // empty: not checked
};

// Each failure of a module element, its result and its log line. A failure of an optional module
// is logged and passed over; any other ends the load with -(n + 1) - 100 after n modules.
TEST_F(ContainerTest, ModuleFailuresGiveTheirResultsAndLogLines) {
    const std::wstring log = L"log=\"0\"";
    const std::wstring a = Module(L"a");
    const LoadCase cases[] = {
        {"an element other than module is passed over",
         Config(log, L"<Module name=\"x\"/>\r\n" + a + L"<other/>\r\n"), 2,
         {L"ERROR Not supported xml element:Module", L"ERROR Not supported xml element:other"},
         {L"a.Config", L"a.Init", L"a.Start"}},
        {"an empty name", Config(log, L"<module dll=\"fixture\"/>\r\n" + a), -101,
         {L"ERROR Empty name for module"}, {}},
        {"a name twice in one file", Config(log, a + Module(L"a", L"label=\"a2\"")), -102,
         {L"WARN Duplate module in one xml:a"}, {L"a.Config"}},
        {"a missing library", Config(log, a + L"<module name=\"b\" dll=\"missing\" function=\"F\"/>"), -102,
         {L"ERROR Can not LoadLibrary(126):%folder%\\missing.dll"}, {L"a.Config"}},
        {"a missing function", Config(log, L"<module name=\"a\" dll=\"fixture\" function=\"Nope\"/>"), -101,
         {L"ERROR Can not Find function(Nope) for:a"}, {}},
        {"a function name that is no ANSI text",
         Config(log, L"<module name=\"a\" dll=\"fixture\" function=\"Create\x4E2D\"/>"),
         -101, {L"ERROR Can not Find function(Create?) for:a"}, {}},  // the log file is ANSI text
        {"a creation function that makes nothing",
         Config(log, L"<module name=\"a\" dll=\"fixture\" function=\"CreateNoModule\"/>"), -101,
         {L"ERROR Can not Create module for:a"}, {}},
        {"Config fails", Config(log, Module(L"a", L"fail=\"config\"")), -101,
         {L"ERROR Fail to config module:a"}, {L"a.Config", L"a.destroyed"}},
        {"optional modules fail and the rest load",
         Config(log, L"<module name=\"m\" optional=\"TRUE\" dll=\"missing\"/>\r\n" +
                         Module(L"b", L"optional=\"true\" fail=\"config\"") + a),
         2, {L"ERROR Can not LoadLibrary(126):%folder%\\missing.dll", L"ERROR Fail to config module:b"},
         {L"b.Config", L"b.destroyed", L"a.Config", L"a.Init", L"a.Start"}},
        {"not optional unless \"true\"", Config(log, a + Module(L"b", L"optional=\"yes\" fail=\"config\"")),
         -102, {L"ERROR Fail to config module:b"}, {L"a.Config", L"b.Config", L"b.destroyed"}},
        {"no container element", L"<deploy log=\"0\">" + a + L"</deploy>", -1, {}, {}},
        {"no markup", L"<container log=\"0\"", -1, {}, {}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Load(c.xml), c.result);
        Lines expectedLog = c.log;
        for (std::wstring& line : expectedLog) {
            const size_t at = line.find(L"%folder%");
            if (at != std::wstring::npos) {
                line.replace(at, 8, folder.Path());
            }
        }
        EXPECT_EQ(TakeLog(), expectedLog);
        const Lines notes = TakeJournal();
        if (!c.journal.empty()) {
            EXPECT_EQ(notes, c.journal);
        }
        if (c.result == -1) {
            EXPECT_EQ(container->GetModule(L"LogModule"), nullptr) << "nothing was created";
        }
        Renew();
        TakeJournal();
    }
}


// The passes run in registry order: the k-th module that fails its Init or Start gives -k - 200 or
// -k - 300, and the modules after it are not touched.
TEST_F(ContainerTest, APassEndsAtTheFirstModuleThatFails) {
    struct Case {
        const wchar_t* operation;
        int32_t base;
    };
    for (const Case& c : {Case{L"init", -200}, Case{L"start", -300}}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.operation)));
        const std::wstring fail = std::wstring(L"fail=\"") + c.operation + L"\"";
        const int32_t result =
            Load(Config(L"log=\"0\"", Module(L"a") + Module(L"b", fail) + Module(L"c")));
        const Lines order = RegistryOrder();
        const auto failing = std::find(order.begin(), order.end(), L"b");
        ASSERT_NE(failing, order.end());
        const int32_t k = static_cast<int32_t>(failing - order.begin()) + 1;
        EXPECT_EQ(result, c.base - k);

        Lines passed;  // the log module notes nothing
        std::copy_if(order.begin(), failing + 1, std::back_inserter(passed),
                     [](const std::wstring& name) { return name != L"(unnamed)"; });
        const Lines notes = TakeJournal();
        if (c.base == -200) {
            EXPECT_EQ(Calls(notes, L"Init"), passed);
            EXPECT_TRUE(Calls(notes, L"Start").empty());
            EXPECT_EQ(TakeLog(), Lines{L"ERROR Fail to init module:b"});
        } else {
            EXPECT_EQ(Calls(notes, L"Init").size(), 3u);
            EXPECT_EQ(Calls(notes, L"Start"), passed);
            EXPECT_EQ(TakeLog(), Lines{L"ERROR Fail to start module:b"});
        }
        Renew();
        TakeJournal();
    }
}

TEST_F(ContainerTest, TheLogAttributeChoosesTheLogModule) {
    struct Case {
        const wchar_t* log;
        bool files;
    };
    const Case cases[] = {
        {L"false", false}, {L"FaLsE", false}, {L"", false},  {L"-20", false},
        {L"0", true},      {L"abc", true},    {L"4096", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.log)));
        const std::wstring attributes = std::wstring(L"log=\"") + c.log + L"\"";
        EXPECT_EQ(Load(Config(attributes, Module(L"a", L"fail=\"config\"") + L"<other/>")), -101);
        IModule* logModule = container->GetModule(L"LogModule");
        ASSERT_NE(logModule, nullptr) << "a log module is registered in every case";
        Drop(logModule);
        EXPECT_EQ(Exists(folder / L"errorwarn.log"), c.files);
        EXPECT_EQ(Exists(folder / L"debug.log"), c.files);
        Renew();
        for (const wchar_t* name : {L"fatalerror.log", L"errorwarn.log", L"info.log", L"debug.log"}) {
            DeleteFileW((folder / name).c_str());
        }
    }
    TakeJournal();
}

// `userlog` names a folder below the per-user application-data folder; the files go there and not
// to the current folder.
TEST_F(ContainerTest, TheLogFilesGoToTheUserFolderThatUserlogNames) {
    wchar_t appData[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
    const std::wstring name = L"fwtest-userlog-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring logFolder = std::wstring(appData, length) + L"\\" + name;

    EXPECT_EQ(Load(Config(L"log=\"1048576\" userlog=\"" + name + L"\"", Module(L"a"))), 2);
    for (const wchar_t* file : {L"fatalerror.log", L"errorwarn.log", L"info.log", L"debug.log"}) {
        EXPECT_TRUE(Exists(logFolder + L"\\" + file)) << file;
        EXPECT_FALSE(Exists(folder / file)) << file;
    }
    EXPECT_TRUE(container->Shutdown());
    container = nullptr;
    for (const wchar_t* file : {L"fatalerror.log", L"errorwarn.log", L"info.log", L"debug.log"}) {
        DeleteFileW((logFolder + L"\\" + file).c_str());
    }
    EXPECT_TRUE(RemoveDirectoryW(logFolder.c_str()));
}

// Libraries load by absolute path from inside the configuration's folder; the extension is added
// when missing.
TEST_F(ContainerTest, LibraryPathsStayInsideTheirFolder) {
    ASSERT_TRUE(CreateDirectoryW((folder / L"sub").c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(Fixture().c_str(), (folder / L"sub\\inner.dll").c_str(), FALSE));
    struct Case {
        const wchar_t* dll;
        bool loads;
    };
    const Case cases[] = {
        {L"fixture", true},       {L"FIXTURE.DLL", true},       {L"fixture.dll", true},
        {L"sub\\inner", true},    {L"sub/inner.dll", true},     {L"..\\fixture", false},
        {L"sub\\..\\..\\x", false}, {L"C:\\fixture", false},    {L"\\fixture", false},
        {L"/fixture", false},     {L"\\\\server\\share\\m", false}, {L"fixture.dll:stream", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.dll)));
        const std::wstring module = std::wstring(L"<module name=\"a\" dll=\"") + c.dll +
                                    L"\" function=\"CreateRecordingModule\"/>";
        EXPECT_EQ(Load(Config(L"log=\"0\"", module)), c.loads ? 2 : -101);
        const Lines log = TakeLog();
        if (c.loads) {
            EXPECT_TRUE(log.empty());
        } else {
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].rfind(L"ERROR Refused library path(", 0), 0u) << log[0];
        }
        Renew();
        TakeJournal();
    }
    EXPECT_EQ(GetModuleHandleW((folder / L"sub\\inner.dll").c_str()), nullptr);
}

// A second load replaces the modules of its names and adds new ones: the old module is stopped and
// announced as removed, the new ones are initialised, started and announced as added.
TEST_F(ContainerTest, AReloadReplacesAndAddsModules) {
    ASSERT_EQ(Load(Config(L"log=\"0\"", Module(L"a") + Module(L"b"))), 3);
    TakeJournal();
    IModule* oldB = container->GetModule(L"b");
    ASSERT_NE(oldB, nullptr);
    EXPECT_EQ(oldB->GetInterfaceId(), nullptr);
    Drop(oldB);

    // The log attributes of a reload are not read again: its lines still go to the files.
    EXPECT_EQ(Load(Config(L"log=\"false\"",
                          Module(L"b", L"label=\"b2\" interface=\"second\"") + Module(L"d")),
                   L"reload.xml"),
              2);
    EXPECT_EQ(TakeJournal(), (Lines{L"b2.Config", L"d.Config", L"b.Stop", L"a.OnModuleRemoved(b)",
                                    L"b2.Init", L"d.Init", L"b2.Start", L"d.Start",
                                    L"a.OnModuleAdded(b)", L"a.OnModuleAdded(d)", L"b.destroyed"}));
    EXPECT_EQ(TakeLog(), Lines{L"WARN New module for (b)?"});
    IModule* newB = container->GetModule(L"b");
    ASSERT_NE(newB, nullptr);
    EXPECT_STREQ(newB->GetInterfaceId(), L"second");
    Drop(newB);
    EXPECT_EQ(RegistryOrder().size(), 4u);

    EXPECT_EQ(container->ReleasePending(), 1) << "the replaced module's record";
    EXPECT_EQ(container->ReleasePending(), 0);
    EXPECT_EQ(CountOf(container), 4);
}

// A reload that fails while its modules load leaves the registered modules as they were; one that
// fails while registering them still takes the replaced module out of every enumeration and tells
// the others before letting it go. An enumeration under way never hands out a freed module.
TEST_F(ContainerTest, AFailedReloadLeavesNoDanglingModule) {
    ASSERT_EQ(Load(Config(L"log=\"0\"", Module(L"a") + Module(L"b") + Module(L"c"))), 4);
    TakeJournal();
    void* cursor = nullptr;
    ASSERT_NE(container->NextModule(&cursor), nullptr);
    ASSERT_NE(cursor, nullptr);

    EXPECT_EQ(Load(Config(L"", Module(L"b", L"label=\"b2\"") +
                                   L"<module name=\"m\" dll=\"missing\" function=\"F\"/>"),
                   L"reload.xml"),
              -102);
    EXPECT_EQ(TakeJournal(), (Lines{L"b2.Config", L"b2.destroyed"})) << "b is neither stopped nor replaced";
    IModule* b = container->GetModule(L"b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetInterfaceId(), nullptr);
    Drop(b);
    TakeLog();

    EXPECT_EQ(Load(Config(L"", Module(L"b", L"label=\"b3\"") + Module(L"d") + Module(L"d", L"label=\"d2\"")),
                   L"reload2.xml"),
              -104);
    EXPECT_EQ(TakeLog(),
              (Lines{L"WARN New module for (b)?", L"ERROR trying to register duplicate module:d"}));
    const Lines notes = TakeJournal();
    EXPECT_EQ(Lines(notes.begin(), notes.begin() + 5),
              (Lines{L"b3.Config", L"d.Config", L"d2.Config", L"b.Stop", L"a.OnModuleRemoved(b)"}));
    EXPECT_NE(std::find(notes.begin(), notes.end(), L"c.OnModuleRemoved(b)"), notes.end());
    EXPECT_NE(std::find(notes.begin(), notes.end(), L"b.destroyed"), notes.end());
    EXPECT_NE(std::find(notes.begin(), notes.end(), L"d2.destroyed"), notes.end());
    EXPECT_EQ(Calls(notes, L"Init"), Lines{}) << "nothing is initialised after a failed registration";

    // The enumeration goes on over live modules only; the old b is not among them.
    Lines rest;
    while (cursor) {
        IModule* module = container->NextModule(&cursor);
        if (module) {
            rest.push_back(module->GetName() ? module->GetName() : L"(unnamed)");
            EXPECT_NE(module->GetInterfaceId(), L"freed") << "touches the module";
        }
    }
    EXPECT_EQ(std::count(rest.begin(), rest.end(), L"b"), 0);
}

class PkgFactoryTest : public ContainerTest {
protected:
    void SetUp() override {
        ContainerTest::SetUp();
        ASSERT_TRUE(CreateDirectoryW((folder / L"core").c_str(), nullptr));
        ASSERT_TRUE(CopyFileW(Fixture().c_str(), InPackage().c_str(), FALSE));
    }
    void TearDown() override {
        ContainerTest::TearDown();
        EXPECT_EQ(GetModuleHandleW(InPackage().c_str()), nullptr);
    }

    std::wstring InPackage() const { return folder / L"core\\inpkg.dll"; }

    std::wstring Factory(const std::wstring& extra = L"") const {
        return L"<module name=\"deploy.IPkgFactory\" label=\"factory\" dll=\"fixture\" "
               L"function=\"CreateFixturePkgFactory\" " +
               extra + L">\r\n<installed pkg=\"core\" dir=\"" + folder.Path() +
               L"\\core\"/>\r\n<installed pkg=\"empty\" dir=\"\"/>\r\n</module>\r\n";
    }
    static std::wstring InPkg(const std::wstring& pkg, const std::wstring& factory,
                              const std::wstring& extra = L"") {
        return L"<module name=\"x\" dll=\"inpkg\" function=\"CreateRecordingModule\" pkg=\"" + pkg +
               L"\" pkgfactory=\"" + factory + L"\" " + extra + L"/>\r\n";
    }
};

// The library of a module with `pkg` comes from the install folder the package factory gives; the
// factory is initialised first and the package descriptor released.
TEST_F(PkgFactoryTest, APackagesLibraryComesFromItsInstallFolder) {
    const std::wstring modules = Factory() + InPkg(L"core", L"deploy.IPkgFactory");
    EXPECT_EQ(Load(Config(L"log=\"0\" system=\"True\"", modules)), 3);
    const Lines notes = TakeJournal();
    EXPECT_EQ(Lines(notes.begin(), notes.begin() + 5),
              (Lines{L"factory.Config", L"factory.Init", L"factory.OpenPkg(core,1)",
                     L"pkginfo(core).destroyed", L"x.Config"}));
    EXPECT_NE(GetModuleHandleW(InPackage().c_str()), nullptr);
    EXPECT_TRUE(TakeLog().empty());
    Renew();
    TakeJournal();

    EXPECT_EQ(Load(Config(L"log=\"0\"", modules)), 3);
    EXPECT_EQ(TakeJournal()[2], L"factory.OpenPkg(core,0)") << "without system=\"true\"";
}

TEST_F(PkgFactoryTest, APackageThatCannotBeResolvedFailsItsModule) {
    const std::wstring log = L"log=\"0\"";
    const LoadCase cases[] = {
        {"a package that is not installed",
         Config(log, Factory() + InPkg(L"none", L"deploy.IPkgFactory")), -102,
         {L"WARN Not installed pkg(none) for module(x)?"}, {}},
        {"a package without an install folder",
         Config(log, Factory() + InPkg(L"empty", L"deploy.IPkgFactory")), -102,
         {L"WARN Not installed pkg(empty) for module(x)?"}, {}},
        {"no such factory", Config(log, Factory() + InPkg(L"core", L"nobody")), -102,
         {L"ERROR Fail to get pkgfactory module for:x"}, {}},
        {"no factory named", Config(log, Factory() + InPkg(L"core", L"")), -102,
         {L"ERROR Fail to get pkgfactory module for:x"}, {}},
        {"a module that is no package factory", Config(log, Module(L"a") + InPkg(L"core", L"a")), -102,
         {L"ERROR Fail to get pkgfactory module for:x"}, {L"a.Config"}},
        {"a factory whose interface is another",
         Config(log, Factory(L"interface=\"deploy.IOther\"") + InPkg(L"core", L"deploy.IPkgFactory")), -102,
         {L"ERROR Fail to get pkgfactory module for:x"}, {L"factory.Config"}},
        {"a factory that fails its Init ends even an optional module's load",
         Config(log, Factory(L"fail=\"init\"") + InPkg(L"core", L"deploy.IPkgFactory", L"optional=\"true\"") +
                         Module(L"a")),
         -102, {L"ERROR Fail to init pkgfactory module:deploy.IPkgFactory"},
         {L"factory.Config", L"factory.Init"}},
        {"an optional module whose package is missing",
         Config(log, Factory() + InPkg(L"none", L"deploy.IPkgFactory", L"optional=\"true\"") +
                         Module(L"a")),
         3,
         {L"WARN Not installed pkg(none) for module(x)?"}, {}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Load(c.xml), c.result);
        EXPECT_EQ(TakeLog(), c.log);
        const Lines notes = TakeJournal();
        if (!c.journal.empty()) {
            EXPECT_EQ(notes, c.journal);
        }
        EXPECT_EQ(GetModuleHandleW(InPackage().c_str()), nullptr);
        Renew();
        TakeJournal();
    }
}

class Listener : public IMsgListener {
public:
    int32_t OnMessage(const wchar_t*, const wchar_t* key, const wchar_t* value) override {
        {
            std::lock_guard<std::mutex> hold(mutex);
            heard.push_back(std::wstring(key ? key : L"") + L"=" + (value ? value : L""));
            thread = GetCurrentThreadId();
        }
        if (onMessage) {
            onMessage();
        }
        delivered.Set();
        return 0;
    }

    std::mutex mutex;
    Lines heard;        // guarded by mutex
    DWORD thread = 0;   // guarded by mutex
    std::function<void()> onMessage;
    TestEvent delivered;
};

// The bus factory of `msg` is registered under its name; the container's pump thread delivers the
// messages posted on its buses.
TEST_F(ContainerTest, ThePumpThreadDeliversPostedMessages) {
    for (const wchar_t* name : {L"MsgBusFactory", L"Bus"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        EXPECT_EQ(Load(Config(std::wstring(L"log=\"false\" msg=\"") + name + L"\"", Module(L"a"))), 3);
        IModule* module = container->GetModule(name);
        ASSERT_NE(module, nullptr);
        auto* factory = static_cast<IMsgBusFactory*>(module);
        IMsgBus* bus = factory->GetBus(L"test");
        ASSERT_NE(bus, nullptr);
        Listener listener;
        uintptr_t cookie = 0;
        ASSERT_TRUE(bus->Subscribe(&listener, &cookie));

        ASSERT_TRUE(bus->Post(L"test", L"REQUEST", L"EXIT"));
        ASSERT_TRUE(listener.delivered.Wait()) << "the pump thread did not deliver";
        {
            std::lock_guard<std::mutex> hold(listener.mutex);
            EXPECT_EQ(listener.heard, Lines{L"REQUEST=EXIT"});
            EXPECT_NE(listener.thread, GetCurrentThreadId());
        }
        EXPECT_TRUE(bus->Unsubscribe(cookie));
        Drop(bus);
        Drop(module);
        Renew();
    }
    TakeJournal();
}

// Shutdown stops each module once and drops only the references it holds, whatever names the log
// module and the bus factory were registered under.
TEST_F(ContainerTest, ShutdownStopsEachModuleOnceAndDropsOnlyItsReferences) {
    const std::wstring modules = Module(L"a") + Module(L"MsgBusFactory", L"label=\"m\"");
    EXPECT_EQ(Load(Config(L"log=\"0\" msg=\"Bus\"", modules)), 4);
    TakeJournal();
    IModule* logModule = container->GetModule(L"LogModule");
    IModule* busFactory = container->GetModule(L"Bus");
    ASSERT_NE(logModule, nullptr);
    ASSERT_NE(busFactory, nullptr);
    EXPECT_EQ(busFactory->refCount, 3) << "the container's, the registry's and the test's";
    // Each module (the bus factory included) holds the log module from its Init on.
    EXPECT_EQ(logModule->refCount, 6);

    EXPECT_TRUE(container->Shutdown());
    container = nullptr;
    const Lines notes = TakeJournal();
    Lines stopped = Calls(notes, L"Stop");
    std::sort(stopped.begin(), stopped.end());
    EXPECT_EQ(stopped, (Lines{L"a", L"m"}));
    Lines destroyed = Calls(notes, L"destroyed");
    std::sort(destroyed.begin(), destroyed.end());
    EXPECT_EQ(destroyed, (Lines{L"a", L"m"}));

    EXPECT_EQ(busFactory->refCount, 1) << "only the test's reference is left";
    EXPECT_EQ(logModule->refCount, 2) << "the test's and the bus factory's";
    IMsgBus* bus = static_cast<IMsgBusFactory*>(busFactory)->GetBus(nullptr);
    ASSERT_NE(bus, nullptr);
    EXPECT_FALSE(bus->Post(nullptr, L"k", L"v")) << "the bus factory was stopped";
    Drop(bus);
    EXPECT_TRUE(Drop(busFactory));
    EXPECT_EQ(logModule->refCount, 1);
    EXPECT_TRUE(Drop(logModule));
}

// A module held past Shutdown keeps the container (through its library record) and its library;
// a second Shutdown and every later load are refused.
TEST_F(ContainerTest, AfterShutdownTheContainerRefusesEverything) {
    EXPECT_EQ(Load(Config(L"log=\"false\"", Module(L"a"))), 2);
    IModule* a = container->GetModule(L"a");
    ASSERT_NE(a, nullptr);
    TakeJournal();

    EXPECT_FALSE(container->Shutdown()) << "a's record still holds the container";
    EXPECT_EQ(TakeJournal(), Lines{L"a.Stop"});
    EXPECT_FALSE(container->Shutdown());
    EXPECT_EQ(Load(Config(L"log=\"false\"", Module(L"b"))), -2) << "a plain file loads, then is refused";
    EXPECT_EQ(container->LoadConfigText(L"<container/>"), -2);
    EXPECT_EQ(container->LoadConfigText(L"<other/>"), -1);
    EXPECT_EQ(container->GetModule(L"a"), nullptr);
    EXPECT_FALSE(container->RegisterModule(L"b", a));
    EXPECT_TRUE(TakeJournal().empty());
    EXPECT_NE(GetModuleHandleW(Fixture().c_str()), nullptr);

    EXPECT_EQ(a->refCount, 1);
    EXPECT_TRUE(Drop(a));  // the container goes with a's record
    container = nullptr;
    EXPECT_EQ(TakeJournal(), Lines{L"a.destroyed"});
    // The record reached the release queue from inside a's destructor, so the container could not
    // free the library while that code ran: it stays loaded for the life of the process.
    HMODULE left = GetModuleHandleW(Fixture().c_str());
    EXPECT_NE(left, nullptr);
    FreeLibrary(left);
}

// A configuration in UTF-16, or scrambled, loads like a plain one; its libraries come from the
// file's folder.
TEST_F(ContainerTest, ConfigurationFilesInEveryForm) {
    const std::wstring xml = Config(L"log=\"false\"", Module(L"a"));
    std::string utf16 = "\xFF\xFE";
    utf16.append(reinterpret_cast<const char*>(xml.data()), xml.size() * sizeof(wchar_t));
    const std::string ansi = Utf8(xml);  // ASCII only: the same bytes in every ANSI code page
    const std::string wide(reinterpret_cast<const char*>(xml.data()), xml.size() * sizeof(wchar_t));

    const uint8_t key[6] = {0x5A, 0xC3, 0x01, 0xFF, 0x80, 0x7E};
    auto scrambled = [&](const std::string& payload, uint32_t keyStart, uint32_t length) {
        std::string bytes(32, '\0');
        std::memcpy(&bytes[0], "qvz", 3);
        bytes[8] = 1;
        std::memcpy(&bytes[12], &keyStart, 4);
        std::memcpy(&bytes[16], key, 6);
        std::memcpy(&bytes[24], &length, 4);
        uint32_t index = keyStart;
        for (char byte : payload) {
            if (index >= 6) {
                index = 0;
            }
            bytes.push_back(static_cast<char>(byte ^ key[index++]));
        }
        return bytes;
    };
    const auto size = [](const std::string& text) { return static_cast<uint32_t>(text.size()); };
    struct Case {
        const char* what;
        std::string bytes;
        int32_t result;
    };
    const Case cases[] = {
        {"UTF-16 with its mark", utf16, 2},
        {"scrambled ANSI text", scrambled(ansi, 0, size(ansi)), 2},
        {"scrambled UTF-16 text", scrambled(wide, 4, size(wide)), 2},
        {"scrambled UTF-16 text with an odd byte at the end", scrambled(wide + " ", 9, size(wide) + 1), 2},
        {"a scrambled empty text", scrambled("", 0, 0), -1},
        {"a scrambled file of another length", scrambled(ansi, 0, size(ansi) - 1), -1},
        {"a scrambled text without a container", scrambled("<deploy/>", 0, 9), -1},
        {"neither markup nor scrambled", std::string("\x01\x02\x03", 3), -1},
        {"an empty file", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring path = folder / L"deploy.bin";
        ASSERT_TRUE(WriteBytes(path, c.bytes));
        EXPECT_EQ(container->LoadConfigFile(path.c_str()), c.result);
        if (c.result > 0) {
            EXPECT_EQ(TakeJournal(), (Lines{L"a.Config", L"a.Init", L"a.Start"}));
        }
        Renew();
        TakeJournal();
    }
    EXPECT_EQ(container->LoadConfigFile((folder / L"missing.xml").c_str()), -1);
    EXPECT_EQ(container->LoadConfigFile(nullptr), -1);
    EXPECT_EQ(container->LoadConfigText(nullptr), -1);
}

// A configuration given as text finds its libraries in the host program's folder.
TEST_F(ContainerTest, AConfigurationTextLoadsLibrariesBesideTheProgram) {
    const std::wstring beside = BesideThisProgram(L"module_fixture.dll");
    EXPECT_EQ(container->LoadConfigText(
                  L"<container log='false'><module name='a' dll='module_fixture' "
                  L"function='CreateRecordingModule'/></container>"),
              2);
    EXPECT_NE(GetModuleHandleW(beside.c_str()), nullptr);
    EXPECT_EQ(TakeJournal(), (Lines{L"a.Config", L"a.Init", L"a.Start"}));
    EXPECT_TRUE(container->Shutdown());
    container = nullptr;
    EXPECT_EQ(GetModuleHandleW(beside.c_str()), nullptr);
}

// The last reference dropped by a listener on the pump thread destroys the container there: the
// thread is not joined by itself and ends on its own.
TEST_F(ContainerTest, TheContainerCanGoOnItsOwnPumpThread) {
    EXPECT_EQ(Load(Config(L"log=\"false\" msg=\"MsgBusFactory\"", Module(L"a"))), 3);
    IModule* a = container->GetModule(L"a");
    IModule* module = container->GetModule(L"MsgBusFactory");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(module, nullptr);
    IMsgBus* bus = static_cast<IMsgBusFactory*>(module)->GetBus(nullptr);
    Drop(module);
    ASSERT_NE(bus, nullptr);

    TestEvent entered;
    TestEvent go;
    HANDLE pumpThread = nullptr;
    Listener listener;
    listener.onMessage = [&] {
        entered.Set();
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &pumpThread,
                        SYNCHRONIZE, FALSE, 0);
        EXPECT_TRUE(go.Wait());
        Drop(a);  // the last module reference, and with its record the container's last one
    };
    uintptr_t cookie = 0;
    ASSERT_TRUE(bus->Subscribe(&listener, &cookie));
    ASSERT_TRUE(bus->Post(nullptr, L"k", L"v"));
    // Shutdown discards messages not delivered yet: this one is under way.
    ASSERT_TRUE(entered.Wait());

    EXPECT_FALSE(container->Shutdown()) << "a's record holds the container";
    container = nullptr;
    go.Set();
    ASSERT_TRUE(listener.delivered.Wait());
    ASSERT_NE(pumpThread, nullptr);
    EXPECT_EQ(WaitForSingleObject(pumpThread, TestWaitMs), WAIT_OBJECT_0) << "the pump thread did not end";
    CloseHandle(pumpThread);
    EXPECT_TRUE(bus->Unsubscribe(cookie));
    Drop(bus);
    TakeJournal();
    // As in any destruction from a module's destructor, the library stays loaded.
    if (HMODULE left = GetModuleHandleW(Fixture().c_str())) {
        FreeLibrary(left);
    }
}

TEST_F(ContainerTest, CreateDocumentGivesAnEmptyDocumentObject) {
    IMarkup* document = container->CreateDocument();
    ASSERT_NE(document, nullptr);
    EXPECT_FALSE(document->IsWellFormed());
    EXPECT_STREQ(document->GetDocumentText(), L"");
    EXPECT_TRUE(document->SetDocumentText(L"<a x='1'><b/></a>"));
    EXPECT_TRUE(document->FindElement(L"a"));
    IMarkupString* x = document->GetAttribute(L"x");
    ASSERT_NE(x, nullptr);
    EXPECT_STREQ(x->GetString(), L"1");
    x->Destroy(DestroyFreesMemory);
    IMarkup* copy = document->Clone();
    document->Destroy(DestroyFreesMemory);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->FindChildElement(L"b")) << "the copy keeps the position";
    EXPECT_TRUE(copy->SetChildAttribute(L"y", L"2")) << "a full document: edits work";
    EXPECT_NE(std::wstring(copy->GetDocumentText()).find(L"<b y=\"2\"/>"), std::wstring::npos);
    copy->Destroy(DestroyFreesMemory);
}

}  // namespace
