#include "CLanguageSelection.h"

#include "AnsiText.h"
#include "CDeploySession.h"
#include "FileHelpers.h"
#include "IMarkup.h"
#include "IModContainer.h"
#include "IPkgInfo.h"
#include "OwnedRef.h"

#include <windows.h>

#include <cwchar>

namespace {

std::string TakeAnsi(IMarkupString* result) {
    OwnedRef<IMarkupString> held(result);
    const wchar_t* text = held ? held->GetString() : nullptr;
    return text ? AnsiFromWide(text) : std::string();
}

bool IsDigits(const std::string& text, size_t from, size_t to) {
    if (to <= from || to - from > 5) {
        return false;
    }
    for (size_t i = from; i < to; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           EqualNoCase(WideFromAnsi(text.substr(0, prefix.size())), WideFromAnsi(prefix));
}

}  // namespace

bool IsLanguageCode(const std::string& text) {
    const size_t separator = text.find('_');
    if (separator == std::string::npos) {
        return IsDigits(text, 0, text.size());
    }
    return IsDigits(text, 0, separator) && IsDigits(text, separator + 1, text.size());
}

bool HasViewPackFor(CDeploySession& session, const std::string& code) {
    IPkgInfo** packages = session.Packages();
    const std::wstring wanted = WideFromAnsi(code);
    for (int32_t i = 0; packages && i < session.PackageCount(); ++i) {
        const wchar_t* keywords = packages[i] ? packages[i]->GetKeywords() : nullptr;
        if (!keywords || !std::wcsstr(keywords, L"(ViewPack)")) {
            continue;
        }
        OwnedRef<IMarkup> copy(packages[i]->GetMarkup());
        if (!copy) {
            continue;
        }
        copy->RewindChild();
        if (copy->FindChildElement(L"language")) {
            copy->EnterElement();
            if (copy->FindChildElement(L"code")) {
                OwnedRef<IMarkupString> text(copy->GetChildText());
                const wchar_t* found = text ? text->GetString() : nullptr;
                if (found && EqualNoCase(WideFromAnsi(AnsiFromWide(found)), wanted)) {
                    return true;
                }
            }
            copy->LeaveElement();
        }
    }
    return false;
}

bool CLanguageSelection::FillLanguageList(IModContainer* container, CDeploySession& session,
                                          const std::string& setupFolder, int* index) {
    *index = -1;
    entries_.clear();
    OwnedRef<IMarkup> document(container ? container->CreateDocument() : nullptr);
    if (!document || !document->LoadFromFile(WideFromAnsi(setupFolder + "\\Setup.xml").c_str())) {
        return false;
    }
    m_mapDescToCode.clear();
    document->FindElement(L"Language");
    while (document->FindChildElement(L"option")) {
        const std::string code = TakeAnsi(document->GetChildAttribute(L"code"));
        if (!code.empty() && code == m_strCode) {
            break;
        }
    }
    document->EnterElement();
    while (document->FindChildElement(nullptr)) {
        const std::string code = TakeAnsi(document->GetChildAttribute(L"code"));
        const std::string desc = TakeAnsi(document->GetChildAttribute(L"desc"));
        // Only a language code names a folder: "..\x" would reach outside the language folders.
        if (!IsLanguageCode(code)) {
            continue;
        }
        const std::string pack = setupFolder + "\\Common\\Language\\" + code + "\\Language.xml";
        if (pack.size() >= MAX_PATH || !IsFile(pack) || !HasViewPackFor(session, code)) {
            continue;
        }
        entries_.push_back({desc, code});
        if (EqualNoCase(WideFromAnsi(code), WideFromAnsi(m_strCode))) {
            *index = static_cast<int>(entries_.size()) - 1;
        }
        m_mapDescToCode.emplace(desc, code);
    }
    return true;
}

int CLanguageSelection::Preselect(const std::string& setupFolder, int index) const {
    if (entries_.empty()) {
        return -1;
    }
    if (index != -1) {
        return index;
    }
    char preferred[256] = "";
    GetPrivateProfileStringA("LANGUAGE", "default", "", preferred, sizeof preferred,
                             (setupFolder + "\\Language.ini").c_str());
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (StartsWithNoCase(entries_[i].desc, preferred)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void CLanguageSelection::SelectDescription(const std::string& desc) {
    const auto found = m_mapDescToCode.find(desc);
    if (found != m_mapDescToCode.end()) {
        m_strCode = found->second;
    }
}
