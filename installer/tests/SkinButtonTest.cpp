// CSkinBtn: images and size, the key-colour shape, drawing into a frame's image, and its states
// under real pointer input.
#include "CSkinBtn.h"
#include "SkinMessages.h"
#include "SkinTestSupport.h"
#include "TestIds.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <string>

namespace {

const COLORREF kKey = RGB(255, 0, 255);

class ButtonHost : public Dialog {
public:
    explicit ButtonHost(bool imagesFirst = false) : Dialog(IDD_TEST_HOST), imagesFirst_(imagesFirst) {}

    CSkinBtn button;       // IDC_TEST_BUTTON, caption "确定"
    CSkinBtn empty;        // IDC_TEST_EMPTY_BUTTON, no caption
    CSkinBtn other;        // IDC_TEST_OTHER_BUTTON
    int clicks = 0;        // BN_CLICKED of IDC_TEST_BUTTON
    int mouseDowns = 0;    // WM_LBUTTONDOWN that reached the host itself

protected:
    BOOL OnInitDialog() override {
        if (imagesFirst_) {
            button.SetBitmaps(133, 134, 135, 136, 3);  // before the window is bound
        }
        button.SubclassItem(Handle(), IDC_TEST_BUTTON);
        empty.SubclassItem(Handle(), IDC_TEST_EMPTY_BUTTON);
        other.SubclassItem(Handle(), IDC_TEST_OTHER_BUTTON);
        if (!imagesFirst_) {
            button.SetBitmaps(133, 134, 135, 136, 3);
        }
        empty.SetBitmaps(157, 158, 159, 160, 3);
        other.SetBitmaps(163, 164, 165, 166, 3);
        return TRUE;
    }
    bool OnCommand(WORD id, WORD code, HWND control) override {
        if (id == IDC_TEST_BUTTON && code == BN_CLICKED) {
            ++clicks;
            return true;
        }
        return Dialog::OnCommand(id, code, control);
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_LBUTTONDOWN) {
            ++mouseDowns;
        }
        return Dialog::WindowProc(message, wParam, lParam);
    }

private:
    bool imagesFirst_;
};

SIZE WindowSize(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

class SkinButtonTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.Create(nullptr));
        SetWindowPos(host.Handle(), HWND_TOP, 40, 40, 500, 320, SWP_SHOWWINDOW);
        SetForegroundWindow(host.Handle());
        Pump(50);
    }
    void TearDown() override { Input::Park(); }

    // A probe point of a button's image away from its caption and border.
    static COLORREF ShownAt(const CSkinBtn& button, int x, int y) {
        return Pixels::OfWindow(button.Handle()).At(x, y);
    }

    ButtonHost host;
};

