// CDlgFontScaler through CSkinPage: the template's font at 96 DPI and the layout in its dialog units.
#include "CDlgFontScaler.h"
#include "CSkinPage.h"
#include "SkinTestSupport.h"
#include "TestIds.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

class Host : public Dialog {
public:
    Host() : Dialog(IDD_TEST_HOST) {}
};

LOGFONTW FontOf(HFONT font) {
    LOGFONTW description{};
    GetObjectW(font, sizeof description, &description);
    return description;
}

HFONT WindowFont(HWND window) {
    return reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
}

struct BaseUnits {
    int x;
    int y;
};

// Dialog base units of a font as a dialog measures them.
BaseUnits Measure(HWND window, HFONT font) {
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE extent{};
    GetTextExtentPoint32W(dc, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &extent);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return {(extent.cx / 26 + 1) / 2, metrics.tmHeight};
}

RECT PlaceIn(HWND control, HWND dialog) {
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

class FontScalerTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.Create(nullptr));
        SetWindowPos(host.Handle(), HWND_TOP, 20, 20, 600, 400, SWP_SHOWWINDOW);
    }
    Host host;
};

struct TemplateFont {
    UINT id;
    const wchar_t* face;
    int height;
    int editHeight;
    int weight;
    bool italic;
};

TEST_F(FontScalerTest, PagesGetTheirTemplateFontAt96Dpi) {
    const TemplateFont cases[] = {
        {IDD_PAGE_SONG, L"宋体", -12, -13, 0, false},
        {IDD_PAGE_NO_FONT, L"Tahoma", -11, -12, 400, false},
        {IDD_PAGE_EXTENDED, L"Microsoft YaHei UI", -12, -13, 700, true},
    };
    for (const TemplateFont& c : cases) {
        SCOPED_TRACE(c.id);
        CSkinPage page(c.id);
        ASSERT_TRUE(page.Create(host.Handle()));
        const CDlgFontScaler& scaler = page.FontScaler();
        ASSERT_TRUE(scaler.Applied());
        const LOGFONTW font = FontOf(scaler.DialogFont());
        EXPECT_EQ(std::wstring(font.lfFaceName), c.face);
        EXPECT_EQ(font.lfHeight, c.height);
        EXPECT_EQ(font.lfWeight, c.weight);
        EXPECT_EQ(font.lfItalic != 0, c.italic);
        EXPECT_EQ(font.lfCharSet, GB2312_CHARSET);
        const LOGFONTW edit = FontOf(scaler.EditFont());
        EXPECT_EQ(edit.lfHeight, c.editHeight);
        EXPECT_EQ(std::wstring(edit.lfFaceName), c.face);
        EXPECT_EQ(WindowFont(page.Handle()), scaler.DialogFont());
        EXPECT_EQ(WindowFont(page.Item(IDC_PAGE_EDIT)), scaler.EditFont());
        EXPECT_EQ(WindowFont(page.Item(IDC_PAGE_LABEL)), scaler.DialogFont());
    }
}

TEST_F(FontScalerTest, ControlsTakeTheirFontsAndDialogUnitPlaces) {
    CSkinPage page(IDD_PAGE_SONG);
    ASSERT_TRUE(page.Create(host.Handle()));
    const CDlgFontScaler& scaler = page.FontScaler();
    EXPECT_EQ(WindowFont(page.Item(IDC_PAGE_LIST)), scaler.EditFont());
    EXPECT_EQ(WindowFont(page.Item(IDC_PAGE_COMBO)), scaler.EditFont());
    EXPECT_EQ(WindowFont(page.Item(IDC_PAGE_BUTTON)), scaler.DialogFont());

    const BaseUnits units = Measure(page.Handle(), scaler.DialogFont());
    auto x = [&](int du) { return static_cast<int>(du * units.x * 0.25 + 0.5); };
    auto y = [&](int du) { return static_cast<int>(du * units.y * 0.125 + 0.5); };
    RECT client{};
    GetClientRect(page.Handle(), &client);
    EXPECT_EQ(client.right, x(200));
    EXPECT_EQ(client.bottom, y(120));
    struct Place {
        int id, left, top, width, height;
    };
    const Place places[] = {
        {IDC_PAGE_EDIT, 10, 10, 80, 12},
        {IDC_PAGE_LIST, 10, 30, 80, 30},
        {IDC_PAGE_COMBO, 10, 66, 80, -1},  // a drop-down list keeps its own closed height
        {IDC_PAGE_LABEL, 100, 10, 60, 8},
        {IDC_PAGE_BUTTON, 100, 30, 50, 14},
    };
    for (const Place& place : places) {
        const RECT rect = PlaceIn(page.Item(place.id), page.Handle());
        EXPECT_EQ(rect.left, x(place.left)) << place.id;
        EXPECT_EQ(rect.top, y(place.top)) << place.id;
        EXPECT_EQ(rect.right - rect.left, x(place.width)) << place.id;
        if (place.height >= 0) {
            EXPECT_EQ(rect.bottom - rect.top, y(place.height)) << place.id;
        }
    }
}

