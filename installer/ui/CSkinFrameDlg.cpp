/*
 * Runs dialogs that draw their own frame: one class composes the whole client area in a memory
 * image, and a class derived from it adds a background bitmap, a title and caption buttons. Paint
 * keeps a fixed order: skin, child windows drawing themselves into the image, window region cut
 * from the corner pixels, copy to the screen. The popup's buttons exist as objects from its
 * constructor, get windows in OnInitDialog and places at the first paint, and go with the window.
 * SetBackground has to run before OnInitDialog, because the background's size decides the
 * window's.
 */
#include "CSkinFrameDlg.h"

#include "SkinMessages.h"

#include <windowsx.h>

namespace {

struct ChildPaint {
    HWND frame;
    HDC image;
};

BOOL CALLBACK DrawChild(HWND child, LPARAM context) {
    const auto* paint = reinterpret_cast<const ChildPaint*>(context);
    RECT rect{};
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, paint->frame, reinterpret_cast<POINT*>(&rect), 2);
    // SendMessageW returns only after the child has handled the message, so the rectangle on this
    // stack stays valid while it is used. Returning TRUE keeps the enumeration going.
    SendMessageW(child, WM_SKIN_DRAWCHILD, reinterpret_cast<WPARAM>(&rect), reinterpret_cast<LPARAM>(paint->image));
    return TRUE;
}

RECT ClientRectOnScreen(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// The rectangle a control of the dialog takes in the dialog's client coordinates; a drop-down
// combo box counts with its list, whose height the template gives.
RECT ControlRect(HWND dialog, HWND control) {
    RECT rect{};
    wchar_t className[16]{};
    GetClassNameW(control, className, 16);
    // MoveWindow on a drop-down combo box takes the height with the list open; scaling the closed
    // height instead would leave the list no room. If the message fails, the plain window
    // rectangle serves.
    if (lstrcmpiW(className, L"ComboBox") != 0 ||
        !SendMessageW(control, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&rect))) {
        GetWindowRect(control, &rect);
    }
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

int ScaleBy(int value, int to, int from) {
    return MulDiv(value, to, from);
}

// The right and bottom edges lie outside, as in a RECT: with left 0 and right 10, x = 9 is inside
// and x = 10 is not.
bool Inside(int x, int y, int left, int top, int right, int bottom) {
    return x >= left && x < right && y >= top && y < bottom;
}

}  // namespace

// The null brush leaves a control's background unpainted, so the skin already there shows around
// the text. It is a stock object and needs no deleting.
HBRUSH TransparentStaticColours(HDC dc) {
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

// ---- CSkinFrameDlg

CSkinFrameDlg::CSkinFrameDlg(UINT templateId) : Dialog(templateId) {}

CSkinFrameDlg::~CSkinFrameDlg() {
    // Does nothing after WM_DESTROY, which has already emptied both pointers; it matters for a
    // dialog that never got that message.
    DestroyCaptionButtons();
}

BOOL CSkinFrameDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    HWND frame = Handle();
    SetWindowLongPtrW(frame, GWL_STYLE,
                      GetWindowLongPtrW(frame, GWL_STYLE) | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    struct Caption {
        CSkinBtn* button;
        int id;
        const wchar_t* tip;
    };
    const Caption captions[] = {{closeButton_.get(), kCloseCommand, L"关闭"},
                                {minimiseButton_.get(), kMinimiseCommand, L"最小化"}};
    for (const Caption& caption : captions) {
        // A derived class chooses its caption buttons by filling these pointers before this method
        // runs; a null one is left out.
        if (!caption.button) {
            continue;
        }
        // 10 by 10 is a starting size: SetBitmaps later gives the button the size of its normal
        // image.
        HWND window = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 10, 10, frame,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(caption.id)),
                                      GetModuleHandleW(nullptr), nullptr);
        if (window && caption.button->Subclass(window)) {
            caption.button->SetTooltipText(caption.tip);
        } else if (window) {
            // Without the subclass the window would show as a plain system button, so it is
            // removed again.
            DestroyWindow(window);
        }
    }
    // Kept for HitTest: a dialog that is itself a child window gets no caption band to be dragged
    // by.
    childWindow_ = (GetWindowLongPtrW(frame, GWL_STYLE) & WS_CHILD) != 0;
    return TRUE;
}

