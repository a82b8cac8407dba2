// The suite's fixed names: the driver's service, the client's service and program, the help
// viewer. The test program holds the fixed-names lock, so no other test program uses them meanwhile.
#include "CKernelHelper.h"
#include "CServiceHelper.h"
#include "ProcessHelpers.h"

#include "StandIns.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

// Waits for the service manager to drop a deleted service (it goes once its process has ended).
bool GoneWithin(const std::wstring& name, DWORD ms) {
    const DWORD start = GetTickCount();
    while (ServiceExists(name)) {
        if (GetTickCount() - start > ms) {
            return false;
        }
        Sleep(50);
    }
    return true;
}

// How many active dependents the service manager reports for the service.
DWORD ActiveDependents(const std::wstring& name) {
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    ServiceHandle service(
        manager ? OpenServiceW(manager.Get(), name.c_str(), SERVICE_ENUMERATE_DEPENDENTS) : nullptr);
    DWORD needed = 0;
    DWORD count = 0;
    if (!service ||
        EnumDependentServicesW(service.Get(), SERVICE_ACTIVE, nullptr, 0, &needed, &count)) {
        return 0;
    }
    return GetLastError() == ERROR_MORE_DATA ? 1 : 0;
}

bool ProcessRuns(const std::string& name) {
    DWORD id = 0;
    return FindProcessByName(name, &id);
}

TEST(KernelHelperTest, StopsTheDependentThenTheDriverServiceAndDeletesIt) {
    const CKernelHelper probe;
    const std::wstring driver = WideFromAnsi(probe.DriverName());
    TempFolder folder;
    TestService driverService(driver, CopyStandIn(folder.Path(), L"driver.exe"), L"/service");
    TestService dependent(L"VostelDependent", CopyStandIn(folder.Path(), L"dependent.exe"),
                          L"/service", driver);
    const bool dependentsSeen = ActiveDependents(driver) > 0;

    CKernelHelper kernel;
    EXPECT_EQ(kernel.StopAndDeleteService(), 1);
    EXPECT_EQ(kernel.LastResult(), 1);
    EXPECT_TRUE(GoneWithin(driver, TestWaitMs));

    // Nothing left: fails without harm.
    EXPECT_EQ(kernel.StopAndDeleteService(), 0);
    EXPECT_EQ(kernel.LastResult(), 0);

    if (!dependentsSeen) {
        GTEST_SKIP() << "the service manager reports no active dependents (Wine's "
                        "EnumDependentServices is a stub), so the dependent's stop cannot be seen";
    }
    EXPECT_EQ(ServiceState(L"VostelDependent"), static_cast<DWORD>(SERVICE_STOPPED));
}

TEST(KernelHelperTest, MissingServicesAndNamesFailHarmlessly) {
    EXPECT_EQ(CKernelHelper::StopDependentServices(""), 0);
    EXPECT_EQ(CKernelHelper::StopDependentServices("NoSuchServiceHere"), 0);
    EXPECT_EQ(CKernelHelper::DoDeleteService(""), 0);
    EXPECT_EQ(CKernelHelper::DoDeleteService("NoSuchServiceHere"), 0);
    DWORD state = 0;
    EXPECT_EQ(CKernelHelper::QueryServiceCurrentStatus(nullptr, &state), 0);

    CServiceHelper services;
    EXPECT_EQ(services.StopService("NoSuchServiceHere"), -1);
    EXPECT_EQ(services.RemoveService("NoSuchServiceHere"), -1);
    EXPECT_EQ(services.KillClientProcess(), 0);
    EXPECT_EQ(services.RemoveClientService(), -1);
}

TEST(ServiceHelperTest, RemoveClientServiceEndsOnlyTheClientsOwnProgram) {
    TempFolder folder;
    TestService client(L"WendraSvr", CopyStandIn(folder.Path(), L"WendraSvr.exe"), L"/service");
    ChildProcess other(CopyStandIn(folder.Path(), L"myWendraSvr.exe"), L"");
    ASSERT_TRUE(ProcessRuns("WendraSvr.exe"));

    CServiceHelper services;
    EXPECT_EQ(services.RemoveClientService(), 0);
    EXPECT_TRUE(GoneWithin(L"WendraSvr", TestWaitMs));
    for (int i = 0; i < 100 && ProcessRuns("WendraSvr.exe"); ++i) {
        Sleep(50);
    }
    EXPECT_FALSE(ProcessRuns("WendraSvr.exe"));
    EXPECT_TRUE(other.Running());
}

TEST(ServiceHelperTest, KillClientProcessEndsAProgramOfThatNameInAnyLetterCase) {
    TempFolder folder;
    ChildProcess client(CopyStandIn(folder.Path(), L"wendrasvr.EXE"), L"");
    ChildProcess other(CopyStandIn(folder.Path(), L"myWendraSvr.exe"), L"");
    CServiceHelper services;
    EXPECT_EQ(services.KillClientProcess(), 1);
    EXPECT_TRUE(client.Ended());
    EXPECT_TRUE(other.Running());
    EXPECT_EQ(services.KillClientProcess(), 0);
}

TEST(ServiceHelperTest, AServiceThatNeverStopsIsGivenUpOn) {
    TempFolder folder;
    TestService stuck(L"WendraSvr", CopyStandIn(folder.Path(), L"WendraSvr.exe"),
                      L"/service-stuck");
    CServiceHelper services;
    const DWORD start = GetTickCount();
    EXPECT_EQ(services.StopService("WendraSvr"), -1);
    EXPECT_EQ(CKernelHelper::StopDependentServices("WendraSvr"), 0);
    // The bound: no progress for longer than the wait hint (1 s), a few pauses of 1 s at most.
    EXPECT_LT(GetTickCount() - start, TestWaitMs);
    EXPECT_EQ(ServiceState(L"WendraSvr"), static_cast<DWORD>(SERVICE_STOP_PENDING));
}

TEST(HelpViewerTest, EndsOnlyTheViewersShowingTheFile) {
    TempFolder folder;
    const std::wstring viewer = CopyStandIn(folder.Path(), L"hh.exe");
    const std::wstring helpFile = folder / L"Help.chm";
    // Each runs its own code before the look at command lines (see ChildProcess).
    ChildProcess showing(viewer, L"\"" + helpFile + L"\"", true);
    ChildProcess showingOther(viewer, L"\"" + (folder / L"Other.chm") + L"\"", true);
    ChildProcess otherProgram(CopyStandIn(folder.Path(), L"myhh.exe"), L"\"" + helpFile + L"\"", true);

    std::string lowered = Ansi(helpFile);
    for (char& c : lowered) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    EXPECT_FALSE(CloseHelpViewer(""));
    EXPECT_TRUE(showingOther.Running());
    EXPECT_TRUE(CloseHelpViewer(lowered));
    EXPECT_TRUE(showing.Ended());
    EXPECT_TRUE(showingOther.Running());
    EXPECT_TRUE(otherProgram.Running());
    EXPECT_FALSE(CloseHelpViewer(lowered));
}

}  // namespace
