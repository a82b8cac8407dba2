// A popup holding wizard pages (child dialogs) and showing one of them at a time.
#pragma once

#include "CSkinFrameDlg.h"

#include <windows.h>

#include <vector>

class CWizardSheet : public CSkinPopupDlg {
public:
    explicit CWizardSheet(UINT templateId) : CSkinPopupDlg(templateId) {}

    // false for a null page; true, without change, for a page already in the list.
    bool AddPage(HWND page);
    // The page's index, or -1.
    int FindPage(HWND page) const;
    int PageCount() const noexcept { return static_cast<int>(pages_.size()); }

    // Each returns the page now shown, or null when every page is hidden.
    HWND ShowNextPage();
    HWND ShowPreviousPage();
    HWND ShowLastPage();
    HWND ShowPageAt(int index);

protected:
    // After every page switch, with the page shown (null: none).
    virtual void OnPageShown(HWND page);

private:
    int VisibleIndex() const;
    // Shows the page at the index and hides every other one (all of them for an index outside).
    HWND ShowOnly(int index);

    std::vector<HWND> pages_;
};
