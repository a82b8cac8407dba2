// The container when memory runs out: every allocation of a load is made to fail in turn. A load
// either succeeds or reports a failure, and Shutdown then always releases every module, the
// container itself and the module library.
#include "ModContainer.h"

#include "AllocationBudget.h"
#include "ProgramFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

std::wstring FixturePath() {
    return BesideThisProgram(L"module_fixture.dll");
}

TEST(ContainerMemoryTest, ALoadFailsCleanlyAtEveryAllocation) {
    const wchar_t* const config =
        L"<container log='false' msg='MsgBusFactory'>"
        L"<module name='a' dll='module_fixture' function='CreateRecordingModule'/>"
        L"<module name='b' dll='module_fixture' function='CreateRecordingModule'/>"
        L"</container>";
    const int32_t loaded = 4;  // a, b, the log module and the bus factory
    int failures = 0;
    for (long budget = 0; budget < 2000; ++budget) {
        SCOPED_TRACE(testing::Message() << "allocations allowed: " << budget);
        ModContainer* container = ModContainer::Create();
        ASSERT_NE(container, nullptr);
        SetAllocationBudget(budget);
        const int32_t result = container->LoadConfigText(config);
        SetAllocationBudget(-1);
        EXPECT_TRUE(result == loaded || result < 0) << result;
        EXPECT_TRUE(container->Shutdown()) << "a reference was left behind";
        EXPECT_EQ(GetModuleHandleW(FixturePath().c_str()), nullptr) << "a library was left loaded";
        if (result == loaded) {
            break;
        }
        ++failures;
    }
    EXPECT_GE(failures, 10);
}

TEST(ContainerMemoryTest, CreationFailsCleanly) {
    int failures = 0;
    for (long budget = 0; budget < 100; ++budget) {
        SetAllocationBudget(budget);
        ModContainer* container = ModContainer::Create();
        SetAllocationBudget(-1);
        if (container) {
            EXPECT_TRUE(container->Shutdown());
            break;
        }
        ++failures;
    }
    EXPECT_GE(failures, 1);
}

}  // namespace
