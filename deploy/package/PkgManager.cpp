#include "PkgManager.h"

#include "IMarkup.h"
#include "IPkgInfo.h"
#include "IPkgObject.h"
#include "DocumentText.h"
#include "MarkupText.h"
#include "OwnedRef.h"
#include "PkgFactoryModule.h"
#include "PkgInfo.h"
#include "PkgPath.h"
#include "PkgmanIndex.h"

#include <cwchar>
#include <new>
#include <set>
#include <vector>

std::wstring NameOf(IPkgInfo* package) {
    const wchar_t* name = package ? package->GetName() : nullptr;
    return name ? name : L"";
}

std::wstring FullName(std::wstring name, const std::wstring* parentName) {
    if (parentName && !HasSeparator(name.c_str())) {
        return *parentName + L"/" + name;
    }
    return name;
}

namespace {

// Every `pkg` of the level and its nested lists, as full names.
void CollectPackageNames(IMarkup& document, const std::wstring* parentName,
                         std::unordered_set<std::wstring>& names) {
    while (document.FindElement(L"pkg")) {
        const std::wstring name = FullName(TakeText(document.GetAttribute(L"name")), parentName);
        names.insert(name);
        if (!document.EnterElement()) {
            continue;
        }
        while (document.FindElement(L"pkglist")) {
            if (document.EnterElement()) {
                CollectPackageNames(document, &name, names);
                document.LeaveElement();
            }
        }
        document.LeaveElement();
    }
}

// Moves to the first `pkg` of the level whose name is the segment (exactly).
bool FindPackage(IMarkup& document, const std::wstring& segment) {
    while (document.FindElement(L"pkg")) {
        if (TakeText(document.GetAttribute(L"name")) == segment) {
            return true;
        }
    }
    return false;
}

// The install folder an install record names (its root's `dir` child), or empty.
std::wstring InstallDirOf(IMarkup& document, const wchar_t* installXml) {
    if (!installXml || !document.SetDocumentText(installXml) || !document.FindElement(nullptr) ||
        !document.FindChildElement(L"dir")) {
        return std::wstring();
    }
    return TakeText(document.GetChildText());
}

}  // namespace

PkgManager* PkgManager::Create(PkgFactoryModule* factory, const wchar_t* name) noexcept {
    try {
        return new PkgManager(factory, name);
    } catch (...) {
        return nullptr;
    }
}

PkgManager::PkgManager(PkgFactoryModule* factory, const wchar_t* name)
    : name_(name ? name : L""), cancelEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    TakeRef(factory);
    factory_.Reset(factory);
}

PkgManager::~PkgManager() {
    packages_.clear();
    packageArray_.reset();
    CancelLock();
    factory_.Reset();
}

IPkgFactory* PkgManager::GetFactory() noexcept {
    return factory_.Get();
}

int32_t PkgManager::GetPackages(IPkgInfo*** packages) noexcept {
    if (!packages) {
        return -1;
    }
    *packages = nullptr;
    const auto count = static_cast<int32_t>(packages_.size());
    if (count < 1) {
        return 0;
    }
    if (!packageArray_) {
        packageArray_.reset(new (std::nothrow) IPkgInfo*[packages_.size()]);
        if (!packageArray_) {
            return -1;
        }
        size_t at = 0;
        for (const auto& entry : packages_) {
            packageArray_[at++] = entry.second.Get();
        }
    }
    *packages = packageArray_.get();
    return count;
}

int32_t PkgManager::ResolveDepends(IPkgInfo** packages, int32_t* count, int32_t capacity) noexcept {
    if (!count || (*count > 0 && !packages)) {
        return -2;
    }
    std::vector<IPkgInfo*> found;
    try {
        std::set<std::wstring> missing;
        for (int32_t i = 0; i < *count; ++i) {
            if (!packages[i]) {
                continue;
            }
            PkgDepend* depends = nullptr;
            const int32_t dependCount = packages[i]->GetDepends(&depends);
            for (int32_t d = 0; d < dependCount && depends; ++d) {
                const std::wstring name = depends[d].name ? depends[d].name : L"";
                if (!IsInstalledAtLeast(name, ReadVersion(depends[d].version))) {
                    missing.insert(name);
                }
            }
        }
        for (int32_t i = 0; i < *count; ++i) {
            missing.erase(NameOf(packages[i]));
        }
        if (missing.empty()) {
            return 0;
        }
        if (capacity < 0 || missing.size() > static_cast<size_t>(capacity)) {
            *count = static_cast<int32_t>(missing.size());
            return -1;
        }
        // Every pointer handed out carries a count for the caller, whichever kind it is. Nothing is
        // written unless every name resolves.
        found.reserve(missing.size());
        for (const std::wstring& name : missing) {
            const auto listed = packages_.find(name);
            IPkgInfo* package = nullptr;
            if (listed != packages_.end()) {
                package = listed->second.Get();
                TakeRef(package);
            } else {
                package = factory_->OpenPkg(name.c_str(), true);
            }
            if (!package) {
                for (IPkgInfo* taken : found) {
                    DropRef(taken);
                }
                return -2;
            }
            found.push_back(package);
        }
    } catch (const std::bad_alloc&) {
        for (IPkgInfo* taken : found) {
            DropRef(taken);
        }
        return -2;
    }
    for (size_t i = 0; i < found.size(); ++i) {
        packages[i] = found[i];
    }
    *count = static_cast<int32_t>(found.size());
    return 0;
}

