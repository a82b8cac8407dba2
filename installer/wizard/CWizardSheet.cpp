#include "CWizardSheet.h"

#include <algorithm>

bool CWizardSheet::AddPage(HWND page) {
    if (!page) {
        return false;
    }
    if (FindPage(page) < 0) {
        pages_.push_back(page);
    }
    return true;
}

int CWizardSheet::FindPage(HWND page) const {
    if (!page) {
        return -1;
    }
    const auto found = std::find(pages_.begin(), pages_.end(), page);
    return found == pages_.end() ? -1 : static_cast<int>(found - pages_.begin());
}

int CWizardSheet::VisibleIndex() const {
    for (size_t i = 0; i < pages_.size(); ++i) {
        if (IsWindowVisible(pages_[i])) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

HWND CWizardSheet::ShowOnly(int index) {
    HWND shown = nullptr;
    const HWND focus = GetFocus();
    bool focusHidden = false;
    for (size_t i = 0; i < pages_.size(); ++i) {
        if (static_cast<int>(i) == index) {
            shown = pages_[i];
            ShowWindow(shown, SW_SHOW);
        } else {
            focusHidden = focusHidden || (focus && (focus == pages_[i] || IsChild(pages_[i], focus)));
            ShowWindow(pages_[i], SW_HIDE);
        }
    }
    // A control of a hidden page would keep the keyboard focus (the system leaves it there) and
    // its page would take the keys meant for the page now shown.
    if (focusHidden) {
        SetFocus(shown ? shown : Handle());
    }
    OnPageShown(shown);
    return shown;
}

HWND CWizardSheet::ShowNextPage() {
    if (pages_.empty()) {
        return nullptr;
    }
    return ShowOnly(VisibleIndex() + 1);
}

HWND CWizardSheet::ShowPreviousPage() {
    if (pages_.empty()) {
        return nullptr;
    }
    const int visible = VisibleIndex();
    return ShowOnly(visible < 0 ? -1 : visible - 1);
}

HWND CWizardSheet::ShowLastPage() {
    if (pages_.empty()) {
        return nullptr;
    }
    return ShowOnly(PageCount() - 1);
}

HWND CWizardSheet::ShowPageAt(int index) {
    return ShowOnly(index);
}

void CWizardSheet::OnPageShown(HWND) {}
