#include "CLanguagePack.h"

#include "AnsiText.h"
#include "IMarkup.h"
#include "IModContainer.h"
#include "OwnedRef.h"

#include <cstdlib>
#include <cstring>

namespace {

// The text of a getter's result in the ANSI code page; the result is deleted.
std::string TakeAnsi(IMarkupString* result) {
    OwnedRef<IMarkupString> held(result);
    if (!held) {
        return std::string();
    }
    const wchar_t* text = held->GetString();
    return text ? AnsiFromWide(text) : std::string();
}

}  // namespace

std::string ExpandCarriageReturns(std::string text) {
    size_t at = 0;
    while ((at = text.find("\\r", at)) != std::string::npos) {
        text.replace(at, 2, "\r");
        ++at;
    }
    return text;
}

std::string CutToBuffer(const std::string& text, size_t size) {
    if (size == 0) {
        return std::string();
    }
    return CutAnsi(text, size - 1);
}

CLanguagePack::~CLanguagePack() {
    UnloadLanguagePack();
}

void CLanguagePack::SetContainer(IModContainer* container) noexcept {
    container_ = container;
}

int CLanguagePack::LoadLanguagePack(const std::string& folder, const std::string& file) {
    std::lock_guard<std::mutex> hold(lookupLock_);
    packPath_ = folder + "\\" + file;
    if (loaded_ == 1) {
        return 1;
    }
    loaded_ = LoadPackDocument(packPath_);
    if (loaded_ == 1) {
        LoadPackFont();
    }
    return loaded_;
}

void CLanguagePack::UnloadLanguagePack() noexcept {
    std::lock_guard<std::mutex> hold(lookupLock_);
    DeleteDocument();
    DeleteFont();
    loaded_ = 0;
}

int CLanguagePack::LoadPackDocument(const std::string& path) {
    DeleteDocument();
    if (!container_) {
        return 0;
    }
    document_ = container_->CreateDocument();
    if (!document_) {
        return 0;
    }
    // An unparsed document stays held until the next load or unload: its lookups find nothing.
    return document_->LoadFromFile(WideFromAnsi(path).c_str()) ? 1 : 0;
}

int CLanguagePack::LoadPackFont() {
    if (!document_ || !document_->FindElement(L"language")) {
        return 0;
    }
    const int size = std::atoi(TakeAnsi(document_->GetAttribute(L"fontsize")).c_str());
    const std::string name = TakeAnsi(document_->GetAttribute(L"fontname"));
    document_->RewindAll();
    if (size <= 0 || name.empty()) {
        return 0;
    }
    LOGFONTA description = {};
    description.lfHeight = size;
    const std::string face = CutAnsi(name, sizeof description.lfFaceName - 1);
    std::memcpy(description.lfFaceName, face.data(), face.size());
    HFONT font = CreateFontIndirectA(&description);
    if (!font) {
        return 0;
    }
    DeleteFont();
    font_ = font;
    return 1;
}

std::string CLanguagePack::FindText(const char* module, const char* group, const char* key) {
    std::string result;
    if (!document_ || !module || !group) {
        return result;
    }
    while (document_->FindChildElement(L"module")) {
        if (TakeAnsi(document_->GetChildAttribute(L"name")) != module) {
            continue;
        }
        // Only the first module of that name is searched.
        document_->EnterElement();
        if (document_->FindChildElement(WideFromAnsi(group).c_str())) {
            if (key && *key) {
                document_->EnterElement();
                if (document_->FindChildElement(WideFromAnsi(key).c_str())) {
                    result = TakeAnsi(document_->GetChildText());
                }
            } else {
                result = TakeAnsi(document_->GetChildAttribute(L"name"));
            }
        }
        break;
    }
    document_->RewindAll();
    return result;
}

void CLanguagePack::LookupText(const char* module, const char* group, const char* key,
                               char* buffer, size_t size) {
    if (!buffer || size == 0) {
        return;
    }
    std::string text;
    try {
        std::lock_guard<std::mutex> hold(lookupLock_);
        text = CutToBuffer(ExpandCarriageReturns(FindText(module, group, key)), size);
    } catch (...) {
        text.clear();
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
}

std::string CLanguagePack::LookupText(const char* module, const char* group, const char* key,
                                      size_t maxBytes) {
    std::lock_guard<std::mutex> hold(lookupLock_);
    return CutToBuffer(ExpandCarriageReturns(FindText(module, group, key)), maxBytes + 1);
}

void CLanguagePack::DeleteDocument() noexcept {
    OwnedRef<IMarkup> old(document_);
    document_ = nullptr;
}

void CLanguagePack::DeleteFont() noexcept {
    if (font_) {
        DeleteObject(font_);
        font_ = nullptr;
    }
}
