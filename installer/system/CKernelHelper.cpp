#include "CKernelHelper.h"

#include "FileHelpers.h"
#include "ServiceHandle.h"

#include <vector>

namespace {

DWORD PauseFor(DWORD waitHint) {
    const DWORD pause = waitHint / 10;
    return pause < 1000 ? 1000 : pause > 10000 ? 10000 : pause;
}

bool QueryStatus(SC_HANDLE service, SERVICE_STATUS_PROCESS* status) {
    DWORD needed = 0;
    return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(status),
                                sizeof *status, &needed) != 0;
}

// Sends the stop control and waits for the service to be seen stopped.
bool StopAndSeeStopped(SC_HANDLE service) {
    SERVICE_STATUS status = {};
    if (!ControlService(service, SERVICE_CONTROL_STOP, &status)) {
        return false;
    }
    DWORD state = 0;
    return CKernelHelper::QueryServiceCurrentStatus(service, &state) && state == SERVICE_STOPPED;
}

// The service manager (full access) and the named service; false when either cannot be opened or
// the name is empty.
bool OpenNamedService(const std::string& name, DWORD access, ServiceHandle* manager,
                      ServiceHandle* service) {
    if (name.empty()) {
        return false;
    }
    manager->Reset(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (*manager) {
        service->Reset(OpenServiceA(manager->Get(), name.c_str(), access));
    }
    return static_cast<bool>(*service);
}

}  // namespace

bool IsSixtyFourBitSystem() {
#ifdef _WIN64
    return true;
#else
    using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, BOOL*);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    auto isWow64Process = kernel ? reinterpret_cast<IsWow64ProcessFunction>(
                                       reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")))
                                 : nullptr;
    BOOL wow64 = FALSE;
    return isWow64Process && isWow64Process(GetCurrentProcess(), &wow64) && wow64;
#endif
}

CKernelHelper::CKernelHelper() {
    driverName_ = IsSixtyFourBitSystem() ? "VostelX64" : "VostelX86";
    driverPath_ = GetExeDir() + "\\" + driverName_ + ".sys";
    devicePath_ = "\\\\.\\" + driverName_ + "SymbolicDevice";
}

int CKernelHelper::StopAndDeleteService() {
    if (driverName_.empty()) {
        return lastResult_;
    }
    StopDependentServices(driverName_);
    lastResult_ = DoDeleteService(driverName_);
    return lastResult_;
}

int CKernelHelper::StopDependentServices(const std::string& serviceName) {
    ServiceHandle manager;
    ServiceHandle service;
    if (!OpenNamedService(serviceName,
                          SERVICE_STOP | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS,
                          &manager, &service)) {
        return 0;
    }
    DWORD state = 0;
    if (!QueryServiceCurrentStatus(service.Get(), &state)) {
        return 0;
    }
    if (state == SERVICE_STOPPED) {
        return 1;
    }
    DWORD needed = 0;
    DWORD count = 0;
    if (!EnumDependentServicesA(service.Get(), SERVICE_ACTIVE, nullptr, 0, &needed, &count)) {
        if (GetLastError() != ERROR_MORE_DATA) {
            return 0;
        }
        std::vector<BYTE> buffer(needed, 0);
        auto* dependents = reinterpret_cast<ENUM_SERVICE_STATUSA*>(buffer.data());
        if (!EnumDependentServicesA(service.Get(), SERVICE_ACTIVE, dependents, needed, &needed,
                                    &count)) {
            return 0;
        }
        for (DWORD i = 0; i < count; ++i) {
            ServiceHandle dependent(OpenServiceA(manager.Get(), dependents[i].lpServiceName,
                                                 SERVICE_STOP | SERVICE_QUERY_STATUS));
            if (!dependent || !StopAndSeeStopped(dependent.Get())) {
                return 0;
            }
        }
    }
    return StopAndSeeStopped(service.Get()) ? 1 : 0;
}

int CKernelHelper::QueryServiceCurrentStatus(SC_HANDLE service, DWORD* state) {
    if (!service) {
        return 0;
    }
    SERVICE_STATUS_PROCESS status = {};
    if (!QueryStatus(service, &status)) {
        return 0;
    }
    DWORD since = GetTickCount();
    DWORD checkPoint = status.dwCheckPoint;
    for (;;) {
        if (status.dwCurrentState != SERVICE_START_PENDING &&
            status.dwCurrentState != SERVICE_STOP_PENDING) {
            *state = status.dwCurrentState;
            return 1;
        }
        Sleep(PauseFor(status.dwWaitHint));
        if (!QueryStatus(service, &status)) {
            return 0;
        }
        if (status.dwCheckPoint > checkPoint) {
            since = GetTickCount();
            checkPoint = status.dwCheckPoint;
            continue;
        }
        if (GetTickCount() - since > status.dwWaitHint) {
            if (status.dwCurrentState == SERVICE_STOP_PENDING) {
                return 0;
            }
            *state = status.dwCurrentState;
            return 1;
        }
    }
}

int CKernelHelper::DoDeleteService(const std::string& serviceName) {
    ServiceHandle manager;
    ServiceHandle service;
    if (!OpenNamedService(serviceName, DELETE, &manager, &service)) {
        return 0;
    }
    return DeleteService(service.Get()) ? 1 : 0;
}
