#include "CheckModules.h"

#include "CheckDecisions.h"
#include "DebugTrace.h"
#include "IMarkup.h"
#include "IModContainer.h"
#include "IViewPkgMgr.h"
#include "MarkupText.h"
#include "OwnedRef.h"
#include "TextCase.h"

#include <windows.h>

#include <cwchar>
#include <new>
#include <vector>

namespace {

// The `value` of every child element named `name` (every child when null), in order.
std::vector<std::wstring> ChildValues(IMarkup& requirement, const wchar_t* name) {
    std::vector<std::wstring> values;
    requirement.RewindChild();
    while (requirement.FindChildElement(name)) {
        values.push_back(TakeText(requirement.GetChildAttribute(L"value")));
    }
    return values;
}

bool IsSystem64Bit() {
    using NativeSystemInfoFunction = void(WINAPI*)(SYSTEM_INFO*);
    // Looked up: systems before XP do not have it, and they are 32-bit.
    const auto nativeSystemInfo = reinterpret_cast<NativeSystemInfoFunction>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetNativeSystemInfo")));
    SYSTEM_INFO info{};
    if (nativeSystemInfo) {
        nativeSystemInfo(&info);
        if (IsArchitecture64Bit(info.wProcessorArchitecture)) {
            DebugTrace(L">>64bit");
            return true;
        }
    } else {
        GetSystemInfo(&info);
    }
    DebugTrace(L"\r\ndwProcessorType:%d,wProcessorArchitecture:%d\r\n",
               static_cast<int>(info.dwProcessorType), static_cast<int>(info.wProcessorArchitecture));
    return false;
}

}  // namespace

bool OffersInterface(IModule* module, const wchar_t* interfaceId) noexcept {
    const wchar_t* offered = module ? module->GetInterfaceId() : nullptr;
    return offered && std::wcsstr(offered, interfaceId);
}

bool CheckModule::Check(const wchar_t* requirement) noexcept {
    IModContainer* container = GetContainer();
    if (!container || !requirement) {
        return true;
    }
    OwnedRef<IMarkup> document(container->CreateDocument());
    if (!document || !document->SetDocumentText(requirement) || !document->IsWellFormed() ||
        !document->FindElement(nullptr)) {
        return true;
    }
    try {
        return CheckRequirement(*document.Get());
    } catch (const std::bad_alloc&) {
        // A requirement that cannot be read never blocks an install.
        return true;
    }
}

bool HardwareCheckModule::CheckRequirement(IMarkup& requirement) {
    return BitnessRequirementMet(ChildValues(requirement, L"item"), IsSystem64Bit());
}

bool LangCheckModule::Config(IMarkup* element) noexcept {
    if (!ModuleBase::Config(element)) {
        return false;
    }
    element->RewindChild();
    if (element->FindChildElement(L"ViewPkgModule")) {
        try {
            viewModuleName_ = TakeText(element->GetChildText());
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return true;
}

bool LangCheckModule::CheckRequirement(IMarkup& requirement) {
    std::wstring language;
    if (viewModuleName_.empty()) {
        language = LanguageCode(GetSystemDefaultLangID(), GetACP());
    } else {
        CountedRef<IModule> view(QueryModule(viewModuleName_.c_str()));
        // A missing view module, or a module of another kind under its name, cannot tell the
        // language: the requirement counts as met.
        if (!OffersInterface(view.Get(), ViewPkgMgrInterfaceId)) {
            return true;
        }
        const wchar_t* code = static_cast<IViewPkgMgr*>(view.Get())->GetLanguage();
        language = code ? code : L"";
    }
    return LanguageRequirementMet(ChildValues(requirement, nullptr), language);
}

bool OsCheckModule::CheckRequirement(IMarkup& requirement) {
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExW(&version)) {
        return true;
    }
    const bool supportHigher =
        EqualsIgnoringCase(TakeText(requirement.GetAttribute(L"supporthighvalue")), L"true");
    return WindowsVersionRequirementMet(ChildValues(requirement, nullptr), supportHigher,
                                        {version.dwMajorVersion, version.dwMinorVersion});
}

// Exports 1 to 3 of Deploy.dll: the container calls them when deploy.xml names them. Each returns a
// new module with count 1, or null when memory runs out.
extern "C" IModule* CreateHardwareCheckModule() noexcept {
    return new (std::nothrow) HardwareCheckModule();
}

extern "C" IModule* CreateLangCheckModule() noexcept {
    return new (std::nothrow) LangCheckModule();
}

extern "C" IModule* CreateOsCheckModule() noexcept {
    return new (std::nothrow) OsCheckModule();
}
