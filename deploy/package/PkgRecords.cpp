// Installed-package records: one registry value per top-level package, mirrored in the factory's
// manage file, and the descriptors of installed packages built from them.
#include "PkgFactoryModule.h"

#include "ILogModule.h"
#include "IMarkup.h"
#include "IPkgInfo.h"
#include "DocumentText.h"
#include "MarkupText.h"
#include "OwnedRef.h"
#include "PkgInfo.h"
#include "PkgPath.h"
#include "PkgmanEntry.h"
#include "RegistryKey.h"
#include "TextCase.h"

#include <vector>

namespace {

const wchar_t xmlDeclaration[] = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

const wchar_t manageFileTemplate[] =
    L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    L"<pkgxml>\r\n<pkglist>\r\n</pkglist>\r\n<pkgman>\r\n</pkgman>\r\n</pkgxml>\r\n";

const wchar_t manageFileName[] = L"DefaultPkg.xml";

std::wstring NameOf(IPkgInfo* package) {
    const wchar_t* name = package ? package->GetName() : nullptr;
    return name ? name : L"";
}

bool FileExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    if (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) {
        return folder + name;
    }
    return folder + L"\\" + name;
}

// Moves to the first `pkg` of the level whose name is the segment, exactly or without regard to
// case.
bool FindNamedPackage(IMarkup& document, const std::wstring& segment, bool ignoreCase) {
    while (document.FindElement(L"pkg")) {
        const std::wstring name = TakeText(document.GetAttribute(L"name"));
        if (ignoreCase ? EqualsIgnoringCase(name, segment) : name == segment) {
            return true;
        }
    }
    return false;
}

// Removes the main element's first child of that name, when it has one.
void RemoveFirstChild(IMarkup& document, const wchar_t* name) {
    document.RewindChild();
    if (document.FindChildElement(name)) {
        document.RemoveChildElement();
    }
}

// The package's own `pkg` element as it stands now, or empty.
std::wstring PackageMarkup(IPkgInfo* package) {
    OwnedRef<IMarkup> markup(package->GetMarkup());
    if (!markup || !markup->FindElement(L"pkg")) {
        return std::wstring();
    }
    return TakeText(markup->GetMarkup());
}

}  // namespace

bool UpdateRecordTree(const std::wstring& path, IPkgInfo* package, const wchar_t* installXml,
                      IMarkup* document) {
    if (!package || !document) {
        return false;
    }
    std::wstring segment;
    std::wstring rest;
    bool more = false;
    if (!SplitRecordSegment(path, segment, rest, more)) {
        return false;
    }
    const bool found = FindNamedPackage(*document, segment, true);
    if (found && more) {
        if (!document->EnterElement()) {
            return false;
        }
        if ((!document->FindElement(L"pkglist") && !document->AddElement(L"pkglist", nullptr)) ||
            !document->EnterElement()) {
            document->LeaveElement();
            return false;
        }
        const bool result = UpdateRecordTree(rest, package, installXml, document);
        document->LeaveElement();
        document->LeaveElement();
        return result;
    }
    if (found && installXml) {
        // The package's XML replaces the element in place, keeping the installed sub-packages.
        std::wstring savedList;
        document->RewindChild();
        if (document->FindChildElement(L"pkglist")) {
            savedList = TakeText(document->GetChildMarkup());
        }
        const std::wstring current = PackageMarkup(package);
        if (current.empty() || !document->RemoveElement() || !document->AddMarkup(current.c_str())) {
            return false;
        }
        // A top-level package whose own name holds its parent's path sits under the parent by its
        // last segment, as the walk found it.
        if (TakeText(document->GetAttribute(L"name")) != segment &&
            !document->SetAttribute(L"name", segment.c_str())) {
            return false;
        }
        RemoveFirstChild(*document, L"pkglist");
        if (!savedList.empty() && !document->AddChildMarkup(savedList.c_str())) {
            return false;
        }
        RemoveFirstChild(*document, L"install");
        return document->AddChildMarkup(installXml);
    }
    if (found) {
        return document->RemoveElement();
    }
    if (more) {
        return false;
    }
    if (!installXml) {
        return true;
    }
    OwnedRef<IMarkup> copy(package->GetMarkup());
    if (!copy || !copy->FindElement(L"pkg") || !copy->SetAttribute(L"name", segment.c_str())) {
        return false;
    }
    RemoveFirstChild(*copy.Get(), L"pkglist");
    RemoveFirstChild(*copy.Get(), L"install");
    if (!copy->AddChildMarkup(installXml)) {
        return false;
    }
    return document->AddMarkup(DocumentText(*copy.Get()).c_str());
}

