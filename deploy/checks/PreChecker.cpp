/*
 * Walks the children of `InstEnv` in a package's document and asks the module each one names
 * whether its requirement is met, stopping at the first refusal. Init supplies the manager,
 * package and document; while one is missing, Check passes. RequirementMet reads from the child on
 * which Check has left the document's cursor, so it only works inside that loop. The listener is
 * independent of this and outlasts Uninit.
 */
#include "PreChecker.h"

#include "CheckModules.h"
#include "IMarkup.h"
#include "IMsgBus.h"
#include "IPkgFactory.h"
#include "IPkgInfo.h"
#include "IPkgManager.h"

#include <new>
#include <string>

namespace {

constexpr const wchar_t* CheckPosition = L"PreCheck";

}  // namespace

bool PreChecker::Init(IPkgManager* manager, IPkgInfo* package, const wchar_t*) noexcept {
    Uninit();
    manager_ = manager;
    package_ = package;
    if (package) {
        document_.Assign(package->GetMarkup());
    }
    return true;
}

void PreChecker::Uninit() noexcept {
    manager_ = nullptr;
    package_ = nullptr;
    document_.Assign(nullptr);
}

int32_t PreChecker::SetListener(IMsgBus* listener) noexcept {
    // A different listener is refused until the present one is cleared with null.
    if (listener_ && listener && listener != listener_.Get()) {
        return -2;
    }
    if (listener) {
        // Taken before Reset lets go of the old reference, so setting the same listener again
        // cannot free it in between.
        TakeRef(listener);
    }
    listener_.Reset(listener);
    return -1;
}

bool PreChecker::Check() noexcept {
    if (!manager_ || !package_ || !document_) {
        return true;
    }
    IPkgFactory* factory = manager_->GetFactory();
    if (!factory) {
        return true;
    }
    // heldFactory drops one reference at the end, which this one balances.
    TakeRef(factory);
    CountedRef<IPkgFactory> heldFactory(factory);

    IMarkup& document = *document_.Get();
    // The document is shared with the package, so its cursor is put back before returning.
    document.StorePosition(CheckPosition);
    bool met = true;
    if (document.FindElement(L"pkg") && document.FindChildElement(L"InstEnv") && document.EnterElement()) {
        try {
            while (met && document.FindChildElement(nullptr)) {
                met = RequirementMet(*factory);
            }
        } catch (const std::bad_alloc&) {
            met = false;  // a requirement that was not checked is not met
        }
        document.LeaveElement();
    }
    document.RecallPosition(CheckPosition);
    return met;
}

bool PreChecker::RequirementMet(IModule& factory) {
    IMarkup& document = *document_.Get();
    OwnedRef<IMarkupString> moduleName(document.GetChildAttribute(L"module"));
    // `DelInstPathFlag` and other settings that share the element name no module: they are not
    // requirements.
    if (!moduleName || !moduleName->GetString() || moduleName->GetLength() == 0) {
        return true;
    }
    CountedRef<IModule> module(factory.QueryModule(moduleName->GetString()));
    // Only a check module is asked; any other module under that name counts as missing.
    if (!OffersInterface(module.Get(), CheckModuleInterfaceId)) {
        // Unlike a child without a module name, a named module that cannot be had refuses the
        // package.
        return false;
    }
    OwnedRef<IMarkupString> requirement(document.GetChildMarkup());
    const wchar_t* markup = requirement && requirement->GetString() ? requirement->GetString() : L"";
    return static_cast<ICheckModule*>(module.Get())->Check(markup);
}

IPkgObject* CreatePreChecker() noexcept {
    return new (std::nothrow) PreChecker();
}