// The base frame has no skin; a derived class paints its background here, before the child windows
// draw over it.
void CSkinFrameDlg::OnDrawSkin(HDC) {}

// With a client 500 wide and a minimise button 27 wide, the close button starts at 463 and the
// minimise button at 500 - 38 - 27 = 435, which leaves one pixel between them. The width is read
// from the window, so the button images must be set by then.
void CSkinFrameDlg::LayoutCaptionButtons(const RECT& client) {
    const int width = client.right - client.left;
    auto place = [](CSkinBtn* button, int x) {
        if (!button || !button->Handle()) {
            return;
        }
        RECT rect{};
        GetWindowRect(button->Handle(), &rect);
        MoveWindow(button->Handle(), x, 4, rect.right - rect.left, rect.bottom - rect.top, TRUE);
    };
    place(closeButton_.get(), width - 37);
    if (minimiseButton_ && minimiseButton_->Handle()) {
        RECT rect{};
        GetWindowRect(minimiseButton_->Handle(), &rect);
        place(minimiseButton_.get(), width - 38 - (rect.right - rect.left));
    }
}

void CSkinFrameDlg::BuildWindowRegion(HDC image) {
    RECT window{};
    RECT client{};
    GetWindowRect(Handle(), &window);
    GetClientRect(Handle(), &client);
    POINT origin{0, 0};
    ClientToScreen(Handle(), &origin);
    // A window region counts from the window's top-left corner, the image's pixels from the
    // client's; left and top are the difference between the two.
    const int left = origin.x - window.left;
    const int top = origin.y - window.top;
    const int width = client.right;
    const int height = client.bottom;

    UniqueRegion shape(CreateRectRgn(0, 0, window.right - window.left, window.bottom - window.top));
    UniqueRegion inside(CreateRectRgn(left, top, left + width, top + height));
    if (!shape || !inside) {
        return;
    }
    // Only the client part stays visible: a frame or caption that the system would draw around it
    // is cut off.
    CombineRgn(shape.Get(), shape.Get(), inside.Get(), RGN_AND);
    // Only the four 10x10 corner squares are searched: key pixels elsewhere stay painted.
    auto cut = [&](int x, int y) {
        if (GetPixel(image, x, y) == kSkinKeyColour) {
            UniqueRegion pixel(CreateRectRgn(left + x, top + y, left + x + 1, top + y + 1));
            CombineRgn(shape.Get(), shape.Get(), pixel.Get(), RGN_DIFF);
        }
    };
    // y runs through the top ten rows and height - 10 + y through the bottom ten, rows 290 to 299
    // at a height of 300. The two calls of cut do the same for the left and right columns.
    for (int y : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
        for (int row : {y, height - 10 + y}) {
            for (int x = 0; x < 10; ++x) {
                cut(x, row);
                cut(width - 10 + x, row);
            }
        }
    }
    // Setting the region redraws the window: doing it at every paint would paint without end.
    if (lastShape_ && EqualRgn(lastShape_.Get(), shape.Get())) {
        return;
    }
    // SetWindowRgn takes the handle over, so a copy for the next comparison is made first. It is
    // kept only when the call succeeds; otherwise the next paint tries again.
    UniqueRegion kept(CreateRectRgn(0, 0, 0, 0));
    if (!kept || CombineRgn(kept.Get(), shape.Get(), nullptr, RGN_COPY) == ERROR) {
        return;
    }
    if (SetWindowRgn(Handle(), shape.Get(), TRUE)) {
        shape.Release();  // the system owns it now
        lastShape_ = std::move(kept);
    }
}

void CSkinFrameDlg::StretchBitmap(HBITMAP bitmap, HDC dc, int left, int top, int right, int bottom) {
    if (!bitmap || !dc) {
        return;
    }
    // Each direction is decided by itself: onto a 400 by 300 target, a 500 by 200 bitmap gives its
    // left 400 columns unscaled and its 200 rows stretched to 300.
    int width = 0;
    int height = 0;
    GetBitmapSize(bitmap, width, height);
    const int targetWidth = right - left;
    const int targetHeight = bottom - top;
    MemoryDc source(CreateCompatibleDC(dc));
    if (!source) {
        return;
    }
    SelectedObject selected(source.Get(), bitmap);
    // A larger bitmap is cut to the rectangle, a smaller one stretched over it.
    StretchBlt(dc, left, top, targetWidth, targetHeight, source.Get(), 0, 0,
               width < targetWidth ? width : targetWidth, height < targetHeight ? height : targetHeight, SRCCOPY);
}

