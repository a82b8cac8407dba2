// A wizard page: a child dialog laid out for 96 DPI that lets the frame's painting show through,
// passes the drag of its top band to its parent and hands Enter on to it, unless a button of the
// page has the focus and takes it. Enter and Escape never end a page.
#pragma once

#include "CDlgFontScaler.h"
#include "Window.h"

#include <windows.h>

class CSkinPage : public Dialog {
public:
    static constexpr int kDragBand = 31;

    explicit CSkinPage(UINT templateId) : Dialog(templateId) {}
    ~CSkinPage() override;

    // Before the wizard leaves the visible page: a negative result keeps the page.
    virtual int OnLeave() { return 0; }
    // After the wizard has shown the page.
    virtual int OnEnter() { return 0; }
    // The page's finish action.
    virtual int OnFinish() { return 0; }

    bool PreTranslateMessage(MSG& message) override;
    const CDlgFontScaler& FontScaler() const noexcept { return fontScaler_; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT type) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    CDlgFontScaler fontScaler_;

private:
    bool ControlTakesEnter(const MSG& message) const;
};
