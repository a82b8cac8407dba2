#include "ModuleRegistry.h"

#include "LoadedModuleDll.h"
#include "ModuleBase.h"
#include "ProgramFolder.h"
#include "TestThreads.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// What the test modules did, in order; modules may be called from several threads.
class Journal {
public:
    void Add(std::wstring line) {
        std::lock_guard<std::mutex> hold(mutex_);
        lines_.push_back(std::move(line));
    }
    std::vector<std::wstring> Take() {
        std::lock_guard<std::mutex> hold(mutex_);
        return std::exchange(lines_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::wstring> lines_;
};

// A module that notes its calls as "<label>.<operation>[(<subject>)]" and can be told to fail or to
// run a hook inside a call.
class TestModule final : public ModuleBase<> {
public:
    TestModule(std::wstring label, Journal& journal) : label_(std::move(label)), journal_(journal) {}
    ~TestModule() override { journal_.Add(label_ + L".destroyed"); }

    static std::wstring LabelOf(IModule* module) {
        const auto* test = dynamic_cast<TestModule*>(module);
        return test ? test->label_ : L"?";
    }

    bool Init(IModContainer* container) noexcept override {
        journal_.Add(label_ + L".Init");
        if (onInit) {
            onInit(container);
        }
        return initResult;
    }
    bool Start() noexcept override {
        journal_.Add(label_ + L".Start");
        return startResult;
    }
    void Stop() noexcept override { journal_.Add(label_ + L".Stop"); }
    void OnModuleAdded(IModule* module) noexcept override {
        journal_.Add(label_ + L".OnModuleAdded(" + LabelOf(module) + L")");
        if (onAdded) {
            onAdded(module);
        }
    }
    void OnModuleRemoved(IModule* module) noexcept override {
        journal_.Add(label_ + L".OnModuleRemoved(" + LabelOf(module) + L")");
    }

    bool initResult = true;
    bool startResult = true;
    std::function<void(IModContainer*)> onInit;
    std::function<void(IModule*)> onAdded;

private:
    std::wstring label_;
    Journal& journal_;
};

// A container over the registry, as the real one forwards its slots; Shutdown does the registry's
// share of the real one.
class RegistryContainer final : public RefCounted<IModContainerInternal> {
public:
    RegistryContainer()
        : registry(this, [this](int32_t level, const wchar_t* line) {
              std::lock_guard<std::mutex> hold(logMutex_);
              log_.emplace_back(level, line);
          }) {}

    IMarkup* CreateDocument() noexcept override { return nullptr; }
    bool RegisterModule(const wchar_t* name, IModule* module) noexcept override {
        return registry.RegisterModule(name, module);
    }
    bool UnregisterModule(const wchar_t* name) noexcept override {
        return registry.UnregisterModule(name);
    }
    int32_t LoadConfigFile(const wchar_t*) noexcept override { return -1; }
    int32_t LoadConfigText(const wchar_t*) noexcept override { return -1; }
    IModule* GetModuleFor(const wchar_t* owner, const wchar_t* name) noexcept override {
        return registry.GetModuleFor(owner, name);
    }
    IModule* GetModule(const wchar_t* name) noexcept override { return registry.GetModule(name); }
    IModule* NextModule(void** cursor) noexcept override { return registry.NextModule(cursor); }
    void ChangePkgUsage(const wchar_t* pkg, bool increment) noexcept override {
        registry.ChangePkgUsage(pkg, increment);
    }
    int32_t GetPkgUsage(const wchar_t* pkg) noexcept override { return registry.GetPkgUsage(pkg); }
    bool Shutdown() noexcept override {
        {
            ReadWriteGuard guard(&registry.Lock(), false, true, true);
            if (registry.GetState() == ModuleRegistry::StateShutDown) {
                return false;
            }
            registry.SetState(ModuleRegistry::StateShutDown);
            guard.Downgrade();
            registry.EndEnumerations();
            registry.Walk(ModuleRegistry::WalkOp::Stop);
            registry.Walk(ModuleRegistry::WalkOp::Release);
        }
        registry.ReleasePending();
        return DropRef(this);
    }
    int32_t ReleasePending() noexcept override { return registry.ReleasePending(); }
    void QueueRelease(ILoadedModuleDll* record) noexcept override { registry.QueueRelease(record); }
    void WakePump() noexcept override {}

    // The lines logged so far, as "<level> <text>".
    std::vector<std::wstring> TakeLog() {
        std::lock_guard<std::mutex> hold(logMutex_);
        std::vector<std::wstring> lines;
        for (const auto& [level, text] : log_) {
            lines.push_back(std::to_wstring(level) + L" " + text);
        }
        log_.clear();
        return lines;
    }

private:
    std::mutex logMutex_;
    std::vector<std::pair<int32_t, std::wstring>> log_;  // guarded by logMutex_

public:
    ModuleRegistry registry;
};

const std::wstring Error = L"40 ";
const std::wstring FatalError = L"50 ";

using Lines = std::vector<std::wstring>;

// Runs work on its own thread and waits for it a bounded time, so that a deadlock fails the test
// instead of hanging it.
class BoundedThread {
public:
    explicit BoundedThread(std::function<void()> work) : work_(std::move(work)) {
        handle_ = CreateThread(nullptr, 0, &BoundedThread::Run, this, 0, nullptr);
    }
    // A thread still stuck would go on with the test's objects gone: the program ends here.
    ~BoundedThread() {
        if (!Finished()) {
            std::fprintf(stderr, "a test thread is stuck; ending the test program\n");
            std::fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 3);
        }
        CloseHandle(handle_);
    }
    BoundedThread(const BoundedThread&) = delete;
    BoundedThread& operator=(const BoundedThread&) = delete;

    bool Finished() {
        if (!finished_ && handle_) {
            finished_ = WaitForSingleObject(handle_, TestWaitMs) == WAIT_OBJECT_0;
        }
        return finished_;
    }

private:
    static DWORD WINAPI Run(void* self) {
        static_cast<BoundedThread*>(self)->work_();
        return 0;
    }

    std::function<void()> work_;
    HANDLE handle_ = nullptr;
    bool finished_ = false;
};

class ModuleRegistryTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (container) {
            EXPECT_TRUE(container->Shutdown()) << "something still holds the container";
        }
        modules.clear();
    }

    // A new module; the test keeps its creation reference in `modules`.
    TestModule* Make(const std::wstring& label) {
        modules.emplace_back(new TestModule(label, journal));
        return modules.back().Get();
    }
    TestModule* Registered(const std::wstring& name) {
        TestModule* module = Make(name);
        EXPECT_TRUE(container->RegisterModule(name.c_str(), module));
        return module;
    }
    // Drops the test's creation reference; true when that destroyed the module.
    bool Drop(TestModule* module) {
        for (auto it = modules.begin(); it != modules.end(); ++it) {
            if (it->Get() == module) {
                CountedRef<TestModule> ref = std::move(*it);
                modules.erase(it);
                return DropRef(ref.Release());
            }
        }
        ADD_FAILURE() << "not a module of the test";
        return false;
    }

    // Every module an enumeration hands out, by label, calling between(step) after each call.
    std::vector<std::wstring> Enumerate(const std::function<void(int)>& between = {}) {
        std::vector<std::wstring> seen;
        void* cursor = nullptr;
        int step = 0;
        do {
            IModule* module = container->NextModule(&cursor);
            if (module) {
                seen.push_back(TestModule::LabelOf(module));
            }
            if (between && cursor) {
                between(step);
            }
            ++step;
        } while (cursor && step < 100);
        return seen;
    }

    Journal journal;
    std::vector<CountedRef<TestModule>> modules;
    RegistryContainer* container = new RegistryContainer();
};

