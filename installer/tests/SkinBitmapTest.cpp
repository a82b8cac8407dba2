// Skin images, CSkinBitmap, CFontSet and CSkinProgress.
#include "CFontSet.h"
#include "CSkinBitmap.h"
#include "CSkinProgress.h"
#include "SkinTestSupport.h"
#include "TestIds.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

namespace {

struct ImageSize {
    UINT first;
    UINT last;
    int width;
    int height;
};

// Every image the installer's windows name, at the size its window expects.
const ImageSize kImages[] = {
    {129, 129, 500, 380}, {131, 131, 297, 163}, {133, 136, 66, 22},  {138, 140, 25, 22},
    {141, 141, 25, 22},   {143, 146, 25, 22},   {149, 152, 284, 39}, {153, 156, 122, 39},
    {157, 160, 82, 26},   {161, 162, 442, 10},  {163, 166, 29, 28},  {167, 167, 302, 28},
    {168, 169, 13, 13},   {170, 171, 32, 32},   {172, 172, 500, 381},
};

TEST(SkinImages, EveryImageLoadsAtItsSize) {
    for (const ImageSize& size : kImages) {
        for (UINT id = size.first; id <= size.last; ++id) {
            CSkinBitmap image;
            EXPECT_EQ(image.LoadFromResource(nullptr, id), size.width) << id;
            EXPECT_EQ(image.Width(), size.width) << id;
            EXPECT_EQ(image.Height(), size.height) << id;
            EXPECT_FALSE(image.IsEmpty()) << id;
        }
    }
    HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(128), IMAGE_ICON, 32, 32, 0));
    EXPECT_NE(icon, nullptr);
    if (icon) {
        DestroyIcon(icon);
    }
}

TEST(SkinImages, ShapedImagesHaveKeyCornersAndDistinctStates) {
    const Pixels background = Pixels::OfImage(129);
    EXPECT_EQ(background.At(0, 0), RGB(255, 0, 255));
    EXPECT_EQ(background.At(499, 379), RGB(255, 0, 255));
    EXPECT_NE(background.At(250, 190), RGB(255, 0, 255));
    const UINT states[] = {133, 134, 135, 136};
    for (UINT a : states) {
        EXPECT_EQ(Pixels::OfImage(a).At(0, 0), RGB(255, 0, 255)) << a;
        for (UINT b : states) {
            if (a != b) {
                EXPECT_NE(Pixels::OfImage(a).At(30, 10), Pixels::OfImage(b).At(30, 10)) << a << " " << b;
            }
        }
    }
}

TEST(SkinBitmap, MissingImageIsEmptyAndDrawsNothing) {
    CSkinBitmap image;
    ASSERT_EQ(image.LoadFromResource(nullptr, 133), 66);
    EXPECT_EQ(image.LoadFromResource(nullptr, 7777), 0);
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_EQ(image.Width(), 0);

    Canvas canvas(80, 30);
    HDC memory = canvas.Dc();

    RECT rect{5, 4, 6, 5};
    image.DrawAnchored(memory, &rect);
    EXPECT_EQ(rect.right, 6);
    EXPECT_EQ(canvas.WhitePixels(), 80 * 30);

    // Anchored drawing: the image in its own size at the corner, the rectangle grown to it.
    ASSERT_EQ(image.LoadFromResource(nullptr, 134), 66);
    image.DrawAnchored(memory, &rect);
    EXPECT_EQ(rect.right, 5 + 66);
    EXPECT_EQ(rect.bottom, 4 + 22);
    const Pixels drawn = canvas.Read();
    EXPECT_EQ(drawn.At(5, 4), RGB(255, 0, 255));  // copied as it is, key pixel included
    EXPECT_EQ(drawn.At(30, 14), Pixels::OfImage(134).At(25, 10));

    canvas.Clear();
    RECT again{5, 4, 5, 4};
    image.DrawAnchoredTransparent(memory, &again, RGB(255, 0, 255));
    const Pixels keyed = canvas.Read();
    EXPECT_EQ(keyed.At(5, 4), RGB(255, 255, 255));  // the key pixel leaves the target alone
    EXPECT_EQ(keyed.At(30, 14), Pixels::OfImage(134).At(25, 10));
}

TEST(FontSet, FourFontsOfTheTable) {
    CFontSet fonts;
    struct Expected {
        int height;
        int weight;
    };
    const Expected expected[] = {{14, 700}, {13, 400}, {14, 700}, {12, 400}};
    for (int i = 0; i < CFontSet::kCount; ++i) {
        LOGFONTW font{};
        ASSERT_EQ(GetObjectW(fonts.Font(i), sizeof font, &font), static_cast<int>(sizeof font)) << i;
        EXPECT_EQ(font.lfHeight, expected[i].height) << i;
        EXPECT_EQ(font.lfWeight, expected[i].weight) << i;
        EXPECT_EQ(font.lfCharSet, GB2312_CHARSET) << i;
        EXPECT_EQ(std::wstring(font.lfFaceName), L"宋体") << i;
    }
    EXPECT_EQ(fonts.Font(4), nullptr);
}

// A host dialog with a progress static bound to a CSkinProgress of 442 x 10 pixels.
class ProgressHost : public Dialog {
public:
    ProgressHost() : Dialog(IDD_TEST_HOST) {}
    CSkinProgress bar;

protected:
    BOOL OnInitDialog() override {
        bar.SubclassItem(Handle(), IDC_TEST_PROGRESS);
        MoveWindow(bar.Handle(), 10, 150, 442, 10, FALSE);
        return TRUE;
    }
};

TEST(SkinProgress, FillsItsShareOfTheBar) {
    ProgressHost host;
    ASSERT_TRUE(host.Create(nullptr));
    SetWindowPos(host.Handle(), HWND_TOP, 20, 20, 480, 200, SWP_SHOWWINDOW);
    Pump(50);
    const Pixels background = Pixels::OfImage(CSkinProgress::kBackgroundBitmap);
    const Pixels fill = Pixels::OfImage(CSkinProgress::kFillBitmap);

    struct Case {
        int value;
        int kept;
        int filled;  // pixels of the 442 drawn from the fill
    };
    const Case cases[] = {{50, 50, 221}, {150, 100, 442}, {0, 0, 0}, {-20, -20, 0}, {1, 1, 4}, {99, 99, 437}};
    for (const Case& c : cases) {
        host.bar.SetProgressPos(c.value);
        EXPECT_EQ(host.bar.Position(), c.kept) << c.value;
        const Pixels shown = Pixels::OfWindow(host.bar.Handle());
        int mismatches = 0;
        for (int x = 0; x < 442; ++x) {
            for (int y : {0, 5, 9}) {
                const COLORREF expected = x < c.filled ? fill.At(x, y) : background.At(x, y);
                mismatches += shown.At(x, y) != expected;
            }
        }
        EXPECT_EQ(mismatches, 0) << "position " << c.value;
    }
}

}  // namespace