RecordRead PkgFactoryModule::ReadPkgRecord(const std::wstring& path, std::wstring& text) const {
    text.clear();
    HKEY opened = nullptr;
    const LONG openResult = RegOpenKeyExW(rootKey_, registryPath_.c_str(), 0, KEY_READ, &opened);
    if (openResult == ERROR_FILE_NOT_FOUND) {
        return RecordRead::Missing;
    }
    if (openResult != ERROR_SUCCESS) {
        return RecordRead::Failed;
    }
    const RegistryKey key(opened);
    DWORD values = 0;
    if (RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                         nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        return RecordRead::Failed;
    }
    if (values == 0) {
        return RecordRead::Missing;
    }
    const std::wstring valueName = FirstSegment(path);
    DWORD size = 0;
    LONG result = RegQueryValueExW(key.Get(), valueName.c_str(), nullptr, nullptr, nullptr, &size);
    // A value that grows between the calls is read again at its new size.
    for (int attempt = 0; result == ERROR_SUCCESS && attempt < 8; ++attempt) {
        std::vector<BYTE> data(static_cast<size_t>(size) + 2, 0);
        DWORD read = size;
        result = RegQueryValueExW(key.Get(), valueName.c_str(), nullptr, nullptr, data.data(), &read);
        if (result == ERROR_MORE_DATA) {
            size = read;
            result = ERROR_SUCCESS;
            continue;
        }
        if (result != ERROR_SUCCESS) {
            break;
        }
        const auto* chars = reinterpret_cast<const wchar_t*>(data.data());
        size_t length = 0;
        const size_t limit = (static_cast<size_t>(read) + 1) / sizeof(wchar_t);
        while (length < limit && chars[length]) {
            ++length;
        }
        text.assign(chars, length);
        return text.empty() ? RecordRead::Missing : RecordRead::Found;
    }
    return result == ERROR_FILE_NOT_FOUND ? RecordRead::Missing : RecordRead::Failed;
}

