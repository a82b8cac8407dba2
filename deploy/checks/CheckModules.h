// The check modules the container makes from Deploy's exports: bitness, language and Windows
// version. Each reads one requirement element of a package's `InstEnv` and keeps no state between
// checks.
#pragma once

#include "ICheckModule.h"
#include "ModuleBase.h"

#include <string>

class IMarkup;

// What every check does first: the requirement must load into a document of the container and have
// a root element, else it passes. Check returns what CheckRequirement says of the loaded one.
class CheckModule : public ModuleBase<ICheckModule> {
public:
    const wchar_t* GetInterfaceId() noexcept override { return CheckModuleInterfaceId; }
    bool Check(const wchar_t* requirement) noexcept final;

protected:
    // requirement: positioned on its root element.
    virtual bool CheckRequirement(IMarkup& requirement) = 0;
};

class HardwareCheckModule final : public CheckModule {
private:
    bool CheckRequirement(IMarkup& requirement) override;
};

// Configured with the name of the module that knows the language of the run (`ViewPkgModule`);
// without one, the system's default language and code page count.
class LangCheckModule final : public CheckModule {
public:
    bool Config(IMarkup* element) noexcept override;

private:
    bool CheckRequirement(IMarkup& requirement) override;

    std::wstring viewModuleName_;
};

class OsCheckModule final : public CheckModule {
private:
    bool CheckRequirement(IMarkup& requirement) override;
};

// Whether the module's GetInterfaceId lists the interface.
bool OffersInterface(IModule* module, const wchar_t* interfaceId) noexcept;
