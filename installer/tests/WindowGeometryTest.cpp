// The geometry check on small fixtures: a window with the finish page's controls, placed as the
// page places them today or as a case changes them, in the page's fonts (Microsoft YaHei 9 points,
// the result text 10 points).
#include "WindowGeometry.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

enum class Kind { Image, Label, Result, ImageButton, CaptionButton };

struct Control {
    int id;
    Kind kind;
    const wchar_t* text;
    int x, y, width, height;
};

// The finish page after a successful install, as the page places its controls.
const std::vector<Control> kFinishPage = {
    {1026, Kind::ImageButton, L"", 234, 70, 32, 32},
    {1033, Kind::Result, L"Halvo 宽带客户端 安装成功！", 30, 115, 440, 48},
    {1032, Kind::Image, L"", 50, 261, 13, 13},
    {1023, Kind::Label, L"开机时自动运行 Halvo 宽带客户端", 65, 260, 200, 15},
    {1034, Kind::Image, L"", 50, 281, 13, 13},
    {1024, Kind::Label, L"立即运行 Halvo 宽带客户端", 65, 280, 200, 15},
    {1035, Kind::Image, L"", 50, 301, 13, 13},
    {1025, Kind::Label, L"安装 Lumora 浏览器", 65, 300, 200, 15},
    {1038, Kind::CaptionButton, L"安 装 成 功", 340, 320, 122, 39},
};

HFONT YaHei(int points) {
    return CreateFontW(-MulDiv(points, 96, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"微软雅黑");
}

// A visible top-level window of 500 x 380 client pixels holding the controls.
class Fixture {
public:
    explicit Fixture(const std::vector<Control>& controls) {
        RECT frame{0, 0, 500, 380};
        AdjustWindowRectEx(&frame, WS_POPUP, FALSE, 0);
        window_ = CreateWindowExW(0, L"Static", L"", WS_POPUP | WS_VISIBLE | SS_NOTIFY, 0, 0,
                                  frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, nullptr, nullptr);
        for (const Control& c : controls) {
            DWORD style = WS_CHILD | WS_VISIBLE;
            const wchar_t* kind = L"Static";
            switch (c.kind) {
            case Kind::Image:
                style |= SS_BITMAP | SS_CENTERIMAGE | SS_NOTIFY;
                break;
            case Kind::Label:
                style |= SS_LEFT | SS_NOTIFY;
                break;
            case Kind::Result:
                style |= SS_CENTER;
                break;
            case Kind::ImageButton:
            case Kind::CaptionButton:
                kind = L"Button";
                style |= BS_OWNERDRAW;
                break;
            }
            HWND control = CreateWindowExW(0, kind, c.text, style, c.x, c.y, c.width, c.height, window_,
                                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), nullptr, nullptr);
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(c.kind == Kind::Result ? result_ : text_), FALSE);
        }
    }
    ~Fixture() {
        DestroyWindow(window_);
        DeleteObject(text_);
        DeleteObject(result_);
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    HWND Handle() const { return window_; }

private:
    HWND window_ = nullptr;
    HFONT text_ = YaHei(9);
    HFONT result_ = YaHei(10);
};

// The finish page with some controls placed or labelled otherwise.
std::vector<Control> FinishPageWith(const std::vector<Control>& changed) {
    std::vector<Control> controls = kFinishPage;
    for (const Control& change : changed) {
        for (Control& control : controls) {
            if (control.id == change.id) {
                control = change;
            }
        }
    }
    return controls;
}

bool HasFault(const std::vector<std::string>& faults, int id, const std::string& what, int otherId = 0) {
    const std::string control = "control " + std::to_string(id) + " ";
    const std::string other = "control " + std::to_string(otherId) + " ";
    for (const std::string& fault : faults) {
        if (fault.rfind(control, 0) == 0 && fault.find(what) != std::string::npos &&
            (otherId == 0 || fault.find(other) != std::string::npos)) {
            return true;
        }
    }
    return false;
}

std::string Joined(const std::vector<std::string>& faults) {
    std::string text;
    for (const std::string& fault : faults) {
        text += "\n  " + fault;
    }
    return text;
}

TEST(WindowGeometry, FinishPageAsPlacedTodayHasNoFault) {
    Fixture page(kFinishPage);
    const std::vector<std::string> faults = GeometryFaults(page.Handle());
    EXPECT_TRUE(faults.empty()) << Joined(faults);
}

// Each case breaks the page in one way; the check names the control that is at fault.
TEST(WindowGeometry, FinishPageFaultsAreSeen) {
    std::wstring longResult;
    for (int i = 0; i < 6; ++i) {
        longResult += L"请重新运行安装程序，或者与客户服务联系。";
    }
    struct Case {
        const char* what;
        std::vector<Control> changed;
        int id;
        const char* fault;
        int otherId;
    } cases[] = {
        // The template's places at SimSun's dialog units: the result text over the options.
        {"old finish placement",
         {{1026, Kind::ImageButton, L"", 170, 200, 32, 32},
          {1033, Kind::Result, L"Halvo 宽带客户端 安装成功！", 32, 263, 468, 41}},
         1032, "lies over", 1033},
        {"result image over the result text", {{1026, Kind::ImageButton, L"", 234, 120, 32, 32}}, 1026, "lies over", 1033},
        {"option image over its label", {{1034, Kind::Image, L"", 60, 281, 13, 13}}, 1034, "lies over", 1024},
        {"result text longer than its control", {{1033, Kind::Result, longResult.c_str(), 30, 115, 440, 48}}, 1033,
         "for its text", 0},
        {"label on one line that needs two", {{1023, Kind::Label, L"开机时自动运行 Halvo 宽带客户端 并检查更新", 65, 260, 200, 15}},
         1023, "for its text", 0},
        {"caption wider than its button", {{1038, Kind::CaptionButton, L"安装成功，单击这里完成安装", 340, 320, 122, 39}}, 1038,
         "for its text", 0},
    };
    for (const Case& test : cases) {
        Fixture page(FinishPageWith(test.changed));
        const std::vector<std::string> faults = GeometryFaults(page.Handle());
        EXPECT_TRUE(HasFault(faults, test.id, test.fault, test.otherId)) << test.what << ":" << Joined(faults);
    }
}

// A label wraps where the words break: two lines in a control two lines high fit.
TEST(WindowGeometry, WrappedTextThatFitsIsNoFault) {
    Fixture page(FinishPageWith({{1023, Kind::Label, L"开机时自动运行 Halvo 宽带客户端 并检查更新", 65, 250, 200, 30}}));
    const std::vector<std::string> faults = GeometryFaults(page.Handle());
    EXPECT_TRUE(faults.empty()) << Joined(faults);
}

}  // namespace
