// Uninstall.exe of an older version: records its command line and when it started and ended
// (values "UninstallCommandLine", "UninstallStarted", "UninstallEnded", tick counts) and deletes
// nothing. It runs for "UninstallRunMs" milliseconds (0 when not set).
#include "StandInRecord.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    RecordStandInValue("UninstallCommandLine", GetCommandLineA());
    RecordStandInValue("UninstallStarted", std::to_string(GetTickCount()));
    Sleep(ReadStandInNumber("UninstallRunMs", 0));
    RecordStandInValue("UninstallEnded", std::to_string(GetTickCount()));
    return 0;
}
