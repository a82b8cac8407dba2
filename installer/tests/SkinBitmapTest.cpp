// Skin images, CSkinBitmap, CFontSet and CSkinProgress.
#include "CFontSet.h"
#include "CSkinBitmap.h"
#include "CSkinProgress.h"
#include "SkinTestSupport.h"
#include "TestIds.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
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

// Contrast of two colours as WCAG measures it (1 to 21).
double Contrast(COLORREF a, COLORREF b) {
    const auto luminance = [](COLORREF colour) {
        const auto linear = [](int channel) {
            const double c = channel / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(GetRValue(colour)) + 0.7152 * linear(GetGValue(colour)) +
               0.0722 * linear(GetBValue(colour));
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The pixels inside the image's one-pixel edge that stand out from its fill by 3:1 or more.
int GlyphPixels(UINT id, POINT fillAt) {
    const Pixels image = Pixels::OfImage(id);
    const COLORREF fill = image.At(fillAt.x, fillAt.y);
    int count = 0;
    for (int y = 1; y < image.Height() - 1; ++y) {
        for (int x = 1; x < image.Width() - 1; ++x) {
            const COLORREF pixel = image.At(x, y);
            count += pixel != RGB(255, 0, 255) && Contrast(pixel, fill) >= 3.0;
        }
    }
    return count;
}

// The images without a caption say what they are: a glyph that stands out from the fill in every
// state, the empty option box only its edge.
TEST(SkinImages, CaptionlessImagesCarryAGlyph) {
    struct Case {
        const char* what;
        UINT ids[4];
        POINT fillAt;
        int minimum;
    };
    const Case cases[] = {
        {"ticked option", {168}, {1, 1}, 12},
        {"close", {138, 139, 140, 145}, {3, 3}, 20},
        {"minimise", {141, 143, 144, 146}, {3, 3}, 12},
        {"browse", {166, 165, 164, 163}, {3, 3}, 40},
        {"result", {170, 171}, {6, 16}, 40},
    };
    for (const Case& test : cases) {
        for (const UINT id : test.ids) {
            if (id != 0) {
                EXPECT_GE(GlyphPixels(id, test.fillAt), test.minimum) << test.what << " " << id;
            }
        }
    }
    EXPECT_EQ(GlyphPixels(169, {6, 6}), 0) << "the empty box is empty";
    const Pixels empty = Pixels::OfImage(169);
    const COLORREF page = Pixels::OfImage(129).At(250, 190);
    EXPECT_GE(Contrast(empty.At(0, 6), page), 3.0) << "the empty box's edge on the page";
    EXPECT_GE(Contrast(Pixels::OfImage(168).At(6, 1), page), 3.0) << "the ticked box on the page";
}

// Every button's four states can be told apart by their fill.
TEST(SkinImages, ButtonStatesDiffer) {
    const UINT sets[][4] = {{133, 134, 135, 136}, {138, 139, 140, 145}, {141, 143, 144, 146},
                            {151, 152, 150, 149}, {155, 156, 154, 153}, {159, 160, 158, 157},
                            {166, 165, 164, 163}};
    for (const auto& states : sets) {
        for (int a = 0; a < 4; ++a) {
            for (int b = a + 1; b < 4; ++b) {
                EXPECT_NE(Pixels::OfImage(states[a]).At(3, 3), Pixels::OfImage(states[b]).At(3, 3))
                    << states[a] << " " << states[b];
            }
        }
    }
}

// The licence page shows the top 380 rows of its 381-row background: its border closes there.
TEST(SkinImages, LicenceBackgroundBorderLiesInsideThePage) {
    const Pixels background = Pixels::OfImage(172);
    ASSERT_EQ(background.Height(), 381);
    EXPECT_EQ(background.At(250, 379), background.At(0, 190));
    EXPECT_NE(background.At(250, 378), background.At(250, 379));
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
