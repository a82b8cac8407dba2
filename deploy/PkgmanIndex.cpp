#include "PkgmanIndex.h"

#include "IMarkup.h"
#include "MarkupText.h"
#include "OwnedRef.h"
#include "PkgFactoryModule.h"
#include "PkgInfo.h"
#include "TextCase.h"

PkgmanIndex::PkgmanIndex(PkgFactoryModule& factory, const std::wstring& pkgmanText) {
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

void PkgmanIndex::Apply(PkgInfo& package) const {
    if (!valid_) {
        return;
    }
    // A pkgman element of the package's own element (when it has one) and the defaults: the
    // descriptor chooses from it exactly as from the whole element.
    std::wstring text = L"<pkgman>";
    const auto found = named_.find(FoldCase(package.GetName()));
    if (found != named_.end()) {
        text += found->second;
    }
    text += defaults_;
    text += L"</pkgman>";
    package.LoadPkgmanEntry(text.c_str());
}
