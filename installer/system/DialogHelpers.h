// Dialog texts on skinned backgrounds.
#pragma once

#include <windows.h>

// Sets the control's text and repaints its rectangle in the dialog and in the dialog's parent, so
// that a control drawn over a skinned background shows the background again behind the new text.
void SetItemTextAndRedraw(HWND dialog, int controlId, const char* text);

// Repaints the screen rectangle in the control's top-level window and in every window inside it,
// the top-level window first: a transparent control there shows the background again behind its
// new text, font or size instead of its earlier drawings.
void RedrawBehind(HWND control, const RECT& screen);
