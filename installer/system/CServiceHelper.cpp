#include "CServiceHelper.h"

#include "ProcessHelpers.h"
#include "ServiceHandle.h"
#include "UniqueHandle.h"

#include <windows.h>

namespace {

const char ClientServiceName[] = "WendraSvr";
const char ClientProgramName[] = "WendraSvr.exe";

}  // namespace

int CServiceHelper::RemoveClientService() {
    StopService(ClientServiceName);
    KillClientProcess();
    return RemoveService(ClientServiceName);
}

int CServiceHelper::StopService(const std::string& name) {
    ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, GENERIC_READ));
    if (!manager) {
        return -1;
    }
    ServiceHandle service(OpenServiceA(manager.Get(), name.c_str(),
                                       SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS));
    if (!service) {
        return -1;
    }
    SERVICE_STATUS status = {};
    if (!QueryServiceStatus(service.Get(), &status)) {
        return -1;
    }
    if (status.dwCurrentState == SERVICE_STOPPED || status.dwCurrentState == SERVICE_PAUSED) {
        return 0;
    }
    if (!ControlService(service.Get(), SERVICE_CONTROL_STOP, &status)) {
        return -1;
    }
    // A service that never stops must not hold the installer: give up when the check point has
    // not grown for longer than the wait hint (at least a second, as a zero hint says nothing).
    DWORD since = GetTickCount();
    DWORD checkPoint = status.dwCheckPoint;
    while (status.dwCurrentState != SERVICE_STOPPED) {
        if (status.dwCurrentState != SERVICE_STOP_PENDING) {
            return -1;
        }
        const DWORD hint = status.dwWaitHint;
        Sleep(hint < 100 ? 100 : hint > 10000 ? 10000 : hint);
        if (!QueryServiceStatus(service.Get(), &status)) {
            return -1;
        }
        if (status.dwCheckPoint > checkPoint) {
            since = GetTickCount();
            checkPoint = status.dwCheckPoint;
        } else if (status.dwCurrentState == SERVICE_STOP_PENDING &&
                   GetTickCount() - since > (hint < 1000 ? 1000 : hint)) {
            return -1;
        }
    }
    return 0;
}

int CServiceHelper::RemoveService(const std::string& name) {
    bool deleted = false;
    {
        ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, GENERIC_READ));
        ServiceHandle service(
            manager ? OpenServiceA(manager.Get(), name.c_str(), SERVICE_ALL_ACCESS) : nullptr);
        deleted = service && DeleteService(service.Get());
    }
    Sleep(500);
    return deleted ? 0 : -1;
}

int CServiceHelper::KillClientProcess() {
    DWORD id = 0;
    if (!FindProcessByName(ClientProgramName, &id)) {
        return 0;
    }
    UniqueHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, id));
    return process && TerminateProcess(process.Get(), 0) ? 1 : 0;
}
