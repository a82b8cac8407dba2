// Windows: the process stand-in's window and dialogs, closing a program through its windows, and
// dialog texts. Without a display the program reports itself skipped.
#include "DialogHelpers.h"
#include "ProcessHelpers.h"

#include "StandIns.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Exercises the window helpers on real windows, partly in child processes and partly in a skinned
// parent made here. A child creates its windows in its own time, so the tests first poll for a
// title, up to 400 times 25 ms or ten seconds, and only then post messages or close the program. A
// null class matches windows of whatever class. On a timeout the failure is recorded and null
// returned, and the caller's ASSERT_TRUE ends the test. The main function runs the tests only when
// DISPLAY is set and not empty.
HWND WaitForWindow(const wchar_t* windowClass, const std::wstring& title) {
    for (int i = 0; i < 400; ++i) {
        if (HWND window = FindWindowW(windowClass, title.c_str())) {
            return window;
        }
        Sleep(25);
    }
    ADD_FAILURE() << "no window " << testing::PrintToString(title);
    return nullptr;
}

TEST(WindowTest, CloseProcessClosesAProgramThroughItsWindow) {
    TempFolder folder;
    // A unique title keeps the search from finding a window left by another run.
    const std::wstring title = UniqueName(L"Client window");
    ChildProcess client(CopyStandIn(folder.Path(), L"windowclient.exe"), L"/window \"" + title + L"\"");
    ASSERT_TRUE(WaitForWindow(nullptr, title));
    EXPECT_EQ(CloseProcess(client.Id(), TestWaitMs), 1);
    EXPECT_TRUE(client.Ended(0));
}

TEST(WindowTest, TheStandInsDialogsRecordWhatTheyGet) {
    TempFolder folder;
    const std::wstring record = folder / L"record.txt";
    const std::wstring first = UniqueName(L"Selka");
    const std::wstring second = L"热点查询";
    ChildProcess client(CopyStandIn(folder.Path(), L"dialogclient.exe"),
                        L"/dialog \"" + record + L"\" \"" + first + L"\" \"" + second + L"\"");
    HWND firstDialog = WaitForWindow(L"#32770", first);
    HWND secondDialog = WaitForWindow(L"#32770", second);
    ASSERT_TRUE(firstDialog && secondDialog);
    PostMessageW(firstDialog, WM_USER + 101, 3, 4);
    PostMessageW(secondDialog, RegisterWindowMessageW(L"RUVOD_INNEREXITMSG"), 0, 0);
    PostMessageW(firstDialog, WM_CLOSE, 0, 0);
    PostMessageW(secondDialog, WM_CLOSE, 0, 0);
    ASSERT_TRUE(client.Ended());
    // WM_USER + 101 is 1024 + 101 = 1125, and 16 is WM_CLOSE. A registered message gets its number
    // at run time, so it is recorded by name. The lines must come in the order of posting.
    EXPECT_EQ(ReadBytes(record), Ansi(first) + "\t1125\t3\t4\n" + "热点查询\tRUVOD_INNEREXITMSG\t0\t0\n" +
                                     Ansi(first) + "\t16\t0\t0\n" + "热点查询\t16\t0\t0\n");
}

TEST(WindowTest, SetItemTextAndRedrawRepaintsBehindTheControl) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"SkinnedParent";
    RegisterClassW(&windowClass);
    HWND parent = CreateWindowW(L"SkinnedParent", L"parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                400, 300, nullptr, nullptr, windowClass.hInstance, nullptr);
    ASSERT_TRUE(parent);
    HWND page = CreateWindowW(L"SkinnedParent", L"page", WS_CHILD | WS_VISIBLE, 20, 30, 300, 200,
                              parent, nullptr, windowClass.hInstance, nullptr);
    HWND control = CreateWindowW(L"STATIC", L"old", WS_CHILD | WS_VISIBLE, 10, 40, 120, 20, page,
                                 reinterpret_cast<HMENU>(1020), windowClass.hInstance, nullptr);
    ASSERT_TRUE(page && control);
    // Showing the windows left them waiting for a repaint. Emptying both update regions first
    // means that what GetUpdateRect reports below comes from the helper alone.
    ValidateRect(parent, nullptr);
    ValidateRect(page, nullptr);

    SetItemTextAndRedraw(page, 1020, "new text");
    char text[64] = "";
    GetWindowTextA(control, text, sizeof text);
    EXPECT_EQ(std::string(text), "new text");
    RECT inPage = {};
    RECT inParent = {};
    EXPECT_TRUE(GetUpdateRect(page, &inPage, FALSE));
    EXPECT_TRUE(GetUpdateRect(parent, &inParent, FALSE));
    // The control sits at 10,40 in the page, and the page at 20,30 in the parent. The same area is
    // therefore 10,40 in page coordinates and 30,70 in the parent's.
    EXPECT_EQ(inPage.left, 10);
    EXPECT_EQ(inPage.top, 40);
    EXPECT_EQ(inParent.left, 30);
    EXPECT_EQ(inParent.top, 70);
    EXPECT_EQ(inParent.right - inParent.left, 120);

    // No such control: nothing happens.
    SetItemTextAndRedraw(page, 9999, "ignored");
    DestroyWindow(parent);
    // A class cannot be unregistered while a window of it exists, so the parent, and the page with
    // it, goes first.
    UnregisterClassW(L"SkinnedParent", windowClass.hInstance);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::printf("skipped: the window tests need a display (DISPLAY is not set)\n");
        // Exit code 77 is what test drivers such as Automake's count as skipped, neither passed
        // nor failed.
        return 77;
    }
    return RUN_ALL_TESTS();
}
