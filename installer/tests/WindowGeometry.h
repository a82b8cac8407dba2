// What a window shows of its controls, as a user sees it: every visible control lies inside the
// client area of the window that holds it; no two visible controls that draw text lie over each
// other, nor does an image or a button lie over one, unless the layout puts them there on purpose;
// and every text fits its control in the control's font as the prefix gives it, wrapped where the
// control wraps.
#pragma once

#include "Window.h"

#include <windows.h>

#include <string>
#include <vector>

// Two controls (by id, in either order) that the layout lays over each other on purpose.
struct IntendedOverlap {
    int first;
    int second;
};

namespace window_geometry {

inline std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

inline bool IsClass(HWND window, const wchar_t* name) {
    return lstrcmpiW(ClassOf(window).c_str(), name) == 0;
}

inline bool IsImageStatic(HWND control) {
    const LONG_PTR type = GetWindowLongPtrW(control, GWL_STYLE) & SS_TYPEMASK;
    return IsClass(control, L"Static") && (type == SS_BITMAP || type == SS_ICON || type == SS_ENHMETAFILE);
}

// Statics with text, buttons with a caption, text boxes and combo boxes; not the dialogs that
// hold controls (pages), nor images.
inline bool DrawsText(HWND control) {
    if (IsClass(control, L"Edit") || IsClass(control, L"ComboBox")) {
        return true;
    }
    if (IsClass(control, L"Static")) {
        return !IsImageStatic(control) && GetWindowTextLengthW(control) > 0;
    }
    if (IsClass(control, L"Button")) {
        return GetWindowTextLengthW(control) > 0;
    }
    return false;
}

// Images, and buttons that show only their image (a skin button without a caption): they cover
// whatever text lies under them.
inline bool ShowsOnlyAnImage(HWND control) {
    return IsImageStatic(control) || (IsClass(control, L"Button") && GetWindowTextLengthW(control) == 0);
}

inline std::string Describe(HWND control, const RECT& rect) {
    return "control " + std::to_string(GetDlgCtrlID(control)) + " (" + AnsiFromWide(ClassOf(control)) + " \"" +
           AnsiFromWide(WindowText(control)) + "\") at [" + std::to_string(rect.left) + "," +
           std::to_string(rect.top) + " - " + std::to_string(rect.right) + "," + std::to_string(rect.bottom) + "]";
}

inline RECT ScreenRect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

inline RECT ClientOnScreen(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

inline BOOL CALLBACK CollectVisible(HWND child, LPARAM list) {
    if (IsWindowVisible(child)) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
    }
    return TRUE;
}

// How a control lays its text out: DrawText's format and the part of the client area the text
// may take. False for controls that scroll their text (text boxes), cut it on purpose
// (ellipses) or draw something else.
inline bool TextLayout(HWND control, UINT& format, RECT& area) {
    const LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE);
    GetClientRect(control, &area);
    format = DT_EXPANDTABS;
    if (IsClass(control, L"Static")) {
        const LONG_PTR type = style & SS_TYPEMASK;
        if (style & SS_ELLIPSISMASK) {
            return false;
        }
        if (style & SS_NOPREFIX) {
            format |= DT_NOPREFIX;
        }
        if (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT) {
            // A text static centred vertically draws one line.
            format |= (style & SS_CENTERIMAGE) ? DT_SINGLELINE : DT_WORDBREAK;
            return true;
        }
        if (type == SS_SIMPLE) {
            format |= DT_SINGLELINE;
            return true;
        }
        return type == SS_LEFTNOWORDWRAP;
    }
    if (!IsClass(control, L"Button")) {
        return false;
    }
    const LONG_PTR type = style & BS_TYPEMASK;
    const UINT lines = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
    switch (type) {
    case BS_OWNERDRAW:  // the skin button: one line centred in its client area
        format |= DT_SINGLELINE;
        return true;
    case BS_PUSHBUTTON:
    case BS_DEFPUSHBUTTON:
        InflateRect(&area, -GetSystemMetrics(SM_CXEDGE), -GetSystemMetrics(SM_CYEDGE));
        format |= lines;
        return true;
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE:
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
        area.left += GetSystemMetrics(SM_CXMENUCHECK) + 2;
        format |= lines;
        return true;
    default:
        return false;
    }
}

// Empty when the control's text fits it; else what it needs against what it has.
inline std::string TextFitFault(HWND control) {
    UINT format = 0;
    RECT area{};
    if (!DrawsText(control) || !TextLayout(control, format, area)) {
        return std::string();
    }
    const std::wstring text = WindowText(control);
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    HDC dc = GetDC(control);
    HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT needed{0, 0, width, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed, format | DT_CALCRECT);
    if (previous) {
        SelectObject(dc, previous);
    }
    ReleaseDC(control, dc);
    if (needed.right <= width && needed.bottom <= height) {
        return std::string();
    }
    return "needs " + std::to_string(needed.right) + " x " + std::to_string(needed.bottom) + " pixels for its text, has " +
           std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace window_geometry

// The faults of a top-level window's layout, one line each (empty: none), in screen coordinates.
inline std::vector<std::string> GeometryFaults(HWND top, const std::vector<IntendedOverlap>& intended = {}) {
    using namespace window_geometry;
    std::vector<std::string> faults;
    std::vector<HWND> controls;
    EnumChildWindows(top, &CollectVisible, reinterpret_cast<LPARAM>(&controls));
    for (HWND control : controls) {
        const RECT rect = ScreenRect(control);
        const RECT holder = ClientOnScreen(GetParent(control));
        if (rect.left < holder.left || rect.top < holder.top || rect.right > holder.right ||
            rect.bottom > holder.bottom) {
            faults.push_back(Describe(control, rect) + " leaves the client area [" + std::to_string(holder.left) +
                             "," + std::to_string(holder.top) + " - " + std::to_string(holder.right) + "," +
                             std::to_string(holder.bottom) + "]");
        }
        const std::string fit = TextFitFault(control);
        if (!fit.empty()) {
            faults.push_back(Describe(control, rect) + " " + fit);
        }
    }
    const auto isIntended = [&](HWND a, HWND b) {
        const int idA = GetDlgCtrlID(a);
        const int idB = GetDlgCtrlID(b);
        for (const IntendedOverlap& pair : intended) {
            if ((pair.first == idA && pair.second == idB) || (pair.first == idB && pair.second == idA)) {
                return true;
            }
        }
        return false;
    };
    const auto overlap = [](HWND a, HWND b) {
        RECT both{};
        const RECT first = ScreenRect(a);
        const RECT second = ScreenRect(b);
        return IntersectRect(&both, &first, &second) != FALSE;
    };
    for (size_t i = 0; i < controls.size(); ++i) {
        if (!DrawsText(controls[i])) {
            continue;
        }
        for (size_t j = 0; j < controls.size(); ++j) {
            const HWND other = controls[j];
            // A pair of texts is seen once; an image over a text from the image's side.
            const bool text = j > i && DrawsText(other);
            if ((text || ShowsOnlyAnImage(other)) && overlap(controls[i], other) && !isIntended(controls[i], other)) {
                faults.push_back(text ? Describe(controls[i], ScreenRect(controls[i])) + " overlaps " +
                                            Describe(other, ScreenRect(other))
                                      : Describe(other, ScreenRect(other)) + " lies over " +
                                            Describe(controls[i], ScreenRect(controls[i])));
            }
        }
    }
    return faults;
}
