// CSkinFrameDlg, CSkinPopupDlg and CSkinPage: shape, caption buttons, hit tests, dragging, the
// system commands, painting, and Enter in a page.
#include "CSkinFrameDlg.h"
#include "CSkinPage.h"
#include "SkinTestSupport.h"
#include "TestIds.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

const COLORREF kKey = RGB(255, 0, 255);

// A popup over a background; counts its paints and the Enter keys that reach it.
class TestPopup : public CSkinPopupDlg {
public:
    explicit TestPopup(UINT background, bool withPage = false)
        : CSkinPopupDlg(IDD_TEST_POPUP), background_(background), page_(withPage ? new CSkinPage(IDD_PAGE_SONG) : nullptr) {}
    ~TestPopup() override { delete page_; }

    int paints = 0;
    int enterKeys = 0;
    int okCommands = 0;
    int captionDoubleClicks = 0;
    bool keepOpen = false;
    bool clickCloseOnInit = false;
    CSkinPage* Page() const { return page_; }

    bool PreTranslateMessage(MSG& message) override {
        if (message.hwnd == Handle() && message.message == WM_KEYDOWN && message.wParam == VK_RETURN) {
            ++enterKeys;
        }
        return CSkinPopupDlg::PreTranslateMessage(message);
    }

protected:
    void OnOK() override {
        ++okCommands;
        if (!keepOpen) {
            CSkinPopupDlg::OnOK();
        }
    }
    void OnCancel() override {
        if (!keepOpen) {
            CSkinPopupDlg::OnCancel();
        }
    }
    BOOL OnInitDialog() override {
        SetBackground(background_);
        CSkinPopupDlg::OnInitDialog();
        if (page_ && page_->Create(Handle())) {
            MoveWindow(page_->Handle(), 20, 40, 150, 70, FALSE);
            ShowWindow(page_->Handle(), SW_SHOW);
        }
        if (clickCloseOnInit) {
            PostMessageW(CloseButton()->Handle(), BM_CLICK, 0, 0);
        }
        return TRUE;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_NCLBUTTONDBLCLK && wParam == HTCAPTION) {
            ++captionDoubleClicks;
        }
        return CSkinPopupDlg::WindowProc(message, wParam, lParam);
    }
    void OnDrawSkin(HDC memoryDc) override {
        ++paints;
        CSkinPopupDlg::OnDrawSkin(memoryDc);
    }

private:
    UINT background_;
    CSkinPage* page_;
};

RECT WindowRect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

POINT PlaceInParent(HWND window) {
    RECT rect = WindowRect(window);
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&rect), 1);
    return {rect.left, rect.top};
}

class SkinFrameTest : public testing::Test {
protected:
    void Open(TestPopup& popup, int x = 100, int y = 100) {
        ASSERT_TRUE(popup.Create(nullptr));
        SetWindowPos(popup.Handle(), HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
        SetForegroundWindow(popup.Handle());
        UpdateWindow(popup.Handle());
        Pump(60);
    }
    void TearDown() override { Input::Park(); }
};

TEST_F(SkinFrameTest, TakesTheBackgroundsSizeAndPlacesItsCaptionButtons) {
    struct Case {
        UINT background;
        int width, height, close, minimise;
    };
    const Case cases[] = {{IDB_TEST_BACKGROUND, 200, 120, 163, 137}, {129, 500, 380, 463, 437}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.background);
        TestPopup popup(c.background);
        Open(popup);
        const RECT rect = WindowRect(popup.Handle());
        EXPECT_EQ(rect.right - rect.left, c.width);
        EXPECT_EQ(rect.bottom - rect.top, c.height);
        const POINT close = PlaceInParent(popup.CloseButton()->Handle());
        const POINT minimise = PlaceInParent(popup.MinimiseButton()->Handle());
        EXPECT_EQ(close.x, c.close);
        EXPECT_EQ(close.y, 4);
        EXPECT_EQ(minimise.x, c.minimise);
        EXPECT_EQ(minimise.y, 4);
        EXPECT_EQ(GetDlgCtrlID(popup.CloseButton()->Handle()), CSkinFrameDlg::kCloseCommand);
        EXPECT_EQ(GetDlgCtrlID(popup.MinimiseButton()->Handle()), CSkinFrameDlg::kMinimiseCommand);
        // The caption buttons are drawn into the frame's image.
        EXPECT_EQ(Pixels::OfWindow(popup.Handle()).At(c.close + 10, 10), Pixels::OfImage(138).At(10, 6));
    }
}

