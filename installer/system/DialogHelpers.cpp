#include "DialogHelpers.h"

void SetItemTextAndRedraw(HWND dialog, int controlId, const char* text) {
    HWND control = GetDlgItem(dialog, controlId);
    if (!control) {
        return;
    }
    SetWindowTextA(control, text);
    RECT screen = {};
    GetWindowRect(control, &screen);
    RECT rect = screen;
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    InvalidateRect(dialog, &rect, TRUE);
    HWND parent = GetParent(dialog);
    if (parent) {
        rect = screen;
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
        InvalidateRect(parent, &rect, TRUE);
    }
}

void RedrawBehind(HWND control, const RECT& screen) {
    HWND top = GetAncestor(control, GA_ROOT);
    if (!top) {
        return;
    }
    RECT rect = screen;
    MapWindowPoints(nullptr, top, reinterpret_cast<POINT*>(&rect), 2);
    RedrawWindow(top, &rect, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}
