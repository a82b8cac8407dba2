// Package-list texts merged into a list, and packages pulled from other factories: a `pkgman` >
// `pkg` element with `factory` and `fname` shows that factory's package in this list as a proxy.
#include "PkgManager.h"

#include "DocumentText.h"
#include "IMarkup.h"
#include "IPkgInfo.h"
#include "MarkupText.h"
#include "OwnedRef.h"
#include "PkgDigest.h"
#include "PkgFactoryModule.h"
#include "PkgInfo.h"
#include "PkgInfoProxy.h"
#include "PkgPath.h"
#include "PkgmanIndex.h"

#include <new>

namespace {

// A package's text as the comparison sees it: the name cut to its last segment, the first nested
// pkglist removed, then comments and white space removed. Empty for a text that is not a `pkg`.
std::wstring ComparablePkgXml(PkgFactoryModule& factory, const std::wstring& text) {
    OwnedRef<IMarkup> document(factory.NewDocument());
    if (!document || !document->SetDocumentText(text.c_str()) || !document->IsWellFormed() ||
        !document->FindElement(L"pkg")) {
        return std::wstring();
    }
    std::wstring last;
    LastSegment(TakeText(document->GetAttribute(L"name")), last);
    document->PutAttribute(L"name", last.c_str());
    if (document->FindChildElement(L"pkglist")) {
        document->RemoveChildElement();
    }
    std::wstring comparable = DocumentText(*document.Get());
    RemoveCommentsAndBlanks(comparable);
    return comparable;
}

bool SameComparable(const std::wstring& old, const std::wstring& fresh) {
    return !old.empty() && old == fresh;
}

bool SamePkgXml(PkgFactoryModule& factory, const std::wstring& old, const std::wstring& fresh) {
    return SameComparable(ComparablePkgXml(factory, old), ComparablePkgXml(factory, fresh));
}

// The stored entry is set against the entry the new text gives for the name, built the way the
// stored one was.
bool SamePkgmanEntry(const std::wstring& stored, const PkgmanIndex& pkgman, const std::wstring& name) {
    std::wstring fresh;
    if (!pkgman.Entry(name, fresh)) {
        return false;
    }
    std::wstring old = stored;
    RemoveCommentsAndBlanks(old);
    RemoveCommentsAndBlanks(fresh);
    return SameComparable(old, fresh);
}

// The list's own descriptor of a package, or null for a proxy of another factory's package. Every
// package in a list's map was made by this library.
PkgInfo* OwnDescriptor(IPkgInfo* package) {
    auto* proxy = static_cast<PkgInfoProxy*>(package);
    return proxy->InnerPackage() ? nullptr : dynamic_cast<PkgInfo*>(proxy);
}

std::wstring MarkupTextOf(IPkgInfo* package) {
    OwnedRef<IMarkup> markup(package->GetMarkup());
    return markup ? DocumentText(*markup.Get()) : std::wstring();
}

enum class MergeChange { PackageXml, PkgmanEntry };

// Mode 1 keeps the package; mode 2 replaces its XML or entry; mode 0 and any other refuse. A
// package of another factory's list (a proxy) is not this list's to replace.
bool ApplyMergeMode(int32_t mode, IPkgInfo* package, MergeChange change, const std::wstring& markup,
                    const PkgmanIndex& pkgman) {
    if (mode == 1) {
        return true;
    }
    if (mode != 2) {
        return false;
    }
    PkgInfo* own = OwnDescriptor(package);
    if (!own) {
        return false;
    }
    return change == MergeChange::PackageXml ? own->Reload(markup.c_str()) : pkgman.Apply(*own);
}

}  // namespace

