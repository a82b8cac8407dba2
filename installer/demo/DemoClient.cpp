// HalvoClient.exe, the demo's client program (the real dial-up client is not part of this suite):
// one dialog window titled "Halvo Client", the title the installer looks for when it closes a
// running client. Closing the window ends the program.
#include <windows.h>

namespace {

INT_PTR CALLBACK ClientDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, 0);
        }
        return TRUE;
    case WM_CLOSE:
        EndDialog(dialog, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    DialogBoxParamW(instance, MAKEINTRESOURCEW(100), nullptr, &ClientDialog, 0);
    return 0;
}