bool PkgManager::Commit(IPkgInfo* package, const wchar_t* installXml) noexcept {
    if (!package || package->GetFactory() != GetFactory()) {
        return false;
    }
    auto* proxy = static_cast<PkgInfoProxy*>(package);
    if (IPkgInfo* inner = proxy->InnerPackage()) {
        IPkgManager* owner = proxy->OwningManager();
        return owner && owner->Commit(inner, installXml);
    }
    try {
        PkgFactoryModule& factory = *factory_.Get();
        if (NameOf(package) == factory.GetProduct()) {
            if (!installXml) {
                factory.RelocateManageFile(nullptr);
            } else {
                OwnedRef<IMarkup> document(factory.NewDocument());
                const std::wstring folder = document ? InstallDirOf(*document.Get(), installXml) : L"";
                if (!folder.empty()) {
                    factory.RelocateManageFile(folder.c_str());
                }
            }
        }
        if (!factory.WritePkgRecord(package, installXml) ||
            !factory.UpdateManageFile(package, installXml, pkgman_)) {
            return false;
        }
        // Without a manage file there is no digest; a dropped record is still dropped.
        return factory.ComputeDigest() || (!installXml && !factory.ManageFileExists());
    } catch (const std::bad_alloc&) {
        return false;
    }
}