TEST_F(SkinButtonTest, TakesTheNormalImagesSizeUnlessImagesCameFirst) {
    EXPECT_EQ(WindowSize(host.button.Handle()).cx, 66);
    EXPECT_EQ(WindowSize(host.button.Handle()).cy, 22);
    EXPECT_EQ(WindowSize(host.empty.Handle()).cx, 82);
    EXPECT_EQ(WindowSize(host.other.Handle()).cy, 28);

    ButtonHost early(true);
    ASSERT_TRUE(early.Create(nullptr));
    const SIZE size = WindowSize(early.button.Handle());
    EXPECT_NE(size.cx, 66);  // the template's size stays
    EXPECT_FALSE(early.button.Image(CSkinBtn::Normal).IsEmpty());
    EXPECT_EQ(GetWindowLongPtrW(early.button.Handle(), GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
}

TEST_F(SkinButtonTest, ModeOutsideZeroToThreeLoadsNothing) {
    CSkinBtn button;
    for (int mode : {-1, 4}) {
        EXPECT_EQ(button.SetBitmaps(133, 134, 135, 136, mode), 0) << mode;
        for (int state = 0; state < 4; ++state) {
            EXPECT_TRUE(button.Image(state).IsEmpty()) << mode;
        }
    }
}

TEST_F(SkinButtonTest, KeyPixelsAreCutFromTheWindowAndClicksThereReachTheWindowBelow) {
    HWND button = host.button.Handle();
    Pump(50);
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(button, region), ERROR);
    const Pixels image = Pixels::OfImage(133);
    for (int y = 0; y < 22; ++y) {
        for (int x = 0; x < 66; ++x) {
            EXPECT_EQ(PtInRegion(region, x, y) == FALSE, image.At(x, y) == kKey) << x << "," << y;
        }
    }
    DeleteObject(region);

    // A click on the cut corner pixel goes to the host; one inside clicks the button.
    ASSERT_TRUE(PointerAt(OnScreen(button, 0, 0)));
    Input::Button(true);
    Input::Button(false);
    Pump(80);
    EXPECT_EQ(host.mouseDowns, 1);
    EXPECT_EQ(host.clicks, 0);
    ASSERT_TRUE(PointerAt(OnScreen(button, 20, 11)));
    Input::Button(true);
    Input::Button(false);
    EXPECT_TRUE(PumpUntil([&] { return host.clicks == 1; }));
    EXPECT_EQ(host.mouseDowns, 1);
}

TEST_F(SkinButtonTest, HoverPressedAndNormalUnderThePointer) {
    CSkinBtn& button = host.button;
    SetFocus(host.other.Handle());  // hover shows on a button without the focus too
    const COLORREF normal = Pixels::OfImage(133).At(5, 5);
    const COLORREF hover = Pixels::OfImage(134).At(5, 5);
    const COLORREF pressed = Pixels::OfImage(135).At(5, 5);
    Pump(30);
    EXPECT_EQ(ShownAt(button, 5, 5), normal);

    ASSERT_TRUE(PointerAt(OnScreen(button.Handle(), 10, 10)));
    EXPECT_TRUE(PumpUntil([&] { return button.State() == CSkinBtn::Hover; }));
    // A repaint (as after a change of shape) keeps the hover image on the unfocused button.
    RedrawWindow(button.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Pump(60);
    EXPECT_NE(GetFocus(), button.Handle());
    EXPECT_EQ(button.State(), CSkinBtn::Hover);
    EXPECT_TRUE(button.HoverTimerRunning());
    EXPECT_EQ(ShownAt(button, 5, 5), hover);

    Input::Button(true);
    EXPECT_TRUE(PumpUntil([&] { return button.State() == CSkinBtn::Pressed; }));
    Pump(30);
    EXPECT_EQ(ShownAt(button, 5, 5), pressed);
    Input::Button(false);
    EXPECT_TRUE(PumpUntil([&] { return host.clicks == 1; }));

    Input::Park();
    EXPECT_TRUE(PumpUntil([&] { return button.State() == CSkinBtn::Normal; }));
    Pump(30);
    EXPECT_FALSE(button.Hovering());
    EXPECT_FALSE(button.HoverTimerRunning());
    EXPECT_EQ(ShownAt(button, 5, 5), normal);
}

TEST_F(SkinButtonTest, QuickInAndOutEndsNormalWithTheTimerStopped) {
    CSkinBtn& button = host.button;
    for (int i = 0; i < 3; ++i) {
        Input::MoveTo(OnScreen(button.Handle(), 30, 10));
        Input::MoveTo(POINT{1000, 700});
    }
    Pump(150);
    EXPECT_EQ(button.State(), CSkinBtn::Normal);
    EXPECT_FALSE(button.Hovering());
    EXPECT_FALSE(button.HoverTimerRunning());
    EXPECT_EQ(ShownAt(button, 5, 5), Pixels::OfImage(133).At(5, 5));
}

TEST_F(SkinButtonTest, DisabledButtonShowsItsImageAndGreyCaptionAndIgnoresHover) {
    CSkinBtn& button = host.button;
    EnableWindow(button.Handle(), FALSE);
    Pump(50);
    EXPECT_EQ(button.State(), CSkinBtn::Disabled);
    const Pixels shown = Pixels::OfWindow(button.Handle());
    EXPECT_EQ(shown.At(5, 5), Pixels::OfImage(136).At(5, 5));
    EXPECT_GT(shown.Count(CSkinBtn::kDisabledTextColour), 0) << "caption in RGB(162, 162, 162)";

    ASSERT_TRUE(PointerAt(OnScreen(button.Handle(), 10, 10)));
    Pump(60);
    EXPECT_EQ(button.State(), CSkinBtn::Disabled);
    EXPECT_FALSE(button.Hovering());

    EnableWindow(button.Handle(), TRUE);
    Input::Park();
    Pump(50);
    EXPECT_EQ(button.State(), CSkinBtn::Normal);
}

TEST_F(SkinButtonTest, DrawsIntoAFramesImageOnlyWhenVisible) {
    Canvas canvas(120, 60);
    HDC memory = canvas.Dc();

    RECT at{10, 20, 10 + 82, 20 + 26};
    ShowWindow(host.empty.Handle(), SW_HIDE);
    EXPECT_EQ(SendMessageW(host.empty.Handle(), WM_SKIN_DRAWCHILD, reinterpret_cast<WPARAM>(&at),
                           reinterpret_cast<LPARAM>(memory)),
              0);
    EXPECT_EQ(canvas.WhitePixels(), 120 * 60);

    ShowWindow(host.empty.Handle(), SW_SHOW);
    SendMessageW(host.empty.Handle(), WM_SKIN_DRAWCHILD, reinterpret_cast<WPARAM>(&at),
                 reinterpret_cast<LPARAM>(memory));
    const Pixels drawn = canvas.Read();
    EXPECT_EQ(drawn.At(10, 20), RGB(255, 255, 255));  // key pixel: left as it was
    EXPECT_EQ(drawn.At(15, 25), Pixels::OfImage(157).At(5, 5));
    EXPECT_EQ(drawn.At(9, 25), RGB(255, 255, 255));
}

// The focused button shows a mark inside its edge and takes Enter itself: owner-drawn buttons never
// become the dialog's default, which would otherwise get the key.
TEST_F(SkinButtonTest, TheFocusedButtonShowsAMarkAndTakesEnter) {
    CSkinBtn& button = host.button;
    const auto marked = [&] {
        const Pixels shown = Pixels::OfWindow(button.Handle());
        const Pixels image = Pixels::OfImage(133);
        int changed = 0;
        for (int y = CSkinBtn::kFocusInset + 2; y < image.Height() - CSkinBtn::kFocusInset - 2; ++y) {
            changed += shown.At(CSkinBtn::kFocusInset, y) != image.At(CSkinBtn::kFocusInset, y);
        }
        return changed;
    };
    struct Case {
        CSkinBtn* focused;
        int clicks;
    } cases[] = {{&host.other, 0}, {&host.button, 1}};
    for (const Case& test : cases) {
        host.clicks = 0;
        SetFocus(test.focused->Handle());
        Pump(30);
        EXPECT_EQ(marked() > 0, test.focused == &button);
        PostMessageW(test.focused->Handle(), WM_KEYDOWN, VK_RETURN, 0);
        PostMessageW(test.focused->Handle(), WM_KEYUP, VK_RETURN, 0);
        Pump(30);
        EXPECT_EQ(host.clicks, test.clicks);
    }
}

TEST_F(SkinButtonTest, TooltipAndTextColours) {
    EXPECT_EQ(host.button.SetTooltipText(L"提示"), 0);
    ASSERT_NE(host.button.Tooltip(), nullptr);
    EXPECT_EQ(SendMessageW(host.button.Tooltip(), TTM_GETTOOLCOUNT, 0, 0), 1);
    EXPECT_EQ(host.button.SetTooltipText(L""), 0);  // the tool is replaced, not added
    EXPECT_EQ(SendMessageW(host.button.Tooltip(), TTM_GETTOOLCOUNT, 0, 0), 1);

    host.button.SetTextColors(RGB(0, 0, 250), RGB(1, 2, 3));
    Pump(30);
    EXPECT_GT(Pixels::OfWindow(host.button.Handle()).Count(RGB(0, 0, 250)), 0);
    LOGFONTW font{};
    GetObjectW(host.button.CaptionFont(), sizeof font, &font);
    EXPECT_EQ(std::wstring(font.lfFaceName), L"微软雅黑");
    EXPECT_EQ(font.lfHeight, -12);
}

}  // namespace
