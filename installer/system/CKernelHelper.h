// The service of the outside kernel driver that comes with the suite: stopped (its dependents
// first) and deleted at start-up, so an installation never runs against an old driver.
#pragma once

#include <windows.h>

#include <string>

class CKernelHelper {
public:
    CKernelHelper();
    virtual ~CKernelHelper() = default;

    // 1 when the driver's service was deleted, else 0; stored as the last result. With no driver
    // name the last result is returned unchanged.
    int StopAndDeleteService();

    // 1 when the service (its active dependents stopped first) ends up stopped, else 0.
    static int StopDependentServices(const std::string& serviceName);
    // 1 with the state once the service is neither start- nor stop-pending; 0 when it cannot be
    // queried, or stays stop-pending without progress for longer than its wait hint.
    static int QueryServiceCurrentStatus(SC_HANDLE service, DWORD* state);
    static int DoDeleteService(const std::string& serviceName);

    int LastResult() const { return lastResult_; }
    // <program folder>\VostelX64.sys on a 64-bit system, else <program folder>\VostelX86.sys.
    const std::string& DriverPath() const { return driverPath_; }
    // The driver file's name without extension; also the name of its service.
    const std::string& DriverName() const { return driverName_; }
    // "\\.\" + driver name + "SymbolicDevice".
    const std::string& DevicePath() const { return devicePath_; }

private:
    int lastResult_ = 0;
    std::string driverPath_;
    std::string driverName_;
    std::string devicePath_;
};

// True when the program runs on a 64-bit system: always for the 64-bit build, and for the 32-bit
// build when it runs under WOW64.
bool IsSixtyFourBitSystem();
