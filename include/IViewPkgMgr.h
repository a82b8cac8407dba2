// The Installer's view module, registered in the container as "ViewPkgMgr": Deploy's language check
// asks it for the language of the run.
#pragma once

#include "IModule.h"

#include <cstdint>

// GetInterfaceId of the view module answers this; callers check it before they use slot 19.
constexpr const wchar_t* ViewPkgMgrInterfaceId = L"installer.IViewPkgMgr";

// Only GetLanguage has a behaviour. The other view slots keep the table's shape for clients that
// call by slot; they answer fixed values and touch nothing.
class IViewPkgMgr : public IModule {
public:
    // slots 0 to 13: IModule
    virtual int32_t ViewReserved14() = 0;                                        // 14: 0
    virtual int32_t ViewReserved15(int32_t, int32_t) = 0;                        // 15: 0
    virtual int32_t ViewReserved16(int32_t, int32_t) = 0;                        // 16: 0
    virtual bool ViewReserved17(int32_t, int32_t) = 0;                           // 17: false
    virtual int32_t ViewReserved18() = 0;                                        // 18: 0
    // The language code of the run, such as "2052_936"; never null.
    virtual const wchar_t* GetLanguage() = 0;                                    // 19
    virtual int32_t ViewReserved20() = 0;                                        // 20: 0
    virtual bool ViewReserved21(int32_t, int32_t, int32_t, int32_t) = 0;         // 21: false
    virtual void ViewReserved22(int32_t, int32_t, int32_t, int32_t, int32_t) = 0;  // 22
    virtual bool ViewReserved23() = 0;                                           // 23: false

protected:
    ~IViewPkgMgr() = default;
};
