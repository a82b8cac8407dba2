/*
 * Turns a subclassed button window into an owner-drawn one whose look follows a state index into
 * four images. The state changes from two sides: DrawItem derives it from the owner-draw flags,
 * while mouse-move and timer messages switch hover on and off and draw at once. Both end in
 * DrawButton, which composes image, caption and focus mark in memory, rebuilds the window region
 * when regionDirty_ is set, and copies the result to the window. By WM_SKIN_DRAWCHILD a parent can
 * also have the button paint itself into the parent's own image.
 */
#include "CSkinBtn.h"

#include "SkinMessages.h"

#include <commctrl.h>

#include <vector>

namespace {

// A font of the given size in tenths of a point for the screen's DPI.
HFONT CreatePointFont(int tenths, const wchar_t* face) {
    WindowDc screen(nullptr);
    // 96 serves when there is no screen device context. 72 points to the inch, in tenths, make the
    // 720 below: 90 tenths at 96 DPI give 12 pixels, negated to mean the character height.
    const int dpi = screen ? GetDeviceCaps(screen.Get(), LOGPIXELSY) : 96;
    return CreateFontW(-MulDiv(tenths, dpi, 720), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}

}  // namespace

CSkinBtn::CSkinBtn() : captionFont_(CreatePointFont(90, L"微软雅黑")) {}

CSkinBtn::~CSkinBtn() {
    // The timer and the tooltip go first, while the button's window is still attached. The tooltip
    // may already have been destroyed along with its owner, hence the IsWindow test.
    timer_.Stop();
    if (tooltip_ && IsWindow(tooltip_)) {
        DestroyWindow(tooltip_);
    }
    Detach();
}

void CSkinBtn::PreSubclassWindow() {
    timer_.SetWindow(Handle());
    const LONG_PTR style = GetWindowLongPtrW(Handle(), GWL_STYLE);
    // The type bits hold one number, not separate flags, so they are cleared as a whole before
    // BS_OWNERDRAW goes in. From then on the parent gets WM_DRAWITEM for this button.
    SetWindowLongPtrW(Handle(), GWL_STYLE, (style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | BS_OWNERDRAW);
    InvalidateRect(Handle(), nullptr, TRUE);
    hoverAllowed_ = IsWindowEnabled(Handle()) != FALSE;
}

int CSkinBtn::SetBitmaps(UINT normal, UINT hover, UINT pressed, UINT disabled, int mode) {
    // Modes 0 to 3 load the same four images. A missing resource is not reported: its image stays
    // empty and the result is still 1.
    if (mode < 0 || mode > 3) {
        return 0;
    }
    const UINT ids[4] = {normal, hover, pressed, disabled};
    for (int i = 0; i < 4; ++i) {
        images_[i].LoadFromResource(nullptr, ids[i]);
    }
    regionDirty_ = true;
    if (Handle() && !images_[Normal].IsEmpty()) {
        RECT place{};
        GetWindowRect(Handle(), &place);
        // GetWindowRect gives screen coordinates, but MoveWindow places a child in its parent's
        // client coordinates.
        MapWindowPoints(nullptr, GetParent(Handle()), reinterpret_cast<POINT*>(&place), 2);
        MoveWindow(Handle(), place.left, place.top, images_[Normal].Width(), images_[Normal].Height(), TRUE);
    }
    return 1;
}

void CSkinBtn::SetTextColors(COLORREF text, COLORREF second) {
    textColour_ = text;
    secondColour_ = second;
    if (Handle()) {
        RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }
}

int CSkinBtn::SetTooltipText(const std::wstring& text) {
    if (!Handle()) {
        return -1;
    }
    if (!tooltip_) {
        INITCOMMONCONTROLSEX classes{sizeof classes, ICC_WIN95_CLASSES};
        InitCommonControlsEx(&classes);
        tooltip_ = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Handle(), nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
        if (!tooltip_) {
            return -1;
        }
        SendMessageW(tooltip_, TTM_ACTIVATE, TRUE, 0);
    }
    TTTOOLINFOW tool{};
    // The version 2 size leaves out the structure's last field, so common controls older than
    // version 6 accept it too.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = Handle();
    tool.uId = reinterpret_cast<UINT_PTR>(Handle());
    // Removing the tool first lets a later call replace the text; on the first call there is
    // nothing to remove. lpszText is not const, so the text is handed over in a writable copy.
    SendMessageW(tooltip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    std::wstring copy = text;
    tool.lpszText = &copy[0];
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    return 0;
}

void CSkinBtn::SetState(int state) {
    // The region is marked only on a real change: another image may have another outline, while
    // the same state would scan the same pixels again for nothing.
    if (state != state_) {
        state_ = state;
        regionDirty_ = true;
    }
}

void CSkinBtn::DrawItem(const DRAWITEMSTRUCT& item) {
    // Hover shows on any enabled button, focused or not; pressed is the held state.
    int state = Normal;
    // Disabled outranks pressed, and pressed outranks hover. Disabling also bars hover until
    // WM_ENABLE reads the window's state again.
    if (item.itemState & ODS_DISABLED) {
        state = Disabled;
        hoverAllowed_ = false;
    } else if (item.itemState & ODS_SELECTED) {
        state = Pressed;
    } else if (hover_) {
        state = Hover;
    }
    SetState(state);
    DrawButton();
}

void CSkinBtn::DrawCaption(HDC dc, RECT rect) const {
    const std::wstring caption = WindowText(Handle());
    if (caption.empty()) {
        return;
    }
    const int previousMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF previousColour = SetTextColor(dc, state_ == Disabled ? kDisabledTextColour : textColour_);
    {
        SelectedObject font(dc, captionFont_.Get());
        DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &rect,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    SetTextColor(dc, previousColour);
    SetBkMode(dc, previousMode);
}

void CSkinBtn::DrawFocusMark(HDC dc, RECT rect) const {
    // At 6 pixels or fewer across or down, an inset of 3 from both sides would leave no frame to
    // draw.
    if (GetFocus() != Handle() || rect.right - rect.left <= 2 * kFocusInset ||
        rect.bottom - rect.top <= 2 * kFocusInset) {
        return;
    }
    InflateRect(&rect, -kFocusInset, -kFocusInset);
    const COLORREF previousText = SetTextColor(dc, RGB(0, 0, 0));
    const COLORREF previousBack = SetBkColor(dc, RGB(255, 255, 255));
    DrawFocusRect(dc, &rect);
    SetBkColor(dc, previousBack);
    SetTextColor(dc, previousText);
}

void CSkinBtn::Click() {
    if (!Handle() || !IsWindowEnabled(Handle())) {
        return;
    }
    SendMessageW(GetParent(Handle()), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(Handle()), BN_CLICKED),
                 reinterpret_cast<LPARAM>(Handle()));
}

// Starts from the full rectangle and subtracts the key-coloured runs of the composed image. The
// caller must not have the image selected into a device context, as GetDIBits requires.
void CSkinBtn::RebuildRegion(HDC memoryDc, HBITMAP image, int width, int height) {
    UniqueRegion region(CreateRectRgn(0, 0, width, height));
    if (!region) {
        return;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the rows run from the top down, so row y of the buffer is row y of
    // the window.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<DWORD> pixels(static_cast<size_t>(width) * height);
    if (GetDIBits(memoryDc, image, 0, height, pixels.data(), &info, DIB_RGB_COLORS) != height) {
        return;
    }
    // Every key-coloured pixel is cut out, a row's run of them at once.
    const DWORD key = 0x00FF00FF;
    for (int y = 0; y < height; ++y) {
        const DWORD* row = &pixels[static_cast<size_t>(y) * width];
        for (int x = 0; x < width;) {
            if ((row[x] & 0x00FFFFFF) != key) {
                ++x;
                continue;
            }
            // With key pixels at x = 0, 1 and 2, end stops at 3, one rectangle from 0 to 3 is
            // removed and the scan goes on at 3. The mask drops the unused high byte.
            int end = x;
            while (end < width && (row[end] & 0x00FFFFFF) == key) {
                ++end;
            }
            UniqueRegion cut(CreateRectRgn(x, y, end, y + 1));
            CombineRgn(region.Get(), region.Get(), cut.Get(), RGN_DIFF);
            x = end;
        }
    }
    if (SetWindowRgn(Handle(), region.Get(), TRUE)) {
        region.Release();  // the system owns it now
    }
}

void CSkinBtn::DrawButton() {
    if (!Handle()) {
        return;
    }
    RECT client{};
    GetClientRect(Handle(), &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    WindowDc dc(Handle());
    MemoryDc memory(dc ? CreateCompatibleDC(dc.Get()) : nullptr);
    UniqueBitmap image(dc ? CreateCompatibleBitmap(dc.Get(), width, height) : nullptr);
    if (!memory || !image || width <= 0 || height <= 0) {
        return;
    }
    {
        // This block ends the image's selection before RebuildRegion reads its bits; the image is
        // selected again for the copy to the window.
        SelectedObject selected(memory.Get(), image.Get());
        // Where the state has no image the button shows the face colour under its caption.
        FillRect(memory.Get(), &client, GetSysColorBrush(COLOR_BTNFACE));
        RECT at = client;
        images_[state_].DrawAnchored(memory.Get(), &at);
        DrawCaption(memory.Get(), client);
        DrawFocusMark(memory.Get(), client);
    }
    if (regionDirty_) {
        RebuildRegion(memory.Get(), image.Get(), width, height);
        regionDirty_ = false;
    }
    SelectedObject selected(memory.Get(), image.Get());
    TransparentBlt(dc.Get(), 0, 0, width, height, memory.Get(), 0, 0, width, height, kSkinKeyColour);
}

bool CSkinBtn::CursorInside() const {
    POINT cursor{};
    RECT rect{};
    return GetCursorPos(&cursor) && GetWindowRect(Handle(), &rect) && PtInRect(&rect, cursor);
}

LRESULT CSkinBtn::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SKIN_DRAWCHILD: {
        auto* rect = reinterpret_cast<RECT*>(wParam);
        auto dc = reinterpret_cast<HDC>(lParam);
        if (rect && dc && IsWindowVisible(Handle())) {
            // The rectangle is in the parent's client coordinates and dc holds the parent's image.
            // The image is drawn with a copy, because drawing sets right and bottom to the
            // bitmap's extent while caption and focus mark need the full rectangle.
            RECT at = *rect;
            images_[state_].DrawAnchoredTransparent(dc, &at, kSkinKeyColour);
            DrawCaption(dc, *rect);
            DrawFocusMark(dc, *rect);
        }
        return 0;
    }
    case WM_GETDLGCODE: {
        // Owner-drawn buttons never become the dialog's default, so the dialog manager would
        // give Enter to the default button even while this one has the focus: the focused button
        // takes Enter itself.
        const LRESULT code = CallDefault(message, wParam, lParam);
        const auto* key = reinterpret_cast<const MSG*>(lParam);
        if (key && (key->message == WM_KEYDOWN || key->message == WM_CHAR) && key->wParam == VK_RETURN) {
            return code | DLGC_WANTMESSAGE;
        }
        return code;
    }
    case WM_KEYDOWN:
        if (wParam == VK_RETURN) {
            Click();
            return 0;
        }
        break;
    case WM_CHAR:
        // The key press has already clicked, so the character that follows it is swallowed.
        if (wParam == VK_RETURN) {
            return 0;
        }
        break;
    case WM_MOUSEMOVE:
        if (tooltip_) {
            // The tool is registered without TTF_SUBCLASS, so the tooltip learns of mouse moves
            // only through these relayed messages.
            MSG relay{Handle(), WM_MOUSEMOVE, wParam, lParam, 0, {}};
            SendMessageW(tooltip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relay));
        }
        // Runs once per entry, since hover_ stays set until the timer finds the cursor outside.
        // The button draws itself here without waiting for a WM_DRAWITEM.
        if (!hover_ && hoverAllowed_) {
            hover_ = true;
            state_ = Hover;
            regionDirty_ = true;
            if (CursorInside()) {
                DrawButton();
            }
            timer_.Start(10);
        }
        break;
    case WM_TIMER:
        // Polling the cursor position takes the place of a leave message.
        if (wParam == kHoverTimer && hover_ && hoverAllowed_ && !CursorInside()) {
            timer_.Stop();
            hover_ = false;
            state_ = Normal;
            regionDirty_ = true;
            DrawButton();
        }
        break;
    case WM_ENABLE: {
        const LRESULT result = CallDefault(message, wParam, lParam);
        hoverAllowed_ = IsWindowEnabled(Handle()) != FALSE;
        return result;
    }
    case WM_ERASEBKGND:
        // The first erase sets the full client rectangle as the region. Later ones only report the
        // background as done, since DrawButton fills its own image before copying it.
        if (!erased_) {
            RECT client{};
            GetClientRect(Handle(), &client);
            UniqueRegion whole(CreateRectRgnIndirect(&client));
            if (whole && SetWindowRgn(Handle(), whole.Get(), TRUE)) {
                whole.Release();
            }
            erased_ = true;
        }
        return 1;
    default:
        break;
    }
    return Window::WindowProc(message, wParam, lParam);
}
