#include "PkgInfoProxy.h"

#include <new>

namespace {

template <class T>
T* Counted(T* object) noexcept {
    TakeRef(object);
    return object;
}

}  // namespace

PkgInfoProxy* PkgInfoProxy::Create(IPkgFactory* factory, IPkgInfo* inner, IPkgManager* owner) noexcept {
    return new (std::nothrow) PkgInfoProxy(factory, inner, owner);
}

PkgInfoProxy::PkgInfoProxy(IPkgFactory* factory, IPkgInfo* inner, IPkgManager* owner) noexcept
    : factory_(Counted(factory)), inner_(Counted(inner)), owner_(Counted(owner)) {}

PkgInfoProxy::~PkgInfoProxy() {
    inner_.Reset();
    owner_.Reset();
    factory_.Reset();
}

IPkgFactory* PkgInfoProxy::GetFactory() noexcept {
    return factory_.Get();
}

const wchar_t* PkgInfoProxy::GetName() noexcept {
    return inner_ ? inner_->GetName() : nullptr;
}

int32_t PkgInfoProxy::GetVersion() noexcept {
    return inner_ ? inner_->GetVersion() : 0;
}

IPkgInfo* PkgInfoProxy::GetParent() noexcept {
    return inner_ ? inner_->GetParent() : nullptr;
}

IMarkup* PkgInfoProxy::GetDescript() noexcept {
    return inner_ ? inner_->GetDescript() : nullptr;
}

const wchar_t* PkgInfoProxy::GetDefInstDir() noexcept {
    return inner_ ? inner_->GetDefInstDir() : nullptr;
}

const wchar_t* PkgInfoProxy::GetInstallDir() noexcept {
    return inner_ ? inner_->GetInstallDir() : nullptr;
}

const wchar_t* PkgInfoProxy::GetKeywords() noexcept {
    return inner_ ? inner_->GetKeywords() : nullptr;
}

const wchar_t* PkgInfoProxy::GetProducts() noexcept {
    return inner_ ? inner_->GetProducts() : nullptr;
}

IMarkup* PkgInfoProxy::GetMarkup() noexcept {
    return inner_ ? inner_->GetMarkup() : nullptr;
}

int32_t PkgInfoProxy::GetDepends(PkgDepend** out) noexcept {
    return inner_ ? inner_->GetDepends(out) : -1;
}

int32_t PkgInfoProxy::GetDependBy(wchar_t*** out) noexcept {
    return inner_ ? inner_->GetDependBy(out) : -1;
}
