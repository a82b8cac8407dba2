// Messages between the skinned frames and the windows inside them.
#pragma once

#include <windows.h>

// Sent by a frame's paint to each descendant window: wParam points to a RECT with the window's
// rectangle in the frame's client coordinates, lParam is the frame's off-screen DC (HDC). Valid
// during the call only. A skin button draws itself there; other windows ignore it.
constexpr UINT WM_SKIN_DRAWCHILD = WM_USER + 41;

// The key colour of the skin images: such pixels are cut out of shaped windows or left unpainted.
constexpr COLORREF kSkinKeyColour = RGB(255, 0, 255);