void CSkinFrameDlg::LoadBitmapResource(UniqueBitmap& bitmap, UINT id) {
    bitmap.Reset(static_cast<HBITMAP>(
        LoadImageW(ResourceModule(), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR)));
}

// Gives 0 by 0 for a null bitmap or a failed query. CSkinPopupDlg takes a zero size to mean that
// there is no background to fit to.
void CSkinFrameDlg::GetBitmapSize(HBITMAP bitmap, int& width, int& height) {
    BITMAP info{};
    width = 0;
    height = 0;
    if (bitmap && GetObjectW(bitmap, sizeof info, &info) == sizeof info) {
        width = info.bmWidth;
        height = info.bmHeight;
    }
}

void CSkinFrameDlg::Paint() {
    HWND frame = Handle();
    RECT client{};
    GetClientRect(frame, &client);
    // The placing waits for the first paint because the popup's OnInitDialog sets the button
    // images, and with them the widths, only after the base one has created the windows.
    if (!firstPaintDone_) {
        LayoutCaptionButtons(client);
        firstPaintDone_ = true;
    }
    PaintDc dc(frame);
    MemoryDc memory(dc.Get() ? CreateCompatibleDC(dc.Get()) : nullptr);
    UniqueBitmap image(dc.Get() ? CreateCompatibleBitmap(dc.Get(), client.right, client.bottom) : nullptr);
    if (!memory || !image) {
        return;
    }
    SelectedObject selected(memory.Get(), image.Get());
    // The new device context's default brush and pen give a white area with a black outline, which
    // remains where nothing is drawn over it.
    Rectangle(memory.Get(), client.left, client.top, client.right, client.bottom);
    OnDrawSkin(memory.Get());
    ChildPaint paint{frame, memory.Get()};
    EnumChildWindows(frame, &DrawChild, reinterpret_cast<LPARAM>(&paint));
    // The corner pixels are read from the image, so the skin and the children must be in it by
    // now.
    BuildWindowRegion(memory.Get());
    BitBlt(dc.Get(), 0, 0, client.right, client.bottom, memory.Get(), 0, 0, SRCCOPY);
}

LRESULT CSkinFrameDlg::HitTest(LPARAM point) {
    // The macros keep the sign: on a monitor left of or above the main one, screen coordinates are
    // negative.
    const int x = GET_X_LPARAM(point);
    const int y = GET_Y_LPARAM(point);
    const RECT r = ClientRectOnScreen(Handle());
    if (!Inside(x, y, r.left, r.top, r.right, r.bottom)) {
        return CallDefault(WM_NCHITTEST, 0, point);
    }
    // The dead zones are tested before the caption band, so neither the outer border nor the
    // corner squares can drag the window, even at the top.
    const int b = borderWidth_;
    const int c = cornerSize_;
    // The outermost band of the client area, its corners included, takes no clicks.
    const RECT inner{r.left + b, r.top + b, r.right - b, r.bottom - b};
    if (!Inside(x, y, inner.left, inner.top, inner.right, inner.bottom)) {
        return HTNOWHERE;
    }
    if (Inside(x, y, inner.left, inner.top, inner.left + c, inner.top + c) ||
        Inside(x, y, inner.right - c, inner.top, inner.right, inner.top + c) ||
        Inside(x, y, inner.left, inner.bottom - c, inner.left + c, inner.bottom) ||
        Inside(x, y, inner.right - c, inner.bottom - c, inner.right, inner.bottom)) {
        return HTNOWHERE;
    }
    // HTCAPTION makes the system move the window when this band is dragged, although no system
    // caption is drawn. The caption buttons lie in the band but, as child windows, get hit tests
    // of their own.
    if (!childWindow_ && y < r.top + kCaptionBand) {
        return HTCAPTION;
    }
    return CallDefault(WM_NCHITTEST, 0, point);
}

void CSkinFrameDlg::DestroyCaptionButtons() {
    for (std::unique_ptr<CSkinBtn>* button : {&closeButton_, &minimiseButton_}) {
        if (*button) {
            // Detach hands the window back before it is destroyed, so the object is no longer
            // attached to it when reset deletes the object.
            if (HWND window = (*button)->Detach()) {
                DestroyWindow(window);
            }
            button->reset();
        }
    }
}