TEST(RegistryKeyTest, WordsAndOrder) {
    EXPECT_EQ(RegistryKey::Hash(L"abc"), 0x01EA998Eu);
    EXPECT_EQ(RegistryKey::Make(EntryKind::Module, L"abc").word, 0x07AA6638u);
    EXPECT_EQ(RegistryKey::Make(EntryKind::Alias, L"abc").word, 0x07AA6639u);
    EXPECT_EQ(RegistryKey::Make(EntryKind::PkgUsage, L"abc").word, 0x07AA663Au);
    EXPECT_EQ(RegistryKey::Hash(L""), 629u);

    const RegistryKey factory = RegistryKey::Make(EntryKind::Module, L"deploy.IPkgFactory");
    const RegistryKey bus = RegistryKey::Make(EntryKind::Module, L"MsgBusFactory");
    const RegistryKey log = RegistryKey::Make(EntryKind::Module, L"LogModule");
    EXPECT_TRUE(factory < bus);
    EXPECT_TRUE(bus < log);

    // Equal words: the name decides, case-sensitively and unit by unit.
    RegistryKey upper{5, L"Ab"};
    RegistryKey lower{5, L"ab"};
    EXPECT_TRUE(upper < lower);
    EXPECT_FALSE(lower < upper);
    EXPECT_FALSE(upper == lower);
    EXPECT_TRUE((RegistryKey{4, L"z"} < RegistryKey{5, L"a"}));
    EXPECT_TRUE((RegistryKey{0xFFFFFFF0u, L"a"} < RegistryKey{0xFFFFFFF4u, L"a"})) << "unsigned";
}