bool PkgFactoryModule::WritePkgRecord(IPkgInfo* package, const wchar_t* installXml) {
    if (!package || !rootKey_) {
        return false;
    }
    const std::wstring fullName = NameOf(package);
    std::wstring valueName;
    std::wstring rest;
    const bool oneSegment = SplitFirstSegment(fullName, valueName, rest);
    HKEY opened = nullptr;
    const LONG openResult =
        installXml ? RegCreateKeyExW(rootKey_, registryPath_.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                     nullptr, &opened, nullptr)
                   : RegOpenKeyExW(rootKey_, registryPath_.c_str(), 0, KEY_READ | KEY_WRITE, &opened);
    if (openResult != ERROR_SUCCESS) {
        return false;
    }
    const RegistryKey key(opened);
    std::wstring record;
    switch (ReadPkgRecord(fullName, record)) {
    case RecordRead::Failed:
        return false;  // never a new record over one that could not be read
    case RecordRead::Missing: {
        if (!installXml || !oneSegment) {
            return false;
        }
        OwnedRef<IMarkup> own(package->GetMarkup());
        if (!own || !own->FindElement(L"pkg")) {
            return false;
        }
        RemoveFirstChild(*own.Get(), L"pkglist");
        record = DocumentText(*own.Get());
        break;
    }
    case RecordRead::Found:
        break;
    }
    OwnedRef<IMarkup> document(NewDocument());
    if (!document || !document->SetDocumentText(record.c_str()) || !document->IsWellFormed()) {
        return false;
    }
    const bool updated = UpdateRecordTree(fullName, package, installXml, document.Get());
    document->RewindAll();
    if (!updated) {
        return false;
    }
    std::wstring text = document->FindElement(nullptr) ? DocumentText(*document.Get()) : std::wstring();
    if (text.empty()) {
        return RegDeleteValueW(key.Get(), valueName.c_str()) == ERROR_SUCCESS;
    }
    if (text.find(L"<?") == std::wstring::npos) {
        text.insert(0, xmlDeclaration);
    }
    return RegSetValueExW(key.Get(), valueName.c_str(), 0, REG_BINARY,
                          reinterpret_cast<const BYTE*>(text.data()),
                          static_cast<DWORD>(text.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool PkgFactoryModule::UpdateManageFile(IPkgInfo* package, const wchar_t* installXml,
                                        const std::wstring& listPkgman) {
    const std::wstring path = EnsureManageFile(installXml);
    if (!installXml && (path.empty() || !FileExists(path))) {
        return true;  // a manage file that is gone has no record left to drop
    }
    OwnedRef<IMarkup> document(NewDocument());
    if (!document || path.empty() || !document->LoadFromFile(path.c_str()) ||
        !document->IsWellFormed() || !document->FindElement(L"pkgxml") || !document->EnterElement() ||
        !document->StorePosition(L"") || !document->FindElement(L"pkglist") ||
        !document->EnterElement()) {
        return false;
    }
    const std::wstring fullName = NameOf(package);
    if (!UpdateRecordTree(fullName, package, installXml, document.Get())) {
        return false;
    }
    document->RecallPosition(L"");
    if (!document->FindElement(L"pkgman") || !document->EnterElement()) {
        return true;  // a manage file without pkgman is left as it is
    }
    if (!document->FindElement(L"default")) {
        OwnedRef<IMarkup> listDocument(NewDocument());
        if (listDocument && listDocument->SetDocumentText(listPkgman.c_str()) &&
            listDocument->FindElement(L"pkgman") && listDocument->FindChildElement(L"default")) {
            document->AddMarkup(TakeText(listDocument->GetChildMarkup()).c_str());
        }
    }
    document->RewindMain();
    // Matched as the package's entry was chosen, without regard to case: an entry "Client" serves
    // the package "client" and is not added again.
    if (!FindNamedPackage(*document.Get(), fullName, true) &&
        !AddPkgmanEntry(*document.Get(), package, installXml)) {
        return false;
    }
    return document->SaveToFile(path.c_str());
}

bool PkgFactoryModule::AddPkgmanEntry(IMarkup& pkgman, IPkgInfo* package, const wchar_t* installXml) {
    if (!package || package->GetFactory() != this) {
        return false;
    }
    if (!installXml) {
        return true;
    }
    auto* proxy = static_cast<PkgInfoProxy*>(package);
    auto* info = dynamic_cast<PkgInfo*>(proxy);
    if (!info) {
        return false;
    }
    OwnedRef<IMarkup> entry(NewDocument());
    if (!entry) {
        return false;
    }
    // The reduction reads the manage file's defaults wherever the search for an entry stopped.
    pkgman.RewindMain();
    std::wstring reduced = info->PkgmanEntry();
    ReducePkgmanEntry(pkgman, *entry.Get(), reduced);
    if (reduced.empty()) {
        return true;
    }
    pkgman.RewindMain();
    return pkgman.AddMarkup(reduced.c_str());
}

std::wstring PkgFactoryModule::EnsureManageFile(const wchar_t* installXml) {
    const std::wstring current = ManageFile();
    if (!current.empty() && FileExists(current)) {
        return current;
    }
    OwnedRef<IMarkup> document(NewDocument());
    if (!document || !installXml || !document->SetDocumentText(installXml) ||
        !document->IsWellFormed() || !document->FindElement(L"install") ||
        !document->FindChildElement(L"dir")) {
        return std::wstring();
    }
    const std::wstring folder = TakeText(document->GetChildText());
    if (folder.empty()) {
        return std::wstring();
    }
    const std::wstring path = JoinPath(folder, manageFileName);
    OwnedRef<IMarkup> manage(NewDocument());
    if (!manage) {
        return std::wstring();
    }
    if (!manage->LoadFromFile(path.c_str()) || !manage->IsWellFormed() || !manage->FindElement(L"pkgxml")) {
        manage->SetDocumentText(manageFileTemplate);
        manage->SaveToFile(path.c_str());
    }
    SetManageFile(path);
    return path;
}

bool PkgFactoryModule::ManageFileExists() const {
    const std::wstring path = ManageFile();
    return !path.empty() && FileExists(path);
}

bool PkgFactoryModule::CopyManageFile(const std::wstring& from, const std::wstring& to) {
    if (!FileExists(from)) {
        return true;  // nothing to carry over
    }
    if (CopyFileW(from.c_str(), to.c_str(), FALSE)) {
        return true;
    }
    const DWORD error = GetLastError();
    if (ILogModule* log = Log()) {
        log->Error(L"copy manage file %s to %s fail(%u)", from.c_str(), to.c_str(), error);
    }
    return false;
}

void PkgFactoryModule::RelocateManageFile(const wchar_t* folder) {
    const std::wstring current = ManageFile();
    if (current.empty()) {
        return;  // the first commit with an install folder makes the file there
    }
    const size_t slash = current.find_last_of(L'\\');
    const std::wstring fileName = slash == std::wstring::npos ? current : current.substr(slash + 1);
    std::wstring target;
    if (folder) {
        target = JoinPath(folder, fileName);
    } else {
        const CountedRef<IPkgInfo> product(OpenPkg(product_.c_str(), false));
        if (!product || !product->GetInstallDir()) {
            return;
        }
        target = GetDllFolder() + fileName;
    }
    // The switch follows a good copy only: a manage file that did not arrive is not replaced by
    // the template at the next commit.
    if (!EqualsIgnoringCase(target, current) && CopyManageFile(current, target)) {
        SetManageFile(target);
    }
}

IPkgInfo* PkgFactoryModule::OpenPkg(const wchar_t* pkgPath, bool anyProduct) noexcept {
    if (!pkgPath) {
        return nullptr;
    }
    try {
        const std::wstring path = pkgPath;
        std::wstring text;
        if (ReadPkgRecord(path, text) != RecordRead::Found) {
            return nullptr;
        }
        OwnedRef<IMarkup> record(NewDocument());
        if (!record || !record->SetDocumentText(text.c_str()) || !record->IsWellFormed() ||
            !record->StorePosition(L"")) {
            return nullptr;
        }
        if (!anyProduct) {
            if (!ListsProduct(*record.Get(), path)) {
                return nullptr;
            }
            record->RecallPosition(L"");
        }
        CountedRef<IPkgInfo> level;
        std::wstring remaining = path;
        for (;;) {
            std::wstring first;
            std::wstring rest;
            const bool last = SplitFirstSegment(remaining, first, rest);
            if (!FindNamedPackage(*record.Get(), first, false)) {
                return nullptr;
            }
            CountedRef<IPkgInfo> package(
                PkgInfo::Create(this, TakeText(record->GetMarkup()).c_str(), level.Get()));
            if (!package) {
                return nullptr;
            }
            if (last) {
                return package.Release();
            }
            level = std::move(package);
            if (!record->EnterElement() || !record->FindElement(L"pkglist") || !record->EnterElement()) {
                return nullptr;
            }
            remaining = rest;
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool PkgFactoryModule::ListsProduct(IMarkup& record, const std::wstring& path) {
    std::wstring remaining = path;
    for (;;) {
        std::wstring first;
        std::wstring rest;
        const bool last = SplitFirstSegment(remaining, first, rest);
        if (!FindNamedPackage(record, first, false) || !record.EnterElement()) {
            return false;
        }
        if (!last) {
            if (!record.FindElement(L"pkglist") || !record.EnterElement()) {
                return false;
            }
            remaining = rest;
            continue;
        }
        if (!record.FindElement(L"install") || !record.EnterElement() || !record.FindElement(L"prds") ||
            !record.EnterElement()) {
            return false;
        }
        while (record.FindElement(L"item")) {
            if (TakeText(record.GetAttribute(L"name")) == product_) {
                return true;
            }
        }
        return false;
    }
}