LRESULT CSkinFrameDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        // A minimised window has no client area to compose, so the base class handles the message.
        if (IsIconic(Handle())) {
            break;
        }
        Paint();
        return 0;
    case WM_ERASEBKGND:
        // Paint covers the client area with a finished image; erasing before it would only
        // flicker.
        return 1;
    case WM_SETCURSOR:
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        return TRUE;
    case WM_SIZING: {
        const LRESULT result = Dialog::WindowProc(message, wParam, lParam);
        // The skin is laid over the whole client area, so a new size makes all of it stale, not
        // just the newly uncovered strip.
        InvalidateRect(Handle(), nullptr, TRUE);
        return result;
    }
    // A double click on the caption sends 0xF032, which the mask turns into 0xF030, so it is
    // stopped. SC_MINIMIZE, 0xF020, stays 0xF020 and passes.
    case WM_SYSCOMMAND:
        // The frame is never maximised (SC_MAXIMIZE and its double-click form among these).
        if ((wParam & 0xF030) == 0xF030) {
            return 0;
        }
        break;
    case WM_NCHITTEST:
        return HitTest(lParam);
    case WM_COMMAND:
        if (LOWORD(wParam) == kMinimiseCommand) {
            ShowWindow(Handle(), SW_MINIMIZE);
            return 0;
        }
        break;
    case WM_DESTROY: {
        // The base class handles the message while the buttons still exist. The system destroys
        // child windows only after the parent's WM_DESTROY, so the button windows can still be
        // destroyed here.
        const LRESULT result = Dialog::WindowProc(message, wParam, lParam);
        DestroyCaptionButtons();
        return result;
    }
    default:
        break;
    }
    return Dialog::WindowProc(message, wParam, lParam);
}

// ---- CSkinPopupDlg

CSkinPopupDlg::CSkinPopupDlg(UINT templateId)
    : CSkinFrameDlg(templateId),
      captionFont_(CreateFontW(14, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, L"宋体")) {
    closeButton_ = std::make_unique<CSkinBtn>();
    minimiseButton_ = std::make_unique<CSkinBtn>();
    titleColour_ = RGB(0, 0, 0);
}

void CSkinPopupDlg::SetBackground(UINT bitmapId) {
    LoadBitmapResource(background_, bitmapId);
    GetBitmapSize(background_.Get(), backgroundWidth_, backgroundHeight_);
}

void CSkinPopupDlg::FitControlsToBackground() {
    FitControlsToClient(Handle(), backgroundWidth_, backgroundHeight_);
}

