#include "ModuleBase.h"

#include "IMarkup.h"
#include "OwnedRef.h"

#include <cwchar>
#include <new>

namespace {

bool HasText(const OwnedRef<IMarkupString>& value) {
    return value && value->GetString() && value->GetLength() > 0;
}

// Null when memory runs out.
std::unique_ptr<wchar_t[]> CopyText(IMarkupString& value) {
    const int32_t length = value.GetLength();
    std::unique_ptr<wchar_t[]> copy(new (std::nothrow) wchar_t[length + 1]);
    if (copy) {
        wmemcpy(copy.get(), value.GetString(), length);
        copy[length] = L'\0';
    }
    return copy;
}

}  // namespace

ModuleFields::~ModuleFields() {
    name_.reset();
    pkg_.reset();
    logModule_.Reset();
    // Last, so that the library stays loaded until the release queue is drained.
    if (loadedDll_) {
        loadedDll_->Detach();
    }
}

bool ModuleFields::Config(IMarkup* element) noexcept {
    if (!element) {
        return false;
    }
    OwnedRef<IMarkupString> value(element->GetAttribute(L"name"));
    if (!HasText(value)) {
        return false;
    }
    std::unique_ptr<wchar_t[]> name = CopyText(*value.Get());
    if (!name) {
        return false;
    }
    std::unique_ptr<wchar_t[]> pkg;
    value.Assign(element->GetAttribute(L"pkg"));
    if (HasText(value)) {
        pkg = CopyText(*value.Get());
        if (!pkg) {
            return false;
        }
    }
    name_ = std::move(name);
    pkg_ = std::move(pkg);
    return true;
}

bool ModuleFields::Init(IModContainer* container) noexcept {
    if (container == container_) {
        return true;
    }
    if (container_) {
        return false;
    }
    container_ = container;
    logModule_.Reset(container->GetModule(L"LogModule"));
    return true;
}

IModule* ModuleFields::QueryModule(const wchar_t* name) const noexcept {
    if (!container_ || !name) {
        return nullptr;
    }
    // A module the container made itself (the bus factory) was never configured and has no name.
    return container_->GetModuleFor(name_ ? name_.get() : L"", name);
}