IPkgObject* PkgManager::GetObject(const wchar_t* typeName, IPkgInfo* package) noexcept {
    if (!typeName || !package || package->GetFactory() != GetFactory()) {
        return nullptr;
    }
    auto* proxy = static_cast<PkgInfoProxy*>(package);
    if (IPkgInfo* inner = proxy->InnerPackage()) {
        IPkgManager* owner = proxy->OwningManager();
        return owner ? owner->GetObject(typeName, inner) : nullptr;
    }
    // Every package of this factory that is not a proxy is a descriptor made here.
    auto* info = dynamic_cast<PkgInfo*>(proxy);
    if (!info) {
        return nullptr;
    }
    if (IPkgObject* cached = info->FindObject(typeName)) {
        return cached;
    }
    try {
        return MakeObject(typeName, info);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

IPkgObject* PkgManager::MakeObject(const wchar_t* typeName, PkgInfo* package) {
    OwnedRef<IMarkup> entry(factory_->NewDocument());
    if (!entry || !entry->SetDocumentText(package->PkgmanEntry().c_str()) || !entry->IsWellFormed()) {
        return nullptr;
    }
    const std::wstring name = NameOf(package);
    std::wstring factoryName;
    std::wstring typeFunction;
    std::wstring configuration;
    bool found = false;
    while (!found && entry->FindElement(L"pkg")) {
        if (TakeText(entry->GetAttribute(L"name")) != name) {
            continue;  // names match exactly here
        }
        // Children by exact name: a type name is not read as a path.
        while (entry->FindChildElement(nullptr)) {
            if (TakeText(entry->GetChildElementName()) == typeName) {
                factoryName = TakeText(entry->GetChildAttribute(L"factory"));
                typeFunction = TakeText(entry->GetChildAttribute(L"fname"));
                configuration = TakeText(entry->GetChildMarkup());
                found = true;
                break;
            }
        }
    }
    if (factoryName.empty() || typeFunction.empty()) {
        return nullptr;
    }
    const CountedRef<IModule> module(factory_->QueryModule(factoryName.c_str()));
    if (!IsPkgFactoryModule(module.Get())) {
        return nullptr;
    }
    IPkgObject* object = static_cast<IPkgFactory*>(module.Get())->CreateObject(typeFunction.c_str());
    if (!object) {
        return nullptr;
    }
    if (!object->Init(this, package, configuration.c_str())) {
        DropRef(object);
        return nullptr;
    }
    // The cache takes over the creation reference.
    if (!package->StoreObject(typeName, object)) {
        object->Uninit();
        DropRef(object);
        return nullptr;
    }
    return object;
}

bool PkgManager::LoadFile(const wchar_t* path, int32_t flag) noexcept {
    try {
        OwnedRef<IMarkup> document(factory_->NewDocument());
        if (!document || !path || !document->LoadFromFile(path) || !document->IsWellFormed() ||
            !document->FindElement(L"pkgxml") || !document->EnterElement()) {
            return false;
        }
        if (document->FindElement(L"pkgman")) {
            pkgman_ = TakeText(document->GetMarkup());
        }
        document->RewindMain();
        if (!document->FindElement(L"pkglist") || !document->EnterElement()) {
            return false;
        }
        PkgmanIndex pkgman(*factory_.Get(), pkgman_);
        if (flag == 1) {
            AddInstalledPackages(*document.Get(), pkgman);
            return true;
        }
        return AddPackages(*document.Get(), nullptr, nullptr, pkgman);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool PkgManager::AddPackages(IMarkup& document, IPkgInfo* parent, const NameFilter* filter,
                             PkgmanIndex& pkgman) {
    const std::wstring parentName = NameOf(parent);
    while (document.FindElement(L"pkg")) {
        const std::wstring name =
            FullName(TakeText(document.GetAttribute(L"name")), parent ? &parentName : nullptr);
        if (filter && filter->count(name) == 0) {
            continue;  // with its sub-packages
        }
        CountedRef<IPkgInfo> installedParent;
        IPkgInfo* owner = parent;
        if (!parent && HasSeparator(name.c_str())) {
            std::wstring parentPath;
            ParentPath(name, parentPath);
            installedParent.Reset(factory_->OpenPkg(parentPath.c_str(), true));
            if (!installedParent) {
                return false;
            }
            owner = installedParent.Get();
        }
        PkgInfo* added = AddDescriptor(TakeText(document.GetMarkup()), owner, pkgman);
        if (!added) {
            return false;
        }
        installedParent.Reset();
        if (!ReadNestedLists(document, [&] { return AddPackages(document, added, filter, pkgman); })) {
            return false;
        }
    }
    return true;
}

PkgInfo* PkgManager::AddDescriptor(const std::wstring& markup, IPkgInfo* owner, const PkgmanIndex& pkgman) {
    CountedRef<PkgInfo> package(PkgInfo::Create(factory_.Get(), markup.c_str(), owner));
    if (!package) {
        return nullptr;
    }
    pkgman.Apply(*package.Get());
    PkgInfo* added = package.Get();
    Insert(package.Release());
    return added;
}

bool PkgManager::ReadNestedLists(IMarkup& document, const std::function<bool()>& read) {
    // Nested lists are read in place: enter the element and each of its lists in turn.
    if (!document.EnterElement()) {
        return true;
    }
    bool ok = true;
    while (ok && document.FindElement(L"pkglist")) {
        if (document.EnterElement()) {
            ok = read();
            document.LeaveElement();
        }
    }
    document.LeaveElement();
    return ok;
}

void PkgManager::AddInstalledPackages(IMarkup& document, PkgmanIndex& pkgman) {
    NameFilter names;
    CollectPackageNames(document, nullptr, names);
    document.RewindMain();
    OwnedRef<IMarkup> record(factory_->NewDocument());
    if (!record) {
        return;
    }
    while (document.FindElement(L"pkg")) {
        std::wstring text;
        if (factory_->ReadPkgRecord(TakeText(document.GetAttribute(L"name")), text) != RecordRead::Found) {
            continue;
        }
        if (record->SetDocumentText(text.c_str())) {
            AddPackages(*record.Get(), nullptr, &names, pkgman);
        }
    }
}

void PkgManager::Insert(IPkgInfo* package) {
    CountedRef<IPkgInfo> owned(package);
    // A cached array would miss the new package.
    packageArray_.reset();
    packages_[NameOf(package)] = std::move(owned);
}

void PkgManager::AddProxy(IPkgInfo* package) noexcept {
    if (!package) {
        return;
    }
    try {
        Insert(package);
    } catch (const std::bad_alloc&) {
        // Insert has dropped the package.
    }
}

bool PkgManager::GetInstalledVersion(const std::wstring& path, int32_t& version) noexcept {
    try {
        std::wstring text;
        if (factory_->ReadPkgRecord(path, text) != RecordRead::Found) {
            return false;
        }
        OwnedRef<IMarkup> record(factory_->NewDocument());
        if (!record || !record->SetDocumentText(text.c_str())) {
            return false;
        }
        std::wstring remaining = path;
        for (;;) {
            std::wstring first;
            std::wstring rest;
            const bool last = SplitFirstSegment(remaining, first, rest);
            if (!FindPackage(*record.Get(), first)) {
                return false;
            }
            if (last) {
                version = ReadVersion(TakeText(record->GetAttribute(L"version")).c_str());
                return true;
            }
            if (!record->EnterElement() || !record->FindElement(L"pkglist") || !record->EnterElement()) {
                return false;
            }
            remaining = rest;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool PkgManager::IsInstalledAtLeast(const std::wstring& path, int32_t version) noexcept {
    int32_t installed = 0;
    return GetInstalledVersion(path, installed) && installed >= version;
}