TEST_F(ModuleRegistryTest, RegisterTakesAReferenceAndGetModuleCountsForTheCaller) {
    TestModule* module = Registered(L"a");
    EXPECT_EQ(module->refCount, 2);

    IModule* found = container->GetModule(L"a");
    EXPECT_EQ(found, module);
    EXPECT_EQ(module->refCount, 3);
    DropRef(found);

    EXPECT_EQ(container->GetModule(L"A"), nullptr) << "names are case-sensitive";
    EXPECT_EQ(container->GetModule(L"absent"), nullptr);
    EXPECT_FALSE(Drop(module)) << "the registry keeps the module";
    EXPECT_TRUE(container->TakeLog().empty());
}

TEST_F(ModuleRegistryTest, ADuplicateNameIsRefusedAndTheSecondModuleNotReferenced) {
    TestModule* first = Registered(L"a");
    TestModule* second = Make(L"second");
    EXPECT_FALSE(container->RegisterModule(L"a", second));
    EXPECT_EQ(second->refCount, 1);
    EXPECT_EQ(container->TakeLog(), Lines{Error + L"trying to register duplicate module:a"});

    IModule* found = container->GetModule(L"a");
    EXPECT_EQ(found, first);
    DropRef(found);
    EXPECT_TRUE(journal.Take().empty()) << "no notification for a refused registration";
}

TEST_F(ModuleRegistryTest, UnregisterTellsWhetherTheModuleWasDestroyed) {
    struct Case {
        const char* what;
        bool othersHoldIt;
        bool result;
    };
    const Case cases[] = {
        {"the registry held the last reference", false, true},
        {"the test still holds it", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestModule* module = Registered(L"a");
        if (!c.othersHoldIt) {
            EXPECT_FALSE(Drop(module));
        }
        EXPECT_EQ(container->UnregisterModule(L"a"), c.result);
        EXPECT_EQ(container->GetModule(L"a"), nullptr);
        const Lines expected = c.result ? Lines{L"a.destroyed"} : Lines{};
        EXPECT_EQ(journal.Take(), expected) << "Stop is not called";
        if (c.othersHoldIt) {
            EXPECT_EQ(module->refCount, 1);
            EXPECT_TRUE(module->Start()) << "still usable by its holder";
            journal.Take();
            EXPECT_TRUE(Drop(module));
            journal.Take();
        }
    }
    EXPECT_TRUE(container->UnregisterModule(L"absent"));
}

TEST_F(ModuleRegistryTest, GetModuleForFollowsTheOwnersAlias) {
    Registered(L"a");
    Registered(L"b");
    {
        ReadWriteGuard guard(&container->registry.Lock(), false, true, true);
        EXPECT_TRUE(container->registry.AddAlias(L"owner", L"a", L"b"));
        EXPECT_TRUE(container->registry.AddAlias(L"owner", L"gone", L"missing"));
        EXPECT_FALSE(container->registry.AddAlias(L"owner", L"a", L"x")) << "duplicate alias";
    }
    struct Case {
        const wchar_t* owner;
        const wchar_t* name;
        const wchar_t* expected;  // label, or null
    };
    const Case cases[] = {
        {L"owner", L"a", L"b"},        // the alias
        {L"other", L"a", L"a"},        // another owner's alias does not apply
        {L"", L"b", L"b"},             // no alias: the name itself
        {L"owner", L"gone", nullptr},  // an alias to an absent module
        {L"owner", L"absent", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.owner) + L"\\" + c.name));
        IModule* found = container->GetModuleFor(c.owner, c.name);
        if (!c.expected) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(TestModule::LabelOf(found), c.expected);
        DropRef(found);
    }
}

