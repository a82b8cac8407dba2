// What a window shows of its controls, as a user sees it: every visible control lies inside the
// client area of the window that holds it, and no two visible controls that draw text lie over
// each other, unless the layout puts them there on purpose.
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

// Statics with text, buttons with a caption, text boxes and combo boxes; not the dialogs that
// hold controls (pages), nor images.
inline bool DrawsText(HWND control) {
    const std::wstring name = ClassOf(control);
    if (lstrcmpiW(name.c_str(), L"Edit") == 0 || lstrcmpiW(name.c_str(), L"ComboBox") == 0) {
        return true;
    }
    if (lstrcmpiW(name.c_str(), L"Static") == 0) {
        const LONG_PTR type = GetWindowLongPtrW(control, GWL_STYLE) & SS_TYPEMASK;
        if (type == SS_BITMAP || type == SS_ICON || type == SS_ENHMETAFILE) {
            return false;
        }
        return GetWindowTextLengthW(control) > 0;
    }
    if (lstrcmpiW(name.c_str(), L"Button") == 0) {
        return GetWindowTextLengthW(control) > 0;
    }
    return false;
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
    for (size_t i = 0; i < controls.size(); ++i) {
        if (!DrawsText(controls[i])) {
            continue;
        }
        for (size_t j = i + 1; j < controls.size(); ++j) {
            RECT both{};
            const RECT a = ScreenRect(controls[i]);
            const RECT b = ScreenRect(controls[j]);
            if (DrawsText(controls[j]) && IntersectRect(&both, &a, &b) && !isIntended(controls[i], controls[j])) {
                faults.push_back(Describe(controls[i], a) + " overlaps " + Describe(controls[j], b));
            }
        }
    }
    return faults;
}