bool PkgManager::LoadText(const wchar_t* text, int32_t mergeMode) noexcept {
    try {
        OwnedRef<IMarkup> document(factory_->NewDocument());
        if (!document || !text || !document->SetDocumentText(text) || !document->IsWellFormed() ||
            !document->FindElement(L"pkgxml") || !document->EnterElement() ||
            !document->StorePosition(L"")) {
            return false;
        }
        bool result = false;
        if (packages_.empty()) {
            if (document->FindElement(L"pkgman")) {
                pkgman_ = TakeText(document->GetMarkup());
            }
            document->RecallPosition(L"");
            if (document->FindElement(L"pkglist") && document->EnterElement()) {
                PkgmanIndex pkgman(*factory_.Get(), pkgman_);
                result = AddPackages(*document.Get(), nullptr, nullptr, pkgman);
            }
        } else {
            packageArray_.reset();
            // The list's own pkgman text stays; the new one gives the entries of this text.
            const std::wstring pkgmanText =
                document->FindElement(L"pkgman") ? TakeText(document->GetMarkup()) : std::wstring();
            document->RecallPosition(L"");
            if (!pkgmanText.empty() && document->FindElement(L"pkglist") && document->EnterElement()) {
                const PkgmanIndex pkgman(*factory_.Get(), pkgmanText);
                result = MergePackages(*document.Get(), pkgman, mergeMode, nullptr);
            }
        }
        document->RecallPosition(L"");
        GetPkgText(*document.Get());
        return result;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool PkgManager::MergePackages(IMarkup& document, const PkgmanIndex& pkgman, int32_t mode,
                               IPkgInfo* parent) {
    const std::wstring parentName = NameOf(parent);
    while (document.FindElement(L"pkg")) {
        const std::wstring name =
            FullName(TakeText(document.GetAttribute(L"name")), parent ? &parentName : nullptr);
        const std::wstring markup = TakeText(document.GetMarkup());
        IPkgInfo* current = nullptr;
        const auto listed = packages_.find(name);
        if (listed != packages_.end()) {
            current = listed->second.Get();
            if (!SamePkgXml(*factory_.Get(), MarkupTextOf(current), markup) &&
                !ApplyMergeMode(mode, current, MergeChange::PackageXml, markup, pkgman)) {
                return false;
            }
            // A pulled package's objects come from the other factory's list: its entry is not
            // this text's to compare or replace.
            const PkgInfo* own = OwnDescriptor(current);
            if (own && !SamePkgmanEntry(own->PkgmanEntry(), pkgman, name) &&
                !ApplyMergeMode(mode, current, MergeChange::PkgmanEntry, markup, pkgman)) {
                return false;
            }
        } else {
            CountedRef<IPkgInfo> installedParent;
            IPkgInfo* owner = parent;
            if (!parent && HasSeparator(name.c_str())) {
                std::wstring parentPath;
                ParentPath(name, parentPath);
                const auto inList = packages_.find(parentPath);
                if (inList != packages_.end()) {
                    owner = inList->second.Get();
                } else {
                    installedParent.Reset(factory_->OpenPkg(parentPath.c_str(), true));
                    if (!installedParent) {
                        return false;
                    }
                    owner = installedParent.Get();
                }
            }
            current = AddDescriptor(markup, owner, pkgman);
            if (!current) {
                return false;
            }
        }
        if (!ReadNestedLists(document, [&] { return MergePackages(document, pkgman, mode, current); })) {
            return false;
        }
    }
    return true;
}

void PkgManager::GetPkgText(IMarkup& document) {
    OwnedRef<IMarkup> copy(document.Clone());
    if (!copy || !document.FindElement(L"pkgman")) {
        return;
    }
    while (document.FindChildElement(L"pkg")) {
        const std::wstring factoryName = TakeText(document.GetChildAttribute(L"factory"));
        const std::wstring fname = TakeText(document.GetChildAttribute(L"fname"));
        const CountedRef<IModule> module(factory_->QueryModule(factoryName.c_str()));
        if (!IsPkgFactoryModule(module.Get()) || module.Get() == static_cast<IModule*>(factory_.Get())) {
            continue;
        }
        IPkgManager* made = nullptr;
        if (static_cast<IPkgFactory*>(module.Get())->NewPkgManager(fname.c_str(), &made) != 0 || !made) {
            continue;
        }
        const CountedRef<IPkgManager> other(made);
        PullPackage(*copy.Get(), fname, *other.Get());
    }
}

void PkgManager::PullPackage(IMarkup& copy, const std::wstring& fname, IPkgManager& other) {
    // Every entry searches the text's pkglist from its start.
    copy.RewindAll();
    if (!copy.FindElement(L"pkgxml") || !copy.EnterElement() || !copy.FindElement(L"pkglist") ||
        !copy.EnterElement()) {
        return;
    }
    std::wstring markup;
    while (copy.FindElement(L"pkg")) {
        if (TakeText(copy.GetAttribute(L"name")) == fname) {
            markup = TakeText(copy.GetMarkup());
            break;
        }
    }
    if (markup.empty()) {
        return;
    }
    // A list text of this one package with its sub-packages and no pkgman: the other list pulls
    // nothing further, so factories that name each other end.
    const std::wstring text = L"<pkgxml><pkglist>" + markup + L"</pkglist></pkgxml>";
    other.LoadText(text.c_str(), 1);
    IPkgInfo** packages = nullptr;
    const int32_t count = other.GetPackages(&packages);
    for (int32_t i = 0; i < count; ++i) {
        AddProxy(PkgInfoProxy::Create(factory_.Get(), packages[i], &other));
    }
}