TEST_F(FontScalerTest, ApplyingTwiceKeepsTheDialogsOwnFontAndRestoreGivesItBack) {
    Dialog page(IDD_PAGE_SONG);
    ASSERT_TRUE(page.Create(host.Handle()));
    const HFONT own = WindowFont(page.Handle());
    ASSERT_NE(own, nullptr);
    CDlgFontScaler scaler;
    scaler.Apply(GetModuleHandleW(nullptr), page.Handle(), IDD_PAGE_SONG, 96.0);
    ASSERT_TRUE(scaler.Applied());
    EXPECT_EQ(scaler.PreviousFont(), own);
    scaler.Apply(GetModuleHandleW(nullptr), page.Handle(), IDD_PAGE_SONG, 96.0);
    EXPECT_EQ(scaler.PreviousFont(), own);
    EXPECT_EQ(WindowFont(page.Handle()), scaler.DialogFont());

    scaler.Restore();
    EXPECT_FALSE(scaler.Applied());
    EXPECT_EQ(scaler.DialogFont(), nullptr);
    EXPECT_EQ(WindowFont(page.Handle()), own);
    EXPECT_EQ(WindowFont(page.Item(IDC_PAGE_EDIT)), own);
    EXPECT_EQ(WindowFont(page.Item(IDC_PAGE_BUTTON)), own);
    scaler.Restore();  // not applied: nothing happens
}

TEST_F(FontScalerTest, AnItemWithoutAWindowEndsTheWalk) {
    Dialog page(IDD_PAGE_SONG);
    ASSERT_TRUE(page.Create(host.Handle()));
    const RECT comboBefore = PlaceIn(page.Item(IDC_PAGE_COMBO), page.Handle());
    const HFONT own = WindowFont(page.Handle());
    DestroyWindow(page.Item(IDC_PAGE_LIST));

    CDlgFontScaler scaler;
    scaler.Apply(GetModuleHandleW(nullptr), page.Handle(), IDD_PAGE_SONG, 96.0);
    EXPECT_EQ(WindowFont(page.Item(IDC_PAGE_EDIT)), scaler.EditFont());  // before the gap: laid out
    const RECT comboAfter = PlaceIn(page.Item(IDC_PAGE_COMBO), page.Handle());
    EXPECT_EQ(comboAfter.left, comboBefore.left);
    EXPECT_EQ(comboAfter.top, comboBefore.top);
    EXPECT_EQ(WindowFont(page.Item(IDC_PAGE_COMBO)), own);
    EXPECT_EQ(WindowFont(page.Item(IDC_PAGE_BUTTON)), own);
}

TEST_F(FontScalerTest, NullModuleOrMissingTemplateLeavesTheDialog) {
    Dialog page(IDD_PAGE_SONG);
    ASSERT_TRUE(page.Create(host.Handle()));
    const HFONT own = WindowFont(page.Handle());
    RECT before{};
    GetWindowRect(page.Handle(), &before);
    CDlgFontScaler scaler;
    scaler.Apply(nullptr, page.Handle(), IDD_PAGE_SONG, 96.0);
    EXPECT_FALSE(scaler.Applied());
    scaler.Apply(GetModuleHandleW(nullptr), page.Handle(), 4242, 96.0);
    EXPECT_FALSE(scaler.Applied());
    EXPECT_EQ(WindowFont(page.Handle()), own);
    RECT after{};
    GetWindowRect(page.Handle(), &after);
    EXPECT_TRUE(EqualRect(&before, &after));
}

}  // namespace
