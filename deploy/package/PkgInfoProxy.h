// A package descriptor as one factory shows another factory's package: the requesting factory
// answers slot 1, every other slot is the inner package's. It is also the base of PkgInfo.
#pragma once

#include "CountedRef.h"
#include "IPkgFactory.h"
#include "IPkgInfo.h"
#include "IPkgManager.h"
#include "RefCounted.h"

class PkgInfoProxy : public RefCounted<IPkgInfo> {
public:
    // Count 1 for the caller; takes a count of its own on each non-null argument. `owner` is the
    // other factory's package list that holds `inner`.
    static PkgInfoProxy* Create(IPkgFactory* factory, IPkgInfo* inner, IPkgManager* owner) noexcept;

    IPkgFactory* GetFactory() noexcept override;
    const wchar_t* GetName() noexcept override;
    int32_t GetVersion() noexcept override;
    IPkgInfo* GetParent() noexcept override;
    IMarkup* GetDescript() noexcept override;
    const wchar_t* GetDefInstDir() noexcept override;
    const wchar_t* GetInstallDir() noexcept override;
    const wchar_t* GetKeywords() noexcept override;
    const wchar_t* GetProducts() noexcept override;
    IMarkup* GetMarkup() noexcept override;
    // -1 without an inner package, `out` untouched.
    int32_t GetDepends(PkgDepend** out) noexcept override;
    int32_t GetDependBy(wchar_t*** out) noexcept override;

    // Non-null marks a proxy for the package list; null in a PkgInfo.
    IPkgInfo* InnerPackage() const noexcept { return inner_.Get(); }
    IPkgManager* OwningManager() const noexcept { return owner_.Get(); }

protected:
    PkgInfoProxy(IPkgFactory* factory, IPkgInfo* inner, IPkgManager* owner) noexcept;
    // Releases the inner package, the owning manager and the factory, in that order.
    ~PkgInfoProxy() override;

    IPkgFactory* Factory() const noexcept { return factory_.Get(); }

private:
    CountedRef<IPkgFactory> factory_;
    CountedRef<IPkgInfo> inner_;
    CountedRef<IPkgManager> owner_;
};