BOOL CSkinPopupDlg::OnInitDialog() {
    if (backgroundWidth_ && backgroundHeight_) {
        // Has to come before the base call: the client still has the template's size, from which
        // the scaling starts, and the caption buttons, which must not be scaled, do not exist yet.
        FitControlsToBackground();
    }
    CSkinFrameDlg::OnInitDialog();
    if (backgroundWidth_ && backgroundHeight_) {
        // The window has no frame: the client is the background, whole. A template's frame
        // (DS_MODALFRAME) would leave a smaller client, cutting the skin's right and bottom border
        // and shaping only one of its corners.
        const LONG_PTR frameStyles = WS_BORDER | WS_DLGFRAME | WS_THICKFRAME;
        const LONG_PTR frameExStyles = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE | WS_EX_STATICEDGE;
        SetWindowLongPtrW(Handle(), GWL_STYLE, GetWindowLongPtrW(Handle(), GWL_STYLE) & ~frameStyles);
        SetWindowLongPtrW(Handle(), GWL_EXSTYLE, GetWindowLongPtrW(Handle(), GWL_EXSTYLE) & ~frameExStyles);
        // SWP_FRAMECHANGED makes the system work out the frame again after the style change;
        // without it the old frame's measures could stay in use.
        SetWindowPos(Handle(), nullptr, 0, 0, backgroundWidth_, backgroundHeight_,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
    if (minimiseButton_ && minimiseButton_->Handle()) {
        minimiseButton_->SetBitmaps(141, 143, 144, 146, 3);
        minimiseButton_->SetTooltipText(L"");
    }
    if (closeButton_ && closeButton_->Handle()) {
        closeButton_->SetBitmaps(138, 139, 140, 145, 3);
        closeButton_->SetTooltipText(L"");
    }
    return TRUE;
}

void CSkinPopupDlg::OnDrawSkin(HDC memoryDc) {
    RECT client{};
    GetClientRect(Handle(), &client);
    if (background_) {
        StretchBitmap(background_.Get(), memoryDc, client.left, client.top, client.right, client.bottom);
    }
    // Read anew at each paint, so a changed window title shows at the next one. Mode and colour
    // are put back because the caller goes on drawing into the same device context.
    const std::wstring title = WindowText(Handle());
    if (title.empty()) {
        return;
    }
    RECT band{60, 6, client.right - 40, 22};
    const int previousMode = SetBkMode(memoryDc, TRANSPARENT);
    const COLORREF previousColour = SetTextColor(memoryDc, titleColour_);
    {
        SelectedObject font(memoryDc, captionFont_.Get());
        DrawTextW(memoryDc, title.c_str(), static_cast<int>(title.size()), &band, DT_VCENTER | DT_SINGLELINE);
    }
    SetTextColor(memoryDc, previousColour);
    SetBkMode(memoryDc, previousMode);
}

void CSkinPopupDlg::OnCancelRequest() {
    EndDialog(IDCANCEL);
}

HBRUSH CSkinPopupDlg::OnCtlColor(HDC dc, HWND control, UINT type) {
    // The base class is asked for every control type, but for static controls its brush gives way
    // to the null brush, so the skin shows behind the labels.
    HBRUSH brush = CSkinFrameDlg::OnCtlColor(dc, control, type);
    return type == CTLCOLOR_STATIC ? TransparentStaticColours(dc) : brush;
}

bool CSkinPopupDlg::OnCommand(WORD id, WORD code, HWND control) {
    if (id == kCloseCommand) {
        // The close button goes through OnCancelRequest instead of calling EndDialog here, so what
        // closing does is decided in that method.
        OnCancelRequest();
        return true;
    }
    return CSkinFrameDlg::OnCommand(id, code, control);
}

LRESULT CSkinPopupDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE:
        return 0;  // the caption buttons keep their first-paint places
    case WM_SETCURSOR: {
        // wParam names the window under the cursor. A child's default handling passes WM_SETCURSOR
        // to its parent first, so the hand can be chosen here, and TRUE stops the child from
        // setting its own. Elsewhere the base class sets the arrow.
        const auto over = reinterpret_cast<HWND>(wParam);
        if (over && ((closeButton_ && over == closeButton_->Handle()) ||
                     (minimiseButton_ && over == minimiseButton_->Handle()))) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
        break;
    }
    default:
        break;
    }
    return CSkinFrameDlg::WindowProc(message, wParam, lParam);
}

void FitControlsToClient(HWND dialog, int width, int height) {
    RECT client{};
    GetClientRect(dialog, &client);
    const int fromWidth = client.right - client.left;
    const int fromHeight = client.bottom - client.top;
    // MulDiv returns -1 for a zero divisor, which would misplace the controls, and a zero target
    // would collapse them; in either case they stay as they are.
    if (fromWidth <= 0 || fromHeight <= 0 || width <= 0 || height <= 0) {
        return;
    }
    // The template's dialog units give the controls their places in the dialog font's pixels,
    // which a skin's fixed size does not follow: where the font is larger than the one the
    // templates were drawn for, the bottom rows would lie beyond the skin. The controls keep their
    // places relative to the template's whole area.
    for (HWND control = GetWindow(dialog, GW_CHILD); control; control = GetWindow(control, GW_HWNDNEXT)) {
        const RECT rect = ControlRect(dialog, control);
        // Edges are scaled, not sizes, so controls that touched still touch after rounding. From a
        // width of 500 to 400, left 100 and right 200 become 80 and 160.
        const int left = ScaleBy(rect.left, width, fromWidth);
        const int top = ScaleBy(rect.top, height, fromHeight);
        const int right = ScaleBy(rect.right, width, fromWidth);
        const int bottom = ScaleBy(rect.bottom, height, fromHeight);
        MoveWindow(control, left, top, right - left, bottom - top, FALSE);
    }
}

// The point is in screen coordinates, as WM_NCHITTEST delivers it. With the client's top at 200
// and a band of 30, y = 229 is in and y = 230 is not; x and an upper limit are not checked.
bool InTopBand(HWND window, LPARAM point, int band) {
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    return GET_Y_LPARAM(point) < origin.y + band;
}
