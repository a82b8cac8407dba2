// The view module: its language answer and fixed slots, and its life in a real container made by
// Tessel.dll (copied beside this program).
#include "CViewPkgMgr.h"

#include "CountedRef.h"
#include "IModContainer.h"
#include "ModuleLibrary.h"
#include "ProgramFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

using CreateModContainerFunction = IModContainer* (*)();

// GoogleTest compares two wide pointers by address, so the tests wrap them here to compare
// contents. A null answer becomes "(null)" and fails as a readable mismatch, where building a
// wstring from null would be undefined.
std::wstring Text(const wchar_t* text) {
    return text ? text : L"(null)";
}

TEST(ViewPkgMgr, GetLanguageCachesTheFirstCodeItSees) {
    std::string code;
    // The view sees changes made to code after its construction, so the string has to outlive it.
    // Declaring code first gives that order.
    CountedRef<CViewPkgMgr> view(new CViewPkgMgr(code));

    const wchar_t* empty = view->GetLanguage();
    ASSERT_NE(empty, nullptr);
    // An empty code yields an empty text, not null, and leaves the cache open, which is why the
    // next call can still pick up 2052_936.
    EXPECT_EQ(Text(empty), L"") << "no code yet: nothing is cached";

    code = "2052_936";
    const wchar_t* first = view->GetLanguage();
    EXPECT_EQ(Text(first), L"2052_936");

    code = "1033_1252";
    // Compares the addresses, not the contents: a pointer handed out earlier stays the one in use
    // after the code has changed.
    EXPECT_EQ(view->GetLanguage(), first) << "the same cached text";
    EXPECT_EQ(Text(view->GetLanguage()), L"2052_936") << "a later change is not seen";
}

TEST(ViewPkgMgr, TheOtherViewSlotsAnswerFixedValues) {
    std::string code;
    CountedRef<CViewPkgMgr> view(new CViewPkgMgr(code));
    IViewPkgMgr* slots = view.Get();
    EXPECT_EQ(slots->ViewReserved14(), 0);
    EXPECT_EQ(slots->ViewReserved15(1, 2), 0);
    EXPECT_EQ(slots->ViewReserved16(3, 4), 0);
    EXPECT_FALSE(slots->ViewReserved17(5, 6));
    EXPECT_EQ(slots->ViewReserved18(), 0);
    EXPECT_EQ(slots->ViewReserved20(), 0);
    EXPECT_FALSE(slots->ViewReserved21(1, 2, 3, 4));
    slots->ViewReserved22(1, 2, 3, 4, 5);
    EXPECT_FALSE(slots->ViewReserved23());

    // They left the language alone: it is still read from the code.
    code = "1033_1252";
    EXPECT_EQ(Text(slots->GetLanguage()), L"1033_1252");
    EXPECT_EQ(view->refCount, 1);
    EXPECT_EQ(Text(slots->GetInterfaceId()), ViewPkgMgrInterfaceId);
}

class ViewPkgMgrInContainer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tessel_) << "cannot load Tessel.dll";
        const auto create = reinterpret_cast<CreateModContainerFunction>(
            reinterpret_cast<void (*)()>(GetProcAddress(tessel_.Get(), "CreateModContainer")));
        ASSERT_NE(create, nullptr);
        container = create();
        ASSERT_NE(container, nullptr);
    }

    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, and after a test that shut the
        // container down itself and cleared the pointer.
        if (container) {
            EXPECT_TRUE(container->Shutdown());
        }
    }

    std::string code = "2052_936";
    IModContainer* container = nullptr;

private:
    // Stays loaded until the fixture is destroyed, which is after TearDown, so the container's
    // code is still there for its Shutdown.
    ModuleLibrary tessel_{LoadLibraryW(BesideThisProgram(L"Tessel.dll").c_str())};
};

// Registered as the program does it: the container becomes the only holder, never configures or
// initialises the module, and destroys it at shutdown.
TEST_F(ViewPkgMgrInContainer, TheContainerHoldsItUntilShutdown) {
    CViewPkgMgr* view = new CViewPkgMgr(code);
    ASSERT_TRUE(container->RegisterModule(L"ViewPkgMgr", view));
    // One reference from creation and one from the registry. The test's own makes three, the
    // dropped creation reference leaves two, and shutdown leaves one. The lookup in between
    // cancels out once found is reset.
    EXPECT_EQ(view->refCount, 2);
    // An extra reference of the test shows when the container lets go.
    TakeRef(view);
    EXPECT_FALSE(DropRef(view)) << "the program drops its creation reference";

    CountedRef<IModule> found(container->GetModule(L"ViewPkgMgr"));
    ASSERT_EQ(found.Get(), static_cast<IModule*>(view));
    EXPECT_EQ(found->GetName(), nullptr);
    EXPECT_EQ(found->GetContainer(), nullptr);
    EXPECT_EQ(Text(static_cast<IViewPkgMgr*>(found.Get())->GetLanguage()), L"2052_936");
    found.Reset();

    EXPECT_TRUE(container->Shutdown());
    // Cleared so that TearDown does not shut the same container down twice.
    container = nullptr;
    EXPECT_EQ(view->refCount, 1) << "shutdown dropped the registry's reference";
    EXPECT_TRUE(DropRef(view));
}

TEST_F(ViewPkgMgrInContainer, ARefusedRegistrationLeavesTheCreatorTheOnlyHolder) {
    CountedRef<CViewPkgMgr> first(new CViewPkgMgr(code));
    ASSERT_TRUE(container->RegisterModule(L"ViewPkgMgr", first.Get()));
    CViewPkgMgr* second = new CViewPkgMgr(code);
    // The name is already taken by first. The count stays at one, so the refused call kept no
    // reference and a single DropRef destroys the module.
    EXPECT_FALSE(container->RegisterModule(L"ViewPkgMgr", second));
    EXPECT_EQ(second->refCount, 1);
    EXPECT_TRUE(DropRef(second)) << "the creator's release destroys it at once";
}

}  // namespace
