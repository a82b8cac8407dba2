/*
 * Checks, with a real library and a counting container, when a module's library is unloaded and
 * who holds which reference until then. A record takes over the library handle and one container
 * reference; Detach queues the record and gives the container back, and the library goes with the
 * record's last reference. Each test drops references in a chosen order, and TearDown then
 * requires that neither container nor library is left.
 */
#include "LoadedModuleDll.h"

#include "ProgramFolder.h"
#include "TestDoubles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

const wchar_t FixtureName[] = L"module_fixture.dll";

using CreateModule = IModule* (*)();

class LoadedModuleDllTest : public ::testing::Test {
protected:
    // The flag lies in the fixture, outside the container, so it can still be read once the
    // container is gone.
    void SetUp() override { container->destroyed = &containerDestroyed; }
    // A test may already have destroyed the container, and then its pointer must not be touched.
    // Otherwise the fixture's reference must be the last one.
    void TearDown() override {
        if (!containerDestroyed) {
            EXPECT_TRUE(DropRef(container)) << "a reference to the container was not given back";
        }
        EXPECT_FALSE(FixtureLoaded()) << "the module library was not freed";
    }

    // The fixture library sits next to the test program.
    static ModuleLibrary LoadFixture() {
        const std::wstring folder = ProgramFolder();
        ModuleLibrary library(LoadLibraryW((folder + FixtureName).c_str()));
        EXPECT_TRUE(library) << "cannot load " << testing::PrintToString(folder + FixtureName);
        return library;
    }

    static bool FixtureLoaded() { return GetModuleHandleW(FixtureName) != nullptr; }

    // Returns null when the export is missing. The step through void (*)() avoids the compiler's
    // warning about casts between unlike function types.
    static CreateModule CreationFunction(HMODULE library) {
        return reinterpret_cast<CreateModule>(
            reinterpret_cast<void (*)()>(GetProcAddress(library, "CreateFixtureModule")));
    }

    bool containerDestroyed = false;
    CountedContainer* container = new CountedContainer();
};

TEST_F(LoadedModuleDllTest, DetachQueuesTheRecordOnceAndDropsTheContainer) {
    LoadedModuleDll* record = LoadedModuleDll::Create(LoadFixture(), L"fixture", container);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->refCount, 1);
    EXPECT_STREQ(record->ModuleName(), L"fixture");
    // One reference belongs to the fixture and one to the record.
    EXPECT_EQ(container->refCount, 2);

    record->Detach();
    // The second call must neither queue the record again nor take the container's count from 1 to
    // 0.
    record->Detach();
    EXPECT_EQ(container->releaseQueue, std::vector<ILoadedModuleDll*>{record});
    EXPECT_EQ(container->refCount, 1);
    EXPECT_EQ(record->refCount, 1) << "the module's reference passed to the queue";
    EXPECT_TRUE(FixtureLoaded());

    EXPECT_TRUE(DropRef(record));  // the queue drains
    EXPECT_FALSE(FixtureLoaded());
}

TEST_F(LoadedModuleDllTest, ALibraryStaysLoadedUntilTheQueueDrains) {
    ModuleLibrary library = LoadFixture();
    // Looked up before the handle moves into the record, which leaves the local library empty.
    CreateModule create = CreationFunction(library.Get());
    ASSERT_NE(create, nullptr);
    IModule* module = create();
    ASSERT_NE(module, nullptr);
    module->SetLoadedDll(LoadedModuleDll::Create(std::move(library), L"fixture", container));

    EXPECT_TRUE(DropRef(module));
    ASSERT_EQ(container->releaseQueue.size(), 1u);
    EXPECT_TRUE(FixtureLoaded()) << "freed while its module was being destroyed";

    EXPECT_TRUE(DropRef(container->releaseQueue.front()));
    // The pointer in the queue dangles after the drop above.
    container->releaseQueue.clear();
    EXPECT_FALSE(FixtureLoaded());
}

// The record's reference can be the container's last: then Detach destroys the container, after
// the record is queued.
TEST_F(LoadedModuleDllTest, DetachCanDestroyTheContainer) {
    LoadedModuleDll* record = LoadedModuleDll::Create(LoadFixture(), L"fixture", container);
    ASSERT_NE(record, nullptr);
    // The count goes from 2 to 1, so this is not the last reference.
    EXPECT_FALSE(DropRef(container));
    record->Detach();
    EXPECT_TRUE(containerDestroyed);
    EXPECT_TRUE(DropRef(record));
}

TEST_F(LoadedModuleDllTest, ARecordNeverDetachedGivesBackItsLibraryAndContainer) {
    LoadedModuleDll* record = LoadedModuleDll::Create(LoadFixture(), L"fixture", container);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(DropRef(record));
    EXPECT_EQ(container->refCount, 1);
}

// The -1 of a refused destruction is thrown and caught in the library that made the module: the
// caller's slot 0 call returns normally and the module stays usable.
TEST_F(LoadedModuleDllTest, DirectDeletionIsRefusedInsideTheModuleLibrary) {
    ModuleLibrary library = LoadFixture();
    CreateModule create = CreationFunction(library.Get());
    ASSERT_NE(create, nullptr);
    IModule* module = create();
    ASSERT_NE(module, nullptr);

    EXPECT_NO_THROW(module->Destroy(DestroyFreesMemory));
    EXPECT_EQ(module->refCount, 1);
    EXPECT_TRUE(module->Start());
    // Must come before the local library handle goes out of scope, because the module's code lives
    // in that library.
    EXPECT_TRUE(DropRef(module));
}

}  // namespace
