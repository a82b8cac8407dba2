// A program that tests copy under the names of the outside programs the Installer deals with (the
// client's service "WendraSvr.exe", the help viewer "hh.exe", the client program itself) and start
// in one of these ways:
//
//   <program> /service <name>          an own-process service that stops when told to
//   <program> /service-stuck <name>    an own-process service that, told to stop, stays
//                                      stop-pending and never makes progress
//   <program> /wait <ms>               waits, then ends with exit code 0
//   <program> /window <title>          a top-level window; WM_CLOSE ends the program
//   <program> /dialog <record file> <title>...
//                                      one "#32770" dialog per title; each records the messages it
//                                      gets in the record file (UTF-8 lines "title<TAB>message<TAB>
//                                      wParam<TAB>lParam", a registered message by its name);
//                                      WM_CLOSE closes one dialog, the last one ends the program
//   <program> anything else            waits, as a viewer showing a file would; but when a file
//                                      named like the program plus ".record" lies beside it, the
//                                      program appends its command line to that file (a UTF-8
//                                      line) and ends at once, as a started client or browser
//                                      setup whose start a test checks
//
// Every wait is bounded, so a copy left behind by a failed test ends by itself. When the
// environment names an event in PROCESS_STANDIN_STARTED, it is set first thing: the process is
// then set up, and a test may look at it from outside (Wine makes a new process's parameters anew
// while it starts, and a look meanwhile can find them half made).
#include <windows.h>

#include <shellapi.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr DWORD LongestLifeMs = 10 * 60 * 1000;

// ---- service --------------------------------------------------------------------------------

struct ServiceState {
    std::wstring name;
    bool stuck = false;
    SERVICE_STATUS_HANDLE statusHandle = nullptr;
    HANDLE stopEvent = nullptr;
};
ServiceState service;

void Report(DWORD state, DWORD checkPoint, DWORD waitHint) {
    SERVICE_STATUS status = {};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    status.dwCheckPoint = checkPoint;
    status.dwWaitHint = waitHint;
    SetServiceStatus(service.statusHandle, &status);
}

DWORD WINAPI ServiceControl(DWORD control, DWORD, void*, void*) {
    if (control == SERVICE_CONTROL_STOP) {
        if (service.stuck) {
            // Stop-pending for ever: the check point never grows.
            Report(SERVICE_STOP_PENDING, 1, 1000);
            return NO_ERROR;
        }
        Report(SERVICE_STOP_PENDING, 1, 3000);
        SetEvent(service.stopEvent);
        return NO_ERROR;
    }
    return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
    service.statusHandle =
        RegisterServiceCtrlHandlerExW(service.name.c_str(), &ServiceControl, nullptr);
    if (!service.statusHandle) {
        return;
    }
    Report(SERVICE_RUNNING, 0, 0);
    WaitForSingleObject(service.stopEvent, LongestLifeMs);
    Report(SERVICE_STOPPED, 0, 0);
}

int RunService(const std::wstring& name, bool stuck) {
    service.name = name;
    service.stuck = stuck;
    service.stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SERVICE_TABLE_ENTRYW table[] = {{service.name.data(), &ServiceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : 2;
}

// ---- windows --------------------------------------------------------------------------------

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int RunMessageLoop() {
    const UINT_PTR timer = SetTimer(nullptr, 0, LongestLifeMs, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && message.wParam == timer) {
            break;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

int RunWindow(const std::wstring& title) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"ProcessStandInWindow";
    if (!RegisterClassW(&windowClass)) {
        return 3;
    }
    HWND window = CreateWindowW(windowClass.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW,
                                0, 0, 200, 100, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (!window) {
        return 3;
    }
    return RunMessageLoop();
}

struct DialogState {
    std::wstring recordFile;
    int open = 0;
};
DialogState dialogs;

std::string Utf8(const std::wstring& text) {
    std::string bytes(text.size() * 3 + 1, '\0');
    bytes.resize(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                     bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                     nullptr));
    return bytes;
}

void Record(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    wchar_t title[256] = L"";
    GetWindowTextW(dialog, title, 256);
    std::wstring name = std::to_wstring(message);
    wchar_t registered[256];
    if (message >= 0xC000 && message <= 0xFFFF && GetClipboardFormatNameW(message, registered, 256) > 0) {
        name = registered;
    }
    const std::string line = Utf8(std::wstring(title) + L"\t" + name + L"\t" +
                                  std::to_wstring(wParam) + L"\t" + std::to_wstring(lParam) + L"\n");
    HANDLE file = CreateFileW(dialogs.recordFile.c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        SetWindowTextW(dialog, reinterpret_cast<const wchar_t*>(lParam));
        return TRUE;
    case WM_CLOSE:
        Record(dialog, message, wParam, lParam);
        DestroyWindow(dialog);
        return TRUE;
    case WM_DESTROY:
        if (--dialogs.open == 0) {
            PostQuitMessage(0);
        }
        return TRUE;
    default:
        // The dialog manager's own DM_GETDEFID, DM_SETDEFID and DM_REPOSITION are not news.
        if (message > WM_USER + 2) {
            Record(dialog, message, wParam, lParam);
        }
        return FALSE;
    }
}

int RunDialogs(const std::wstring& recordFile, const std::vector<std::wstring>& titles) {
    dialogs.recordFile = recordFile;
    // An empty template: the title comes through WM_INITDIALOG, so any text serves.
    alignas(4) WORD templateWords[16] = {};
    auto* dialogTemplate = reinterpret_cast<DLGTEMPLATE*>(templateWords);
    dialogTemplate->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
    dialogTemplate->cx = 120;
    dialogTemplate->cy = 40;
    for (const std::wstring& title : titles) {
        HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), dialogTemplate, nullptr,
                                                 &DialogProc, reinterpret_cast<LPARAM>(title.c_str()));
        if (!dialog) {
            return 3;
        }
        ++dialogs.open;
    }
    return RunMessageLoop();
}

// Appends the command line to "<program>.record" when that file exists.
bool RecordStart() {
    wchar_t program[MAX_PATH + 1] = L"";
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) {
        return false;
    }
    const std::wstring record = std::wstring(program) + L".record";
    HANDLE file = CreateFileW(record.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const std::string bytes = Utf8(std::wstring(GetCommandLineW()) + L"\r\n");
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return true;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
    wchar_t started[128] = L"";
    const DWORD startedLength = GetEnvironmentVariableW(L"PROCESS_STANDIN_STARTED", started, 128);
    if (startedLength > 0 && startedLength < 128) {
        if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, started)) {
            SetEvent(event);
            CloseHandle(event);
        }
    }
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> args(arguments, arguments + count);
    LocalFree(arguments);
    const std::wstring mode = args.size() > 1 ? args[1] : L"";
    if ((mode == L"/service" || mode == L"/service-stuck") && args.size() > 2) {
        return RunService(args[2], mode == L"/service-stuck");
    }
    if (mode == L"/wait" && args.size() > 2) {
        Sleep(std::wcstoul(args[2].c_str(), nullptr, 10));
        return 0;
    }
    if (mode == L"/window" && args.size() > 2) {
        return RunWindow(args[2]);
    }
    if (mode == L"/dialog" && args.size() > 3) {
        return RunDialogs(args[2], std::vector<std::wstring>(args.begin() + 3, args.end()));
    }
    if (RecordStart()) {
        return 0;
    }
    Sleep(LongestLifeMs);
    return 0;
}
