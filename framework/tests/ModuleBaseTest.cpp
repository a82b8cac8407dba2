/*
 * Takes a module through its life against doubles: configured from an element's attributes, given
 * a container, asked for other modules, and released. Each test starts with a fresh module that
 * holds one reference, and the teardown checks that it was destroyed once and that no string
 * result is left over. Reference counts are compared as exact numbers, because they show who owns
 * what after a call.
 */
#include "ModuleBase.h"

#include "CountedRef.h"
#include "TestDoubles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Counts its destructions in an integer of the test's, which must outlive the module. The using
// declaration lets the tests call GetLogModule.
class TestModule final : public ModuleBase<> {
public:
    explicit TestModule(int* destructions) : destructions_(destructions) {}
    ~TestModule() override { ++*destructions_; }

    using ModuleBase::GetLogModule;

private:
    int* destructions_;
};

// Only counts the call and releases nothing, so a changed reference count would come from the
// module itself.
class DetachCounter : public LoadedModuleDllStub {
public:
    int detaches = 0;
    void Detach() override { ++detaches; }
};

class ModuleBaseTest : public ::testing::Test {
protected:
    // Releases the module while the element and the container still exist; as later members they
    // would otherwise be destroyed before it. A test may have released the module already: the
    // count is still one then.
    void TearDown() override {
        module.Reset();
        EXPECT_EQ(destructions, 1);
        EXPECT_EQ(TextString::live, 0) << "a string result was not deleted";
    }

    // Keeps a null pointer apart from an empty string, and never builds a wstring from null.
    std::wstring Text(const wchar_t* text) { return text ? text : L"(null)"; }

    // Declared before the module, whose constructor takes its address and whose destructor writes
    // to it.
    int destructions = 0;
    CountedRef<TestModule> module{new TestModule(&destructions)};
    ElementDouble element;
    RecordingContainer container;
};

TEST_F(ModuleBaseTest, ANewModuleHoldsNothingAndDoesNothing) {
    EXPECT_EQ(module->refCount, 1);
    EXPECT_EQ(module->GetContainer(), nullptr);
    EXPECT_EQ(module->GetName(), nullptr);
    EXPECT_EQ(module->GetPkg(), nullptr);
    EXPECT_EQ(module->GetInterfaceId(), nullptr);
    EXPECT_EQ(module->GetLogModule(), nullptr);
    EXPECT_EQ(module->Reserved(7), 0);
    EXPECT_TRUE(module->Start());
    module->Stop();
    // Being told of a module, even of itself, takes no reference: the count below is still 1.
    module->OnModuleAdded(module.Get());
    module->OnModuleRemoved(nullptr);
    EXPECT_EQ(module->refCount, 1);
}