TEST_F(SkinFrameTest, CornerKeyPixelsAreCutAndKeyPixelsElsewherePainted) {
    TestPopup popup(IDB_TEST_BACKGROUND);
    Open(popup);
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(popup.Handle(), region), ERROR);
    const Pixels image = Pixels::OfImage(IDB_TEST_BACKGROUND);
    for (int y : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119}) {
        for (int x : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 190, 191, 192, 193, 194, 195, 196, 197, 198, 199}) {
            EXPECT_EQ(PtInRegion(region, x, y) == FALSE, image.At(x, y) == kKey) << x << "," << y;
        }
    }
    EXPECT_EQ(image.At(100, 60), kKey);
    EXPECT_TRUE(PtInRegion(region, 100, 60));
    DeleteObject(region);
    const Pixels shown = Pixels::OfWindow(popup.Handle());
    EXPECT_EQ(shown.At(100, 60), kKey);
    EXPECT_EQ(shown.At(50, 60), image.At(50, 60));
}

TEST_F(SkinFrameTest, ARepaintWithAnUnchangedShapeSetsNoRegion) {
    TestPopup popup(IDB_TEST_BACKGROUND);
    Open(popup);
    Pump(100);
    // The frame keeps the shape it set last; a region put there behind its back shows whether a
    // repaint sets its shape again.
    SetWindowRgn(popup.Handle(), CreateRectRgn(0, 0, 200, 120), FALSE);
    const int before = popup.paints;
    InvalidateRect(popup.Handle(), nullptr, FALSE);
    UpdateWindow(popup.Handle());
    Pump(150);
    EXPECT_EQ(popup.paints, before + 1);
    EXPECT_FALSE(GetUpdateRect(popup.Handle(), nullptr, FALSE));
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(popup.Handle(), region), ERROR);
    EXPECT_TRUE(PtInRegion(region, 0, 0)) << "the shape was set again";
    DeleteObject(region);
}

TEST_F(SkinFrameTest, HitTests) {
    TestPopup popup(IDB_TEST_BACKGROUND, true);
    Open(popup);
    struct Case {
        int x, y;
        LRESULT expected;
    };
    const Case cases[] = {
        {0, 0, HTNOWHERE},     {100, 0, HTNOWHERE},   {100, 2, HTNOWHERE},    {1, 60, HTNOWHERE},
        {199, 60, HTNOWHERE},  {197, 60, HTNOWHERE},  {100, 117, HTNOWHERE},  {100, 119, HTNOWHERE},
        {3, 3, HTNOWHERE},     {7, 7, HTNOWHERE},     {192, 7, HTNOWHERE},    {7, 112, HTNOWHERE},
        {192, 112, HTNOWHERE}, {8, 8, HTCAPTION},     {3, 8, HTCAPTION},      {100, 3, HTCAPTION},
        {100, 27, HTCAPTION},  {100, 28, HTCLIENT},   {8, 60, HTCLIENT},      {196, 100, HTCLIENT},
    };
    for (const Case& c : cases) {
        const POINT point = OnScreen(popup.Handle(), c.x, c.y);
        EXPECT_EQ(SendMessageW(popup.Handle(), WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y)), c.expected)
            << c.x << "," << c.y;
    }
    // A page answers for its own top band.
    HWND page = popup.Page()->Handle();
    for (int y : {0, 30}) {
        const POINT point = OnScreen(page, 50, y);
        EXPECT_EQ(SendMessageW(page, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y)), HTCAPTION) << y;
    }
    const POINT below = OnScreen(page, 50, 31);
    EXPECT_EQ(SendMessageW(page, WM_NCHITTEST, 0, MAKELPARAM(below.x, below.y)), HTCLIENT);
}

