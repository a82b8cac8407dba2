#include "CInstallContext.h"

#include "IMarkup.h"
#include "IModContainer.h"

#include <windows.h>

#include <cwchar>
#include <string>

namespace {

constexpr wchar_t BackupSuffix[] = L"_backup";
constexpr size_t BackupSuffixLength = sizeof BackupSuffix / sizeof BackupSuffix[0] - 1;

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// The folder in UTF-16 without trailing separators; a root ("C:\", "\") keeps its own. Empty when
// the text is null, empty or cannot be converted. Separators are looked for only after the
// conversion: a trail byte of a double-byte character can be the byte of "\".
std::wstring FolderText(const char* folder) {
    if (!folder || !*folder) {
        return {};
    }
    const int length = MultiByteToWideChar(CP_ACP, 0, folder, -1, nullptr, 0);
    if (length <= 1) {
        return {};
    }
    std::wstring text(static_cast<size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_ACP, 0, folder, -1, text.data(), length) != length) {
        return {};
    }
    text.resize(static_cast<size_t>(length) - 1);
    while (text.size() > 1 && IsSeparator(text.back()) && !(text.size() == 3 && text[1] == L':')) {
        text.pop_back();
    }
    return text;
}

// Copies the text when it fits with `reserve` more characters; a shortened folder would name
// another one.
bool CopyFolder(const std::wstring& text, size_t reserve, wchar_t (&field)[CInstallContext::FolderCapacity]) {
    if (text.size() + reserve > CInstallContext::FolderCapacity - 1) {
        return false;
    }
    wmemcpy(field, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

CInstallContext::CInstallContext(const char* installDir, const char* sourceDir,
                                 IModContainer* container) noexcept {
    try {
        const std::wstring install = FolderText(installDir);
        if (!install.empty() && CopyFolder(install, BackupSuffixLength, installDir_)) {
            wmemcpy(backupDir_, installDir_, install.size());
            wmemcpy(backupDir_ + install.size(), BackupSuffix, BackupSuffixLength + 1);
        }
        CopyFolder(FolderText(sourceDir), 0, sourceDir_);
    } catch (const std::bad_alloc&) {
        // No memory to convert a folder: it stays empty, and the installer refuses the package.
    }
    if (container) {
        envDocument_.Assign(container->CreateDocument());
    }
}

void CInstallContext::SetPackEnvDocument(const wchar_t* markup) noexcept {
    if (envDocument_) {
        envDocument_->SetDocumentText(markup ? markup : L"");
    }
}

const wchar_t* CInstallContext::GetEnvValue(IPkgInfo*, const wchar_t* name) noexcept {
    IMarkup* document = envDocument_.Get();
    if (!document || !name || !*name || !document->IsWellFormed()) {
        return nullptr;
    }
    document->RewindAll();
    if (!document->FindElement(L"PackEnv") || !document->FindChildElement(name)) {
        return nullptr;
    }
    lastValue_.Clear();
    lastValue_.AttachMarkupString(document->GetChildText());
    return lastValue_.GetWide();
}
