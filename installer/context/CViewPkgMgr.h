// The Installer's view module: registered in the container as "ViewPkgMgr", it tells Deploy's
// language check the language of the run.
#pragma once

#include "IViewPkgMgr.h"
#include "ModuleBase.h"

#include <cstdint>
#include <memory>
#include <string>

// Made by the program, registered with IModContainer::RegisterModule and left to the container:
// Config and Init never run for it.
class CViewPkgMgr final : public ModuleBase<IViewPkgMgr> {
public:
    // languageCode: the application's language code in the ANSI code page ("2052_936"); read, not
    // copied, so it must outlive the module.
    explicit CViewPkgMgr(const std::string& languageCode) noexcept : languageCode_(languageCode) {}

    const wchar_t* GetInterfaceId() noexcept override { return ViewPkgMgrInterfaceId; }

    int32_t ViewReserved14() noexcept override { return 0; }
    int32_t ViewReserved15(int32_t, int32_t) noexcept override { return 0; }
    int32_t ViewReserved16(int32_t, int32_t) noexcept override { return 0; }
    bool ViewReserved17(int32_t, int32_t) noexcept override { return false; }
    int32_t ViewReserved18() noexcept override { return 0; }
    // The first non-empty answer holds for the module's life: the application settles its language
    // before it registers the module.
    const wchar_t* GetLanguage() noexcept override;
    int32_t ViewReserved20() noexcept override { return 0; }
    bool ViewReserved21(int32_t, int32_t, int32_t, int32_t) noexcept override { return false; }
    void ViewReserved22(int32_t, int32_t, int32_t, int32_t, int32_t) noexcept override {}
    bool ViewReserved23() noexcept override { return false; }

private:
    ~CViewPkgMgr() override = default;

    const std::string& languageCode_;
    std::unique_ptr<wchar_t[]> language_;  // null until the first non-empty answer
};
