// The package object "PreChecker": walks a package's `InstEnv` element and asks the check module
// each requirement names.
#pragma once

#include "CountedRef.h"
#include "IPkgPreChecker.h"
#include "OwnedRef.h"
#include "RefCounted.h"

#include <cstdint>

class IMarkup;
class IModule;
class IMsgBus;
class IPkgInfo;
class IPkgManager;

class PreChecker final : public RefCounted<IPkgPreChecker> {
public:
    PreChecker() = default;

    // Keeps the list and the package (not counted: the package's object cache holds this object)
    // and takes a copy of the package's markup. The configuration text is not used.
    bool Init(IPkgManager* manager, IPkgInfo* package, const wchar_t* configuration) noexcept override;
    void Uninit() noexcept override;
    int32_t SetListener(IMsgBus* listener) noexcept override;
    int32_t Cancel() noexcept override { return -1; }
    bool Check() noexcept override;

private:
    ~PreChecker() override = default;

    // Whether the requirement at the document's child position is met.
    bool RequirementMet(IModule& factory);

    IPkgManager* manager_ = nullptr;
    IPkgInfo* package_ = nullptr;
    CountedRef<IMsgBus> listener_;  // kept for the object convention; never told anything
    OwnedRef<IMarkup> document_;
};

// The factory's creation function for the type name "PreChecker": count 1, or null when memory runs
// out.
IPkgObject* CreatePreChecker() noexcept;
