#include "PkgmanEntry.h"

#include "IMarkup.h"
#include "MarkupText.h"

#include <windows.h>

namespace {

bool SameNameIgnoringCase(const std::wstring& a, const wchar_t* b) {
    return CompareStringOrdinal(a.c_str(), -1, b, -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

void BuildPkgmanEntry(const wchar_t* name, IMarkup& pkgman, IMarkup& work, std::wstring& entry) {
    if (!name) {
        name = L"";
    }
    work.SetDocumentText(entry.c_str());
    work.FindElement(L"pkgman");
    work.EnterElement();
    while (work.FindElement(L"pkg")) {
        if (SameNameIgnoringCase(TakeText(work.GetAttribute(L"name")), name)) {
            entry = TakeText(work.GetMarkup());
            return;
        }
    }

    work.AddElement(L"pkg", L"");
    work.SetAttribute(L"name", name);
    if (pkgman.FindElement(L"default") && pkgman.FindChildElement(nullptr)) {
        do {
            const std::wstring type = TakeText(pkgman.GetChildElementName());
            work.RewindChild();
            if (!work.FindChildElement(type.c_str())) {
                work.AddChildMarkup(TakeText(pkgman.GetChildMarkup()).c_str());
            }
        } while (pkgman.FindChildElement(nullptr));
    }
    entry = TakeText(work.GetMarkup());
}

void ReducePkgmanEntry(IMarkup& pkgman, IMarkup& work, std::wstring& entry) {
    if (!work.SetDocumentText(entry.c_str()) || !work.IsWellFormed() || !work.FindElement(nullptr)) {
        return;
    }
    if (!pkgman.FindElement(L"default") || !pkgman.EnterElement()) {
        return;
    }
    while (pkgman.FindElement(nullptr)) {
        work.RewindChild();
        if (!work.FindChildElement(TakeText(pkgman.GetElementName()).c_str())) {
            break;
        }
        bool same = true;
        for (int32_t number = 0;; ++number) {
            const std::wstring attribute = TakeText(pkgman.GetAttributeNameAt(number));
            if (attribute.empty()) {
                break;
            }
            if (TakeText(pkgman.GetAttribute(attribute.c_str())) !=
                TakeText(work.GetChildAttribute(attribute.c_str()))) {
                same = false;
                break;
            }
        }
        if (!same) {
            break;
        }
        work.RemoveChildElement();
    }
    work.RewindChild();
    const wchar_t* text = work.FindChildElement(nullptr) ? work.GetDocumentText() : nullptr;
    entry = text ? text : L"";
    pkgman.LeaveElement();
}