TEST_F(SkinFrameTest, DraggingTheTopBandOfThePopupOrOfAPageMovesThePopup) {
    TestPopup popup(IDB_TEST_BACKGROUND, true);
    Open(popup);
    struct Drag {
        HWND grip;
        int x, y;
    };
    const Drag drags[] = {{popup.Handle(), 100, 12}, {popup.Page()->Handle(), 60, 10}};
    for (const Drag& drag : drags) {
        const RECT before = WindowRect(popup.Handle());
        const POINT start = OnScreen(drag.grip, drag.x, drag.y);
        ASSERT_TRUE(PointerAt(start));
        PlayInput([&] {
            Input::Button(true);
            Sleep(50);
            for (int step = 1; step <= 5; ++step) {
                Input::MoveTo(POINT{start.x + 10 * step, start.y + 6 * step});
                Sleep(20);
            }
            Input::Button(false);
        });
        const RECT after = WindowRect(popup.Handle());
        EXPECT_EQ(after.left - before.left, 50);
        EXPECT_EQ(after.top - before.top, 30);
    }
}

TEST_F(SkinFrameTest, NeverMaximised) {
    TestPopup popup(IDB_TEST_BACKGROUND);
    Open(popup);
    const RECT before = WindowRect(popup.Handle());
    SendMessageW(popup.Handle(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    Pump(30);
    EXPECT_FALSE(IsZoomed(popup.Handle()));

    const POINT band = OnScreen(popup.Handle(), 100, 12);
    ASSERT_TRUE(PointerAt(band));
    PlayInput([] {
        for (int click = 0; click < 2; ++click) {
            Input::Button(true);
            Sleep(10);
            Input::Button(false);
            Sleep(10);
        }
    });
    EXPECT_EQ(popup.captionDoubleClicks, 1);
    EXPECT_FALSE(IsZoomed(popup.Handle()));
    const RECT after = WindowRect(popup.Handle());
    EXPECT_TRUE(EqualRect(&before, &after));
}

TEST_F(SkinFrameTest, CloseEndsAPlainPopupWithCancelAndMinimiseMinimises) {
    TestPopup closing(IDB_TEST_BACKGROUND);
    closing.clickCloseOnInit = true;
    EXPECT_EQ(closing.DoModal(), IDCANCEL);

    TestPopup popup(IDB_TEST_BACKGROUND);
    Open(popup);
    SendMessageW(popup.MinimiseButton()->Handle(), BM_CLICK, 0, 0);
    Pump(30);
    EXPECT_TRUE(IsIconic(popup.Handle()));
}

// Looks at its owner while it runs modally, then closes through its close caption button.
class OwnerProbe : public TestPopup {
public:
    OwnerProbe() : TestPopup(IDB_TEST_BACKGROUND) {}
    HWND owner = nullptr;
    bool ownerEnabled = true;

protected:
    BOOL OnInitDialog() override {
        TestPopup::OnInitDialog();
        PostMessageW(Handle(), WM_APP, 0, 0);
        return TRUE;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_APP) {
            owner = GetWindow(Handle(), GW_OWNER);
            ownerEnabled = owner && IsWindowEnabled(owner);
            PostMessageW(CloseButton()->Handle(), BM_CLICK, 0, 0);
            return 0;
        }
        return TestPopup::WindowProc(message, wParam, lParam);
    }
};

TEST_F(SkinFrameTest, ModalPopupWithoutParentIsOwnedByTheMainWindowWhichWaits) {
    TestPopup main(IDB_TEST_BACKGROUND);
    Open(main);
    Dialog::SetMainWindow(main.Handle());
    OwnerProbe modal;
    EXPECT_EQ(modal.DoModal(), IDCANCEL);
    Dialog::SetMainWindow(nullptr);
    EXPECT_EQ(modal.owner, main.Handle());
    EXPECT_FALSE(modal.ownerEnabled);
    EXPECT_TRUE(IsWindowEnabled(main.Handle()));
    EXPECT_EQ(modal.Handle(), nullptr);
}

TEST_F(SkinFrameTest, WhereAPagePaintsNothingTheFramesImageShows) {
    TestPopup popup(IDB_TEST_BACKGROUND, true);
    Open(popup);
    HWND page = popup.Page()->Handle();
    // A point of the page clear of its controls.
    const POINT inPage = {PlaceInParent(page).x + 5, PlaceInParent(page).y + 50};
    RedrawWindow(popup.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Pump(50);
    EXPECT_EQ(Pixels::OfWindow(popup.Handle()).At(inPage.x, inPage.y),
              Pixels::OfImage(IDB_TEST_BACKGROUND).At(inPage.x, inPage.y));
}

TEST_F(SkinFrameTest, OneEnterInAPageReachesTheParentOnceAndNeitherKeyEndsThePage) {
    TestPopup popup(IDB_TEST_BACKGROUND, true);
    popup.keepOpen = true;  // as a wizard: Enter activates its default button (IDOK here)
    Open(popup);
    HWND page = popup.Page()->Handle();
    SetFocus(popup.Page()->Item(IDC_PAGE_EDIT));
    ASSERT_EQ(GetFocus(), popup.Page()->Item(IDC_PAGE_EDIT));
    Input::Key(VK_RETURN, true);
    Input::Key(VK_RETURN, false);
    Pump(150);
    EXPECT_EQ(popup.enterKeys, 1);
    EXPECT_EQ(popup.okCommands, 1);
    EXPECT_TRUE(IsWindowVisible(page));
    Input::Key(VK_ESCAPE, true);
    Input::Key(VK_ESCAPE, false);
    Pump(100);
    EXPECT_TRUE(IsWindowVisible(page));
    EXPECT_TRUE(IsWindowVisible(popup.Handle()));
    EXPECT_EQ(popup.enterKeys, 1);
    EXPECT_EQ(popup.okCommands, 1);
}

}  // namespace

namespace {

TEST_F(SkinFrameTest, CaptionTextAndCursors) {
    TestPopup popup(129);
    Open(popup);
    const Pixels plain = Pixels::OfWindow(popup.Handle());
    SetWindowTextW(popup.Handle(), L"安装向导");
    RedrawWindow(popup.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Pump(30);
    // The caption is drawn in black in its band; nothing else changes.
    const Pixels titled = Pixels::OfWindow(popup.Handle());
    int black = 0;
    int changedOutside = 0;
    for (int y = 0; y < titled.Height(); ++y) {
        for (int x = 0; x < titled.Width(); ++x) {
            if (titled.At(x, y) == plain.At(x, y)) {
                continue;
            }
            const bool inBand = x >= 60 && x < 460 && y >= 6 && y < 22;
            changedOutside += !inBand;
            black += inBand && titled.At(x, y) == RGB(0, 0, 0);
        }
    }
    EXPECT_GT(black, 0);
    EXPECT_EQ(changedOutside, 0);

    HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    struct Case {
        HWND over;
        HCURSOR expected;
    };
    const Case cases[] = {{popup.CloseButton()->Handle(), hand},
                          {popup.MinimiseButton()->Handle(), hand},
                          {popup.Handle(), arrow}};
    for (const Case& c : cases) {
        EXPECT_TRUE(SendMessageW(popup.Handle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(c.over),
                                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
        EXPECT_EQ(GetCursor(), c.expected);
    }
}

}  // namespace
