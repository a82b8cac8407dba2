// The window layer the skin classes stand on: results of handled messages, owner drawing and
// control colours reaching the control objects, modal runs and their ends.
#include "SkinTestSupport.h"
#include "TestIds.h"
#include "Window.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>

namespace {

// Checks that the C++ window objects stay in step with the real windows behind them. LayerDialog
// attaches two Control objects to items of its template in OnInitDialog, so they have handles only
// after Create. Messages then go to the dialog, which answers them itself or passes drawing and
// colour requests on to the Control, and the Control records them. This private message serves
// both as a question with a known answer and as the signal that ends a modal run.
const UINT kAsk = WM_APP + 7;

// A control object that records what its parent hands it.
class Control : public Window {
public:
    int draws = 0;
    UINT colourType = 0xFFFF;
    HBRUSH brush = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));

    void DrawItem(const DRAWITEMSTRUCT& item) override {
        ++draws;
        FillRect(item.hDC, &item.rcItem, brush);
    }
    HBRUSH ReflectCtlColor(HDC, UINT type) override {
        colourType = type;
        return brush;
    }
};

class LayerDialog : public Dialog {
public:
    LayerDialog() : Dialog(IDD_TEST_HOST) {}
    Control button;
    Control label;

protected:
    BOOL OnInitDialog() override {
        button.SubclassItem(Handle(), IDC_TEST_BUTTON);
        // Button types are values in the low bits, not separate flags, so the old type has to be
        // cleared before BS_OWNERDRAW goes in. Without that type Windows sends no WM_DRAWITEM and
        // DrawItem would not run.
        SetWindowLongPtrW(button.Handle(), GWL_STYLE,
                          (GetWindowLongPtrW(button.Handle(), GWL_STYLE) & ~BS_TYPEMASK) | BS_OWNERDRAW);
        label.SubclassItem(Handle(), IDC_TEST_PROGRESS);
        return TRUE;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kAsk) {
            // A plain dialog procedure returns for most messages just whether it handled them, and
            // the answer travels separately. Here the value returned from WindowProc must itself
            // reach the sender, and -1 would show a loss to a mere TRUE.
            return -1;
        }
        if (message == DM_GETDEFID) {
            return MAKELRESULT(IDC_TEST_OTHER_BUTTON, DC_HASDEFID);
        }
        return Dialog::WindowProc(message, wParam, lParam);
    }
};

TEST(WindowLayer, HandledMessagesAnswerTheSenderDirectly) {
    LayerDialog dialog;
    ASSERT_TRUE(dialog.Create(nullptr));
    EXPECT_EQ(Window::FromHandle(dialog.Handle()), &dialog);
    EXPECT_EQ(SendMessageW(dialog.Handle(), kAsk, 0, 0), -1);
    EXPECT_EQ(SendMessageW(dialog.Handle(), DM_GETDEFID, 0, 0), MAKELRESULT(IDC_TEST_OTHER_BUTTON, DC_HASDEFID));
}

TEST(WindowLayer, OwnerDrawingAndControlColoursReachTheControlObjects) {
    LayerDialog dialog;
    ASSERT_TRUE(dialog.Create(nullptr));
    SetWindowPos(dialog.Handle(), HWND_TOP, 30, 30, 400, 300, SWP_SHOWWINDOW);
    RedrawWindow(dialog.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Pump(50);
    EXPECT_GT(dialog.button.draws, 0);
    // The stock GRAY_BRUSH is RGB 128,128,128, so this pixel proves that DrawItem painted the
    // button on screen.
    EXPECT_EQ(Pixels::OfWindow(dialog.button.Handle()).At(3, 3), RGB(128, 128, 128));
    HDC dc = GetDC(dialog.label.Handle());
    EXPECT_EQ(SendMessageW(dialog.Handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                           reinterpret_cast<LPARAM>(dialog.label.Handle())),
              reinterpret_cast<LRESULT>(dialog.label.brush));
    ReleaseDC(dialog.label.Handle(), dc);
    EXPECT_EQ(dialog.label.colourType, static_cast<UINT>(CTLCOLOR_STATIC));
}

TEST(WindowLayer, ADestroyedWindowLetsGoOfItsObjects) {
    LayerDialog dialog;
    ASSERT_TRUE(dialog.Create(nullptr));
    HWND window = dialog.Handle();
    DestroyWindow(window);
    // The dialog object outlives its window. Its handle and the button's must both be cleared, or
    // later calls would use a dead or reused handle.
    EXPECT_EQ(dialog.Handle(), nullptr);
    EXPECT_EQ(dialog.button.Handle(), nullptr);
    EXPECT_EQ(Window::FromHandle(window), nullptr);
}

TEST(WindowLayer, ModalRuns) {
    Dialog missing(4243);
    // With no dialog to show, DoModal returns -1 at once and does not enter a loop.
    EXPECT_EQ(missing.DoModal(), -1);

    // Ended from a message another thread sends: the loop wakes and returns the result.
    class Ended : public Dialog {
    public:
        Ended() : Dialog(IDD_TEST_HOST) {}

    protected:
        BOOL OnInitDialog() override {
            HWND window = Handle();
            // The sent message waits until the dialog's thread looks for messages. It is then
            // handled inside that wait, which does not return for a sent message, so EndDialog has
            // to wake the loop itself.
            worker = std::thread([window] { SendMessageW(window, kAsk, 0, 0); });
            return TRUE;
        }
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
            if (message == kAsk) {
                EndDialog(42);
                return 0;
            }
            return Dialog::WindowProc(message, wParam, lParam);
        }

    public:
        std::thread worker;
    } ended;
    EXPECT_EQ(ended.DoModal(), 42);
    // Destroying a thread object that is still joinable ends the program, so the join must come
    // before ended leaves its scope.
    ended.worker.join();
    EXPECT_EQ(ended.Handle(), nullptr);
}

}  // namespace

namespace {

TEST(WindowLayer, EightBitTextsReachWindowsFromTheAnsiCodePage) {
    // "安装" in code page 936; "é" in 1252.
    const bool chinese = GetACP() == 936;
    // Both samples have other bytes in UTF-8, where é is C3 A9 and not E9. A conversion that used
    // UTF-8 in place of the ANSI code page would fail here.
    const std::string ansi = chinese ? std::string("\xb0\xb2\xd7\xb0") : std::string("\xe9");
    const std::wstring wide = chinese ? L"安装" : L"é";
    EXPECT_EQ(WideFromAnsi(ansi), wide);
    EXPECT_EQ(AnsiFromWide(wide), ansi);
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    SetWindowTextAnsi(window, ansi);
    EXPECT_EQ(WindowText(window), wide);
    DestroyWindow(window);
}

}  // namespace
