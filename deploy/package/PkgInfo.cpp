#include "PkgInfo.h"

#include "IModContainer.h"
#include "MarkupText.h"
#include "PkgmanEntry.h"

#include <climits>
#include <cwctype>
#include <new>

int32_t ReadVersion(const wchar_t* text) noexcept {
    if (!text) {
        return 0;
    }
    while (std::iswspace(*text)) {
        ++text;
    }
    bool negative = false;
    if (*text == L'+' || *text == L'-') {
        negative = *text == L'-';
        ++text;
    }
    long long value = 0;
    for (; *text >= L'0' && *text <= L'9'; ++text) {
        if (value <= static_cast<long long>(INT_MAX) + 1) {
            value = value * 10 + (*text - L'0');
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int32_t>(value);
}

PkgInfo* PkgInfo::Create(IPkgFactory* factory, const wchar_t* text, IPkgInfo* parent) noexcept {
    PkgInfo* package = new (std::nothrow) PkgInfo(factory, parent);
    if (!package) {
        return nullptr;
    }
    package->document_.Assign(package->NewDocument());
    if (package->document_) {
        package->document_->SetDocumentText(text ? text : L"");
    }
    package->Parse();
    return package;
}

PkgInfo::PkgInfo(IPkgFactory* factory, IPkgInfo* parent) noexcept
    : PkgInfoProxy(factory, nullptr, nullptr) {
    TakeRef(parent);
    parent_.Reset(parent);
}

PkgInfo::~PkgInfo() {
    depends_.clear();
    dependBy_.clear();
    ClearObjects();
    description_.Assign(nullptr);
    document_.Assign(nullptr);
    parent_.Reset();
}

IMarkup* PkgInfo::NewDocument() const noexcept {
    IPkgFactory* factory = Factory();
    IModContainer* container = factory ? factory->GetContainer() : nullptr;
    return container ? container->CreateDocument() : nullptr;
}

void PkgInfo::ClearFields() noexcept {
    fullName_.clear();
    version_ = 0;
    keywords_.clear();
    description_.Assign(nullptr);
    depends_.clear();
    dependNames_.clear();
    dependVersions_.clear();
    defInstDir_.clear();
    installDir_.clear();
    products_.clear();
    dependBy_.clear();
    dependByNames_.clear();
}

void PkgInfo::Parse() noexcept {
    if (!document_) {
        return;
    }
    ClearFields();
    try {
        ParseFields(*document_.Get());
    } catch (...) {
        // Out of memory halfway: an empty descriptor rather than half of one.
        ClearFields();
    }
}

void PkgInfo::ParseFields(IMarkup& document) {
    // Without a `pkg` element the child searches would look into whatever element comes first.
    if (!document.FindElement(L"pkg")) {
        return;
    }
    std::wstring name = TakeText(document.GetAttribute(L"name"));
    if (parent_ && name.find_first_of(L"\\/") == std::wstring::npos) {
        const wchar_t* parentName = parent_->GetName();
        name = std::wstring(parentName ? parentName : L"") + L"/" + name;
    }
    fullName_ = name;
    version_ = ReadVersion(TakeText(document.GetAttribute(L"version")).c_str());

    document.RewindChild();
    if (document.FindChildElement(L"keywords")) {
        keywords_ = TakeText(document.GetChildText());
    }

    document.RewindChild();
    if (document.FindChildElement(L"descript")) {
        description_.Assign(document.Clone());
    }

    document.RewindChild();
    if (document.FindChildElement(L"depend") && document.EnterElement()) {
        while (document.FindChildElement(L"item")) {
            std::wstring required = TakeText(document.GetChildAttribute(L"name"));
            std::wstring lowest = TakeText(document.GetChildAttribute(L"version"));
            if (!required.empty() && !lowest.empty()) {
                dependNames_.push_back(std::move(required));
                dependVersions_.push_back(std::move(lowest));
            }
        }
        document.LeaveElement();
        for (size_t i = 0; i < dependNames_.size(); ++i) {
            depends_.push_back(PkgDepend{&dependNames_[i][0], &dependVersions_[i][0]});
        }
    }

    document.RewindChild();
    if (document.FindChildElement(L"defInstDir")) {
        defInstDir_ = TakeText(document.GetChildText());
    }

    document.RewindChild();
    if (!document.FindChildElement(L"install") || !document.EnterElement()) {
        return;
    }
    if (document.FindChildElement(L"dir")) {
        installDir_ = TakeText(document.GetChildText());
    }
    document.RewindChild();
    if (document.FindChildElement(L"prds") && document.EnterElement()) {
        while (document.FindChildElement(L"item")) {
            products_ += L"(" + TakeText(document.GetChildAttribute(L"name")) + L")";
        }
        document.LeaveElement();
    }
    document.RewindChild();
    if (document.FindChildElement(L"dependby") && document.EnterElement()) {
        while (document.FindChildElement(L"item")) {
            std::wstring dependent = TakeText(document.GetChildAttribute(L"name"));
            if (!dependent.empty()) {
                dependByNames_.push_back(std::move(dependent));
            }
        }
        document.LeaveElement();
        for (std::wstring& dependent : dependByNames_) {
            dependBy_.push_back(&dependent[0]);
        }
    }
    document.LeaveElement();
}

bool PkgInfo::Reload(const wchar_t* text) noexcept {
    if (!document_) {
        return false;
    }
    const bool loaded = document_->SetDocumentText(text ? text : L"") && document_->IsWellFormed();
    Parse();
    return loaded;
}

bool PkgInfo::LoadPkgmanEntry(const wchar_t* pkgmanText) noexcept {
    OwnedRef<IMarkup> pkgman(NewDocument());
    OwnedRef<IMarkup> work(NewDocument());
    if (!pkgman || !work || !pkgmanText) {
        return false;
    }
    if (!pkgman->SetDocumentText(pkgmanText) || !pkgman->IsWellFormed() || !pkgman->FindElement(L"pkgman")) {
        return false;
    }
    try {
        std::wstring entry = TakeText(pkgman->GetMarkup());
        pkgman->EnterElement();
        BuildPkgmanEntry(fullName_.c_str(), *pkgman.Get(), *work.Get(), entry);
        pkgmanEntry_.swap(entry);
        return true;
    } catch (...) {
        return false;
    }
}

IPkgObject* PkgInfo::FindObject(const wchar_t* typeName) const noexcept {
    if (!typeName) {
        return nullptr;
    }
    try {
        auto found = objects_.find(typeName);
        return found == objects_.end() ? nullptr : found->second;
    } catch (...) {
        return nullptr;
    }
}

bool PkgInfo::StoreObject(const wchar_t* typeName, IPkgObject* object) noexcept {
    if (!typeName || !object) {
        return false;
    }
    IPkgObject* previous = nullptr;
    try {
        IPkgObject*& slot = objects_[typeName];
        previous = slot;
        slot = object;
    } catch (...) {
        object->Uninit();
        DropRef(object);
        return false;
    }
    if (previous && previous != object) {
        previous->Uninit();
        DropRef(previous);
    }
    return true;
}

void PkgInfo::ClearObjects() noexcept {
    std::unordered_map<std::wstring, IPkgObject*> objects;
    objects.swap(objects_);
    for (auto& cached : objects) {
        cached.second->Uninit();
        DropRef(cached.second);
    }
}

const wchar_t* PkgInfo::GetName() noexcept {
    return fullName_.c_str();
}

int32_t PkgInfo::GetVersion() noexcept {
    return version_;
}

IPkgInfo* PkgInfo::GetParent() noexcept {
    return parent_.Get();
}

IMarkup* PkgInfo::GetDescript() noexcept {
    return description_ ? description_->Clone() : nullptr;
}

const wchar_t* PkgInfo::GetDefInstDir() noexcept {
    return defInstDir_.c_str();
}

const wchar_t* PkgInfo::GetInstallDir() noexcept {
    return installDir_.empty() ? nullptr : installDir_.c_str();
}

const wchar_t* PkgInfo::GetKeywords() noexcept {
    return keywords_.c_str();
}

const wchar_t* PkgInfo::GetProducts() noexcept {
    return products_.c_str();
}

IMarkup* PkgInfo::GetMarkup() noexcept {
    if (!document_) {
        return nullptr;
    }
    document_->RewindAll();
    return document_->Clone();
}

int32_t PkgInfo::GetDepends(PkgDepend** out) noexcept {
    if (out) {
        *out = depends_.empty() ? nullptr : depends_.data();
    }
    return static_cast<int32_t>(depends_.size());
}

int32_t PkgInfo::GetDependBy(wchar_t*** out) noexcept {
    if (out) {
        *out = dependBy_.empty() ? nullptr : dependBy_.data();
    }
    return static_cast<int32_t>(dependBy_.size());
}
