// Where a dialog's control lies compared with what its window shows.
#pragma once

#include <windows.h>

// True when the control with that id exists and its whole window rectangle lies inside the client
// rectangle of the dialog, so that the dialog shows all of it.
inline bool LiesInsideClient(HWND dialog, int id) {
    const HWND control = GetDlgItem(dialog, id);
    RECT client{};
    RECT rect{};
    if (!control || !GetClientRect(dialog, &client) || !GetWindowRect(control, &rect)) {
        return false;
    }
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect.left >= client.left && rect.top >= client.top && rect.right <= client.right &&
           rect.bottom <= client.bottom && rect.right > rect.left && rect.bottom > rect.top;
}
