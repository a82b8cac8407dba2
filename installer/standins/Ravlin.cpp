// Ravlin.dll of our own: a support library the Installer only copies beside the client.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