TEST_F(ModuleRegistryTest, NullArgumentsAreRefusedWithAnErrorLine) {
    TestModule* module = Registered(L"a");
    void* cursor = nullptr;
    struct Case {
        const char* what;
        std::function<bool()> refused;
        std::wstring line;
    };
    const Case cases[] = {
        {"RegisterModule name", [&] { return !container->RegisterModule(nullptr, module); },
         L"RegisterModule: null name"},
        {"RegisterModule module", [&] { return !container->RegisterModule(L"b", nullptr); },
         L"RegisterModule: null module"},
        {"UnregisterModule", [&] { return !container->UnregisterModule(nullptr); },
         L"UnregisterModule: null name"},
        {"GetModule", [&] { return !container->GetModule(nullptr); }, L"GetModule: null name"},
        {"GetModuleFor owner", [&] { return !container->GetModuleFor(nullptr, L"a"); },
         L"GetModuleFor: null owner"},
        {"GetModuleFor name", [&] { return !container->GetModuleFor(L"a", nullptr); },
         L"GetModuleFor: null name"},
        {"NextModule", [&] { return !container->NextModule(nullptr); }, L"NextModule: null cursor"},
        {"ChangePkgUsage",
         [&] {
             container->ChangePkgUsage(nullptr, true);
             return true;
         },
         L"ChangePkgUsage: null package name"},
        {"GetPkgUsage", [&] { return container->GetPkgUsage(nullptr) == -1; },
         L"GetPkgUsage: null package name"},
        {"QueueRelease",
         [&] {
             container->QueueRelease(nullptr);
             return container->ReleasePending() == 0;
         },
         L"QueueRelease: null record"},
        {"an unknown cursor",
         [&] {
             cursor = reinterpret_cast<void*>(uintptr_t{0x1234});
             return !container->NextModule(&cursor) && !cursor;
         },
         L"NextModule: unknown cursor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.refused());
        EXPECT_EQ(container->TakeLog(), Lines{Error + c.line});
    }
    EXPECT_EQ(module->refCount, 2);
    EXPECT_TRUE(journal.Take().empty());
}

TEST_F(ModuleRegistryTest, EnumerationFollowsTheKeyWordsAndEndsWithTheLastModule) {
    for (const wchar_t* name : {L"LogModule", L"MsgBusFactory", L"deploy.IPkgFactory"}) {
        Registered(name);
    }
    void* cursor = nullptr;
    std::vector<std::wstring> seen;
    for (bool cursorAfter : {true, true, false}) {
        IModule* module = container->NextModule(&cursor);
        ASSERT_NE(module, nullptr);
        seen.push_back(TestModule::LabelOf(module));
        EXPECT_EQ(cursor != nullptr, cursorAfter);
    }
    EXPECT_EQ(seen, (Lines{L"deploy.IPkgFactory", L"MsgBusFactory", L"LogModule"}));
    for (TestModule* module : {modules[0].Get(), modules[1].Get(), modules[2].Get()}) {
        EXPECT_EQ(module->refCount, 2) << "handed out without a reference";
    }
}

TEST_F(ModuleRegistryTest, EnumerationOfAnEmptyOrSingleRegistry) {
    void* cursor = nullptr;
    EXPECT_EQ(container->NextModule(&cursor), nullptr);
    EXPECT_EQ(cursor, nullptr);

    TestModule* only = Registered(L"a");
    EXPECT_EQ(container->NextModule(&cursor), only);
    EXPECT_EQ(cursor, nullptr);
}

// The enumerations of one registry see registrations and removals made while they run.
TEST_F(ModuleRegistryTest, EnumerationFollowsModulesThatComeAndGo) {
    struct Case {
        const char* what;
        // Runs after the first module ("a") has been handed out.
        std::function<void()> change;
        Lines seen;
    };
    const Case cases[] = {
        {"a registration is handed out at the end", [&] { Registered(L"late"); },
         Lines{L"a", L"b", L"c", L"d", L"late"}},
        {"a module not handed out yet is skipped",
         [&] { EXPECT_TRUE(container->UnregisterModule(L"c")); }, Lines{L"a", L"b", L"d"}},
        {"the next module's removal moves on to the one after it",
         [&] { EXPECT_TRUE(container->UnregisterModule(L"b")); }, Lines{L"a", L"c", L"d"}},
        {"a name handed out already and registered again comes again at the end",
         [&] {
             EXPECT_TRUE(container->UnregisterModule(L"a"));
             Registered(L"a");
         },
         Lines{L"a", L"b", L"c", L"d", L"a"}},
        {"removing every module left ends the enumeration",
         [&] {
             for (const wchar_t* name : {L"b", L"c", L"d"}) {
                 EXPECT_TRUE(container->UnregisterModule(name));
             }
         },
         Lines{L"a"}},
        {"a replaced module leaves, its replacement comes at the end",
         [&] { EXPECT_TRUE(container->registry.ReplaceModule(L"b", Make(L"b2"), nullptr)); },
         Lines{L"a", L"c", L"d", L"b2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const wchar_t* name : {L"a", L"b", L"c", L"d"}) {
            Registered(name);
            EXPECT_FALSE(Drop(modules.back().Get()));
        }
        EXPECT_EQ(Enumerate([&](int step) {
                      if (step == 0) {
                          c.change();
                      }
                  }),
                  c.seen);
        for (const wchar_t* name : {L"a", L"b", L"c", L"d", L"late"}) {
            container->UnregisterModule(name);
        }
        modules.clear();
        journal.Take();
    }
}

TEST_F(ModuleRegistryTest, EnumerationsRunIndependently) {
    for (const wchar_t* name : {L"a", L"b", L"c"}) {
        Registered(name);
    }
    void* first = nullptr;
    void* second = nullptr;
    EXPECT_EQ(TestModule::LabelOf(container->NextModule(&first)), L"a");
    EXPECT_EQ(TestModule::LabelOf(container->NextModule(&second)), L"a");
    EXPECT_EQ(TestModule::LabelOf(container->NextModule(&second)), L"b");
    EXPECT_NE(first, second);
    EXPECT_EQ(TestModule::LabelOf(container->NextModule(&first)), L"b");
    EXPECT_EQ(TestModule::LabelOf(container->NextModule(&first)), L"c");
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(TestModule::LabelOf(container->NextModule(&second)), L"c");
    EXPECT_EQ(second, nullptr);

    // A finished cursor that is used again is unknown, never followed.
    void* finished = nullptr;
    container->NextModule(&finished);
    void* stale = finished;
    container->NextModule(&finished);
    container->NextModule(&finished);
    EXPECT_EQ(finished, nullptr);
    EXPECT_EQ(container->NextModule(&stale), nullptr);
    EXPECT_EQ(stale, nullptr);
    EXPECT_EQ(container->TakeLog(), Lines{Error + L"NextModule: unknown cursor"});
}

// Enumerations on one thread while another registers and unregisters: every module is handed out at
// most once per enumeration and the ones that stay are always handed out.
TEST_F(ModuleRegistryTest, EnumerationWhileAnotherThreadChangesTheRegistry) {
    for (const wchar_t* name : {L"a", L"b", L"c"}) {
        Registered(name);
    }
    std::vector<TestModule*> transient;
    for (const wchar_t* name : {L"p", L"q", L"x"}) {
        transient.push_back(Make(name));  // the test's references keep them alive throughout
    }
    BoundedThread churn([&] {
        for (int round = 0; round < 300; ++round) {
            for (TestModule* module : transient) {
                const std::wstring name = TestModule::LabelOf(module);
                container->RegisterModule(name.c_str(), module);
            }
            for (TestModule* module : transient) {
                container->UnregisterModule(TestModule::LabelOf(module).c_str());
            }
        }
    });
    for (int round = 0; round < 300; ++round) {
        std::vector<std::wstring> seen = Enumerate();
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "handed out twice";
        for (const wchar_t* stays : {L"a", L"b", L"c"}) {
            EXPECT_EQ(std::count(seen.begin(), seen.end(), stays), 1);
        }
    }
    ASSERT_TRUE(churn.Finished());
    EXPECT_TRUE(container->TakeLog().empty());
}

TEST_F(ModuleRegistryTest, NotificationsGoToTheOtherModulesInRegistryOrder) {
    Registered(L"c");
    Registered(L"a");
    journal.Take();

    Registered(L"b");
    EXPECT_EQ(journal.Take(), (Lines{L"a.OnModuleAdded(b)", L"c.OnModuleAdded(b)"}));

    EXPECT_FALSE(container->UnregisterModule(L"a"));
    EXPECT_EQ(journal.Take(), (Lines{L"b.OnModuleRemoved(a)", L"c.OnModuleRemoved(a)"}));

    CountedRef<IModule> replaced;
    TestModule* b2 = Make(L"b2");
    EXPECT_TRUE(container->registry.ReplaceModule(L"b", b2, &replaced));
    EXPECT_EQ(TestModule::LabelOf(replaced.Get()), L"b");
    EXPECT_EQ(journal.Take(), (Lines{L"c.OnModuleRemoved(b)", L"c.OnModuleAdded(b2)"}))
        << "neither the replaced module nor its replacement is told";
    IModule* found = container->GetModule(L"b");
    EXPECT_EQ(found, b2);
    DropRef(found);
    EXPECT_EQ(b2->refCount, 2);
    EXPECT_EQ(replaced->refCount, 2) << "the registry's reference went to the caller";
}

// A notified module may do anything with the container, on its own thread or another, while the
// notification runs: no lock of the registry is held around it.
TEST_F(ModuleRegistryTest, NotificationsRunOutsideTheLocks) {
    TestModule* listener = Registered(L"listener");
    bool nestedDone = false;
    bool otherThreadDone = false;
    listener->onAdded = [&](IModule* added) {
        if (TestModule::LabelOf(added) != L"a") {
            return;
        }
        // The same thread: lookups, and registration in turn.
        IModule* found = container->GetModule(L"a");
        EXPECT_EQ(found, added);
        DropRef(found);
        TestModule* nested = Make(L"nested");
        EXPECT_TRUE(container->RegisterModule(L"nested", nested));
        EXPECT_FALSE(container->UnregisterModule(L"nested"));
        // Another thread: the write side and the critical section are free.
        BoundedThread other([&] {
            TestModule* fromOther = Make(L"other");
            EXPECT_TRUE(container->RegisterModule(L"other", fromOther));
            container->ChangePkgUsage(L"pkg", true);
            EXPECT_FALSE(Enumerate().empty());
            EXPECT_FALSE(container->UnregisterModule(L"other")) << "the test holds it";
            otherThreadDone = true;
        });
        EXPECT_TRUE(other.Finished()) << "the notification holds a lock of the registry";
        nestedDone = true;
    };
    Registered(L"a");
    EXPECT_TRUE(nestedDone);
    EXPECT_TRUE(otherThreadDone);
    EXPECT_EQ(container->GetPkgUsage(L"pkg"), 1);
    EXPECT_TRUE(container->TakeLog().empty());
}

TEST_F(ModuleRegistryTest, PackageUsageCounters) {
    struct Change {
        const wchar_t* pkg;
        bool increment;
    };
    struct Case {
        const char* what;
        std::vector<Change> changes;
        int32_t p;
        int32_t q;
        Lines log;
    };
    const Case cases[] = {
        {"nothing counted yet", {}, -1, -1, {}},
        {"two increments", {{L"p", true}, {L"p", true}}, 2, -1, {}},
        {"back to zero", {{L"p", true}, {L"p", false}}, 0, -1, {}},
        {"a decrement of an absent package",
         {{L"q", false}},
         -1,
         -1,
         {Error + L"ChangePkgUsage(q)=-1"}},
        {"packages count apart", {{L"p", true}, {L"q", true}, {L"q", true}}, 1, 2, {}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh package names per case: counters are never removed.
        const std::wstring p = L"p" + std::to_wstring(index);
        const std::wstring q = L"q" + std::to_wstring(index++);
        for (const Change& change : c.changes) {
            container->ChangePkgUsage((change.pkg == std::wstring(L"p") ? p : q).c_str(),
                                      change.increment);
        }
        EXPECT_EQ(container->GetPkgUsage(p.c_str()), c.p);
        EXPECT_EQ(container->GetPkgUsage(q.c_str()), c.q);
        Lines log = c.log;
        for (std::wstring& line : log) {
            line.replace(line.find(L"(q)"), 3, L"(" + q + L")");
        }
        EXPECT_EQ(container->TakeLog(), log);
    }
}

TEST_F(ModuleRegistryTest, PackageUsageFromManyThreadsAtOnce) {
    std::vector<std::unique_ptr<BoundedThread>> threads;
    for (int i = 0; i < 4; ++i) {
        threads.push_back(std::make_unique<BoundedThread>([&] {
            for (int n = 0; n < 500; ++n) {
                container->ChangePkgUsage(L"shared", true);
                IModule* none = container->GetModule(L"shared");
                EXPECT_EQ(none, nullptr);
            }
        }));
    }
    for (auto& thread : threads) {
        ASSERT_TRUE(thread->Finished());
    }
    EXPECT_EQ(container->GetPkgUsage(L"shared"), 2000);
}

TEST_F(ModuleRegistryTest, InitAndStartPassesStopAtTheFailingModule) {
    for (const wchar_t* name : {L"a", L"b", L"c"}) {
        Registered(name);
    }
    // An alias and a counter whose keys sort before the modules' keys are passed over.
    container->ChangePkgUsage(L"", true);
    ModuleRegistry& registry = container->registry;
    {
        ReadWriteGuard guard(&registry.Lock(), false, true, true);
        EXPECT_TRUE(registry.AddAlias(L"", L"", L"a"));
    }
    journal.Take();

    struct Case {
        const char* what;
        ModuleRegistry::WalkOp op;
        TestModule* failing;
        bool TestModule::*result;
        int32_t count;
        Lines calls;
        Lines log;
    };
    const Case cases[] = {
        {"init", ModuleRegistry::WalkOp::Init, nullptr, nullptr, 3,
         Lines{L"a.Init", L"b.Init", L"c.Init"}, Lines{}},
        {"init fails at the second", ModuleRegistry::WalkOp::Init, modules[1].Get(),
         &TestModule::initResult, -2, Lines{L"a.Init", L"b.Init"},
         Lines{Error + L"Fail to init module:b"}},
        {"start", ModuleRegistry::WalkOp::Start, nullptr, nullptr, 3,
         Lines{L"a.Start", L"b.Start", L"c.Start"}, Lines{}},
        {"start fails at the third", ModuleRegistry::WalkOp::Start, modules[2].Get(),
         &TestModule::startResult, -3, Lines{L"a.Start", L"b.Start", L"c.Start"},
         Lines{Error + L"Fail to start module:c"}},
        {"stop", ModuleRegistry::WalkOp::Stop, nullptr, nullptr, 0,
         Lines{L"a.Stop", L"b.Stop", L"c.Stop"}, Lines{}},
        {"an unknown operation", static_cast<ModuleRegistry::WalkOp>(9), nullptr, nullptr, 0,
         Lines{},
         Lines{FatalError + L"Not supported op in travel:9", FatalError + L"Not supported op in travel:9",
               FatalError + L"Not supported op in travel:9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.failing) {
            c.failing->*c.result = false;
        }
        {
            ReadWriteGuard guard(&registry.Lock(), true, true, true);
            EXPECT_EQ(registry.Walk(c.op), c.count);
        }
        if (c.failing) {
            c.failing->*c.result = true;
        }
        EXPECT_EQ(journal.Take(), c.calls);
        EXPECT_EQ(container->TakeLog(), c.log);
    }

    std::vector<IModule*> collected;
    {
        ReadWriteGuard guard(&registry.Lock(), true, true, true);
        EXPECT_EQ(registry.Walk(ModuleRegistry::WalkOp::Collect, &collected), 3);
    }
    EXPECT_EQ(collected, (std::vector<IModule*>{modules[0].Get(), modules[1].Get(), modules[2].Get()}));
}

// A module called under the read side (an init pass) that tries to register gets a refusal, not a
// deadlock and not an exception.
TEST_F(ModuleRegistryTest, RegisteringFromInsideAPassIsRefused) {
    TestModule* module = Registered(L"a");
    TestModule* late = Make(L"late");
    bool registered = true;
    module->onInit = [&](IModContainer* owner) {
        EXPECT_EQ(owner, static_cast<IModContainer*>(container));
        registered = owner->RegisterModule(L"late", late);
    };
    {
        ReadWriteGuard guard(&container->registry.Lock(), true, true, true);
        EXPECT_EQ(container->registry.Walk(ModuleRegistry::WalkOp::Init), 1);
    }
    EXPECT_FALSE(registered);
    EXPECT_EQ(late->refCount, 1);
    EXPECT_EQ(container->TakeLog(), Lines{Error + L"RegisterModule(late): Lock error"});
}

TEST_F(ModuleRegistryTest, AfterShutdownEveryOperationRefuses) {
    TestModule* module = Registered(L"a");
    container->ChangePkgUsage(L"p", true);
    void* cursor = nullptr;
    Registered(L"b");
    ASSERT_NE(container->NextModule(&cursor), nullptr);
    journal.Take();

    TakeRef(container);  // keeps the container to look at it after shutdown
    EXPECT_FALSE(container->Shutdown());
    EXPECT_EQ(journal.Take(), (Lines{L"a.Stop", L"b.Stop"}));
    EXPECT_EQ(module->refCount, 1) << "the registry's reference is dropped";

    EXPECT_EQ(container->NextModule(&cursor), nullptr) << "shutdown ends every enumeration";
    EXPECT_EQ(cursor, nullptr);
    EXPECT_FALSE(container->RegisterModule(L"c", module));
    EXPECT_FALSE(container->UnregisterModule(L"a"));
    EXPECT_EQ(container->GetModule(L"a"), nullptr);
    EXPECT_EQ(container->GetModuleFor(L"", L"a"), nullptr);
    EXPECT_EQ(container->NextModule(&cursor), nullptr);
    EXPECT_EQ(container->GetPkgUsage(L"p"), -2);
    container->ChangePkgUsage(L"p", true);
    EXPECT_FALSE(container->registry.ReplaceModule(L"a", module, nullptr));
    EXPECT_EQ(container->TakeLog(), Lines{Error + L"ChangePkgUsage(p), already destroyed"});
    EXPECT_FALSE(container->Shutdown()) << "a second shutdown";
    EXPECT_EQ(module->refCount, 1);
    EXPECT_TRUE(journal.Take().empty());

    EXPECT_TRUE(DropRef(container));
    container = nullptr;
}

// What the container's load, reload and shutdown build on.
TEST_F(ModuleRegistryTest, PrimitivesUnderTheContainersLock) {
    for (const wchar_t* name : {L"a", L"b", L"c"}) {
        Registered(name);
    }
    TestModule* fresh = Make(L"fresh");
    journal.Take();
    ModuleRegistry& registry = container->registry;
    void* cursor = nullptr;
    EXPECT_EQ(TestModule::LabelOf(container->NextModule(&cursor)), L"a");
    {
        ReadWriteGuard guard(&registry.Lock(), false, true, true);
        EXPECT_EQ(registry.GetState(), ModuleRegistry::StateNew);
        EXPECT_EQ(registry.Find(L"b"), modules[1].Get());
        EXPECT_EQ(registry.Find(L"absent"), nullptr);

        CountedRef<IModule> taken = registry.TakeOut(L"b");
        EXPECT_EQ(taken.Get(), modules[1].Get());
        EXPECT_EQ(taken->refCount, 2) << "the registry's reference, now the caller's";
        EXPECT_FALSE(registry.TakeOut(L"b"));
        registry.RemoveFromEnumerations(taken.Get());

        EXPECT_TRUE(registry.Insert(L"fresh", fresh));
        EXPECT_EQ(fresh->refCount, 2);
        EXPECT_FALSE(registry.Insert(L"fresh", fresh));
        EXPECT_EQ(fresh->refCount, 2);
        registry.AppendToEnumerations(fresh);
        registry.AppendToEnumerations(fresh);
        registry.SetState(ModuleRegistry::StateLoaded);
    }
    EXPECT_EQ(container->TakeLog(), Lines{Error + L"trying to register duplicate module:fresh"});
    EXPECT_EQ(container->registry.GetState(), ModuleRegistry::StateLoaded);
    EXPECT_EQ(modules[1]->refCount, 1);

    std::vector<std::wstring> rest;
    while (cursor) {
        rest.push_back(TestModule::LabelOf(container->NextModule(&cursor)));
    }
    EXPECT_EQ(rest, (Lines{L"c", L"fresh"})) << "b left, fresh came once";
    EXPECT_TRUE(journal.Take().empty()) << "the primitives notify nobody";
}

// Module libraries: a module made from module_fixture.dll hands its library record to the release
// queue when it is destroyed; the library is freed only when the queue is drained.
class ReleaseQueueTest : public ModuleRegistryTest {
protected:
    void TearDown() override {
        ModuleRegistryTest::TearDown();
        EXPECT_FALSE(FixtureLoaded()) << "the module library was not freed";
    }

    static bool FixtureLoaded() { return GetModuleHandleW(L"module_fixture.dll") != nullptr; }

    // A module of the fixture library with its record, as the container's loader makes it; count 1.
    IModule* LoadFixtureModule() {
        ModuleLibrary library(LoadLibraryW(BesideThisProgram(L"module_fixture.dll").c_str()));
        if (!library) {
            ADD_FAILURE() << "cannot load module_fixture.dll";
            return nullptr;
        }
        using Create = IModule* (*)();
        const auto create = reinterpret_cast<Create>(
            reinterpret_cast<void (*)()>(GetProcAddress(library.Get(), "CreateFixtureModule")));
        IModule* module = create ? create() : nullptr;
        if (module) {
            module->SetLoadedDll(LoadedModuleDll::Create(std::move(library), L"fixture", container));
        }
        return module;
    }
};

TEST_F(ReleaseQueueTest, ALibraryStaysLoadedUntilTheQueueIsDrained) {
    EXPECT_EQ(container->ReleasePending(), 0);

    IModule* module = LoadFixtureModule();
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(container->RegisterModule(L"fixture", module));
    EXPECT_FALSE(DropRef(module));
    EXPECT_EQ(static_cast<RefObject*>(container)->refCount, 2) << "the record holds the container";

    EXPECT_TRUE(container->UnregisterModule(L"fixture"));
    EXPECT_TRUE(FixtureLoaded()) << "freed while its module was being destroyed";
    EXPECT_EQ(static_cast<RefObject*>(container)->refCount, 1);

    EXPECT_EQ(container->ReleasePending(), 1);
    EXPECT_FALSE(FixtureLoaded());
    EXPECT_EQ(container->ReleasePending(), 0);
}

TEST_F(ReleaseQueueTest, AModuleHeldElsewhereQueuesItsLibraryWhenItsLastHolderLetsGo) {
    IModule* module = LoadFixtureModule();
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(container->RegisterModule(L"fixture", module));

    EXPECT_FALSE(container->UnregisterModule(L"fixture"));
    EXPECT_EQ(container->ReleasePending(), 0) << "nothing queued while the module lives";
    EXPECT_TRUE(FixtureLoaded());

    EXPECT_TRUE(DropRef(module));
    EXPECT_TRUE(FixtureLoaded());
    EXPECT_EQ(container->ReleasePending(), 1);
    EXPECT_FALSE(FixtureLoaded());
}

TEST_F(ReleaseQueueTest, ShutdownReleasesTheModulesAndDrainsTheQueue) {
    IModule* module = LoadFixtureModule();
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(container->RegisterModule(L"fixture", module));
    EXPECT_FALSE(DropRef(module));

    EXPECT_TRUE(container->Shutdown()) << "the record gave its container reference back";
    container = nullptr;
    EXPECT_FALSE(FixtureLoaded());
}

}  // namespace
