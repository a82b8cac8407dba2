// Installer.exe: the application object's start-up and exit code.
#include "CSetupWizardDlg.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Libraries come from the system folder and the program's own folder only, never from the
    // current folder or the search path of a download folder.
    SetDllDirectoryW(L"");
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
    CWizardSetupApp app;
    app.SetCommandLine(GetCommandLineA());
    app.InitInstance();
    return app.ExitInstance();
}
