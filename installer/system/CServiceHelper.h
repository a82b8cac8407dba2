// The client's service "WendraSvr" and its program "WendraSvr.exe": stopped, ended and removed
// before an installation replaces them.
#pragma once

#include <string>

class CServiceHelper {
public:
    // StopService, KillClientProcess, then the result of RemoveService, all for "WendraSvr".
    int RemoveClientService();
    // 0 when the service is stopped (or was stopped or paused); -1 on any failure, and when the
    // service stays stop-pending without progress for longer than its wait hint.
    int StopService(const std::string& name);
    // 0 when deleted, -1 otherwise; always followed by a pause of 500 ms.
    int RemoveService(const std::string& name);
    // 1 when a process "WendraSvr.exe" was found and ended, else 0.
    int KillClientProcess();
};