TEST_F(ModuleBaseTest, ConfigCopiesNameAndPackage) {
    struct Case {
        const char* what;
        std::map<std::wstring, std::wstring> attributes;
        bool result;
        const wchar_t* name;
        const wchar_t* pkg;
    };
    // The name is required, the package is not, and an empty package reads back as null. Without a
    // usable name the package is not stored either.
    const Case cases[] = {
        {"name only", {{L"name", L"deploy.IPkgFactory"}}, true, L"deploy.IPkgFactory", nullptr},
        {"empty package", {{L"name", L"m"}, {L"pkg", L""}}, true, L"m", nullptr},
        {"name and package", {{L"name", L"m"}, {L"pkg", L"client"}}, true, L"m", L"client"},
        {"empty name", {{L"name", L""}, {L"pkg", L"client"}}, false, nullptr, nullptr},
        {"no name", {{L"pkg", L"client"}}, false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int destroyed = 0;
        CountedRef<TestModule> fresh(new TestModule(&destroyed));
        element.attributes = c.attributes;
        EXPECT_EQ(fresh->Config(&element), c.result);
        EXPECT_EQ(Text(fresh->GetName()), Text(c.name));
        EXPECT_EQ(Text(fresh->GetPkg()), Text(c.pkg));
        // Checked while the module is still alive, so Config itself must have deleted the strings
        // it was given, on failure too.
        EXPECT_EQ(TextString::live, 0);
    }
}

TEST_F(ModuleBaseTest, ConfigKeepsItsOwnCopies) {
    element.attributes = {{L"name", L"m"}, {L"pkg", L"client"}};
    ASSERT_TRUE(module->Config(&element));
    element.attributes.clear();
    EXPECT_STREQ(module->GetName(), L"m");
    EXPECT_STREQ(module->GetPkg(), L"client");
}

// A failing Config leaves what an earlier one stored; a later successful one replaces it.
TEST_F(ModuleBaseTest, ConfigStoresOnlyOnSuccess) {
    element.attributes = {{L"name", L"first"}, {L"pkg", L"client"}};
    ASSERT_TRUE(module->Config(&element));

    EXPECT_FALSE(module->Config(nullptr));
    element.attributes = {{L"name", L""}};
    EXPECT_FALSE(module->Config(&element));
    element.attributes = {{L"name", L"second"}};
    // The name is a valid one here, so only the failed allocation can make Config return false.
    element.outOfMemory = true;
    EXPECT_FALSE(module->Config(&element));
    EXPECT_STREQ(module->GetName(), L"first");
    EXPECT_STREQ(module->GetPkg(), L"client");

    element.outOfMemory = false;
    EXPECT_TRUE(module->Config(&element));
    EXPECT_STREQ(module->GetName(), L"second");
    // The second element has no package, so the earlier "client" must go rather than stay beside
    // the new name.
    EXPECT_EQ(module->GetPkg(), nullptr);
}

TEST_F(ModuleBaseTest, InitStoresTheFirstContainerAndFetchesTheLogModuleOnce) {
    ModuleStub logModule;
    container.answer = &logModule;
    EXPECT_TRUE(module->Init(&container));
    // Init with the same container succeeds again but does not ask for the log module a second
    // time, hence the single entry below.
    EXPECT_TRUE(module->Init(&container));
    EXPECT_EQ(module->GetContainer(), &container);
    EXPECT_EQ(container.modulesAsked, std::vector<std::wstring>{L"LogModule"});
    EXPECT_EQ(module->GetLogModule(), &logModule);
    // One reference is the stub's own, the other the module's.
    EXPECT_EQ(logModule.refCount, 2);

    RecordingContainer other;
    // A different container is refused before it is asked for anything.
    EXPECT_FALSE(module->Init(&other));
    EXPECT_EQ(module->GetContainer(), &container);
    EXPECT_TRUE(other.modulesAsked.empty());

    // The module has to go before logModule, a local, does; left to TearDown it would release an
    // object that no longer exists.
    module.Reset();
    EXPECT_EQ(logModule.refCount, 1) << "destruction drops the log module";
}

// A container that has no log module to give does not make Init fail.
TEST_F(ModuleBaseTest, InitWithoutALogModule) {
    EXPECT_TRUE(module->Init(&container));
    EXPECT_EQ(module->GetLogModule(), nullptr);
}

TEST_F(ModuleBaseTest, QueryModuleAsksTheContainerOnBehalfOfTheModule) {
    element.attributes = {{L"name", L"asker"}};
    ASSERT_TRUE(module->Config(&element));
    EXPECT_EQ(module->QueryModule(L"LogModule"), nullptr) << "before Init";

    ASSERT_TRUE(module->Init(&container));
    ModuleStub wanted;
    // Set only after Init, which would otherwise take this stub as the log module and raise its
    // count by one more.
    container.answer = &wanted;
    {
        CountedRef<IModule> found(module->QueryModule(L"deploy.IPkgFactory"));
        EXPECT_EQ(found.Get(), &wanted);
        EXPECT_EQ(wanted.refCount, 2) << "counted for the caller";
    }
    EXPECT_EQ(module->QueryModule(nullptr), nullptr);
    // One entry, under the name from Config: the question before Init and the one with a null name
    // never reach the container.
    const std::vector<std::pair<std::wstring, std::wstring>> expected{
        {L"asker", L"deploy.IPkgFactory"}};
    EXPECT_EQ(container.modulesAskedFor, expected);
}

// Without Config there is no name, and the container gets an empty owner rather than a null one.
TEST_F(ModuleBaseTest, QueryModuleOfAnUnconfiguredModuleAsksWithAnEmptyOwner) {
    ASSERT_TRUE(module->Init(&container));
    EXPECT_EQ(module->QueryModule(L"x"), nullptr);
    const std::vector<std::pair<std::wstring, std::wstring>> expected{{L"", L"x"}};
    EXPECT_EQ(container.modulesAskedFor, expected);
}

TEST_F(ModuleBaseTest, DestructionDetachesTheLibraryRecordOnce) {
    DetachCounter record;
    module->SetLoadedDll(&record);
    EXPECT_EQ(record.refCount, 1) << "the module takes over the caller's reference";
    module.Reset();
    EXPECT_EQ(record.detaches, 1);
    // The module leaves the release to Detach, which here only counts, so the reference is still
    // there.
    EXPECT_EQ(record.refCount, 1);
}

// Deleting a module through slot 0 while it is still referenced is a programming error: the check
// throws -1 inside the module's own code, slot 0 catches it and leaves the module whole.
TEST_F(ModuleBaseTest, DirectDeletionWithReferencesIsRefused) {
    element.attributes = {{L"name", L"m"}};
    ASSERT_TRUE(module->Config(&element));
    try {
        // Called directly because Destroy swallows the exception, which a test could not see
        // through it.
        CheckNoReferencesLeft(*module.Get());
        ADD_FAILURE() << "no exception";
    } catch (int code) {
        EXPECT_EQ(code, -1);
    }
    EXPECT_NO_THROW(module->Destroy(DestroyFreesMemory));
    // The refused deletion leaves the count alone, so the release in TearDown is still the one
    // destruction it expects.
    EXPECT_EQ(destructions, 0);
    EXPECT_EQ(module->refCount, 1);
    EXPECT_STREQ(module->GetName(), L"m");
}

}  // namespace
