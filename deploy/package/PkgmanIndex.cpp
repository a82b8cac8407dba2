#include "PkgmanIndex.h"

#include "IMarkup.h"
#include "MarkupText.h"
#include "OwnedRef.h"
#include "PkgFactoryModule.h"
#include "PkgInfo.h"
#include "PkgmanEntry.h"
#include "TextCase.h"

PkgmanIndex::PkgmanIndex(PkgFactoryModule& factory, const std::wstring& pkgmanText) : factory_(factory) {
    OwnedRef<IMarkup> document(factory.NewDocument());
    if (!document || !document->SetDocumentText(pkgmanText.c_str()) || !document->IsWellFormed() ||
        !document->FindElement(L"pkgman") || !document->EnterElement()) {
        return;
    }
    valid_ = true;
    while (document->FindElement(L"pkg")) {
        // The first element of a name wins, as a search in document order finds it.
        named_.emplace(FoldCase(TakeText(document->GetAttribute(L"name"))),
                       TakeText(document->GetMarkup()));
    }
    document->RewindMain();
    if (document->FindElement(L"default")) {
        defaults_ = TakeText(document->GetMarkup());
    }
}

std::wstring PkgmanIndex::PkgmanFor(const std::wstring& name) const {
    // The descriptor chooses from this exactly as from the whole element.
    std::wstring text = L"<pkgman>";
    const auto found = named_.find(FoldCase(name));
    if (found != named_.end()) {
        text += found->second;
    }
    text += defaults_;
    text += L"</pkgman>";
    return text;
}

bool PkgmanIndex::Apply(PkgInfo& package) const {
    if (!valid_) {
        return false;
    }
    return package.LoadPkgmanEntry(PkgmanFor(package.GetName()).c_str());
}

bool PkgmanIndex::Entry(const std::wstring& name, std::wstring& entry) const {
    if (!valid_) {
        return false;
    }
    OwnedRef<IMarkup> pkgman(factory_.NewDocument());
    OwnedRef<IMarkup> work(factory_.NewDocument());
    if (!pkgman || !work || !pkgman->SetDocumentText(PkgmanFor(name).c_str()) ||
        !pkgman->FindElement(L"pkgman")) {
        return false;
    }
    std::wstring built = TakeText(pkgman->GetMarkup());
    pkgman->EnterElement();
    BuildPkgmanEntry(name.c_str(), *pkgman.Get(), *work.Get(), built);
    entry.swap(built);
    return true;
}
