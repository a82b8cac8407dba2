// Gives a dialog the font of its dialog template at a chosen DPI and lays the dialog and its
// controls out again in dialog units of that font, whatever the system's DPI and dialog font.
// Edit, list and combo boxes get a font one pixel taller.
#pragma once

#include "GdiOwners.h"

#include <windows.h>

class CDlgFontScaler {
public:
    CDlgFontScaler() = default;
    ~CDlgFontScaler() = default;
    CDlgFontScaler(const CDlgFontScaler&) = delete;
    CDlgFontScaler& operator=(const CDlgFontScaler&) = delete;

    // Restores first when applied already. A null module or a template that cannot be found or
    // read leaves the dialog as it was.
    void Apply(HINSTANCE module, HWND dialog, UINT templateId, double dpi);
    // Gives the dialog and its controls the previous font back and deletes the fonts Apply made.
    void Restore();

    bool Applied() const noexcept { return dialog_ != nullptr; }
    HFONT DialogFont() const noexcept { return dialogFont_.Get(); }
    HFONT EditFont() const noexcept { return editFont_.Get(); }
    HFONT PreviousFont() const noexcept { return previousFont_; }

private:
    UINT templateId_ = 0;
    HINSTANCE module_ = nullptr;
    HWND dialog_ = nullptr;
    UniqueFont dialogFont_;
    HFONT previousFont_ = nullptr;  // the dialog's own font: not ours to delete
    UniqueFont editFont_;
};
