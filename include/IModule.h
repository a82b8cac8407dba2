// Modules: the counted objects a container creates, configures, starts and lets find each other.
#pragma once

#include "RefObject.h"

#include <cstdint>

class IMarkup;
class IModContainer;

// The record of a loaded module library. The module that came from the library holds one reference
// and hands it back through Detach when it is destroyed; the library is freed with the last one.
class ILoadedModuleDll : public RefObject {
public:
    // slot 0: Destroy
    virtual void Detach() = 0;  // 1

protected:
    ~ILoadedModuleDll() = default;
};

// Texts are UTF-16 and stay owned by the module. Interfaces of richer modules (ILogModule,
// IMsgBusFactory, IPkgFactory, ICheckModule, IViewPkgMgr) derive from this one and append their
// slots after slot 13.
class IModule : public RefObject {
public:
    // slot 0: Destroy
    virtual bool Config(IMarkup* element) = 0;             // 1: element = the module's configuration
    virtual bool Init(IModContainer* container) = 0;       // 2
    virtual bool Start() = 0;                              // 3
    virtual void Stop() = 0;                               // 4
    virtual void SetLoadedDll(ILoadedModuleDll* dll) = 0;  // 5: takes over the caller's reference
    virtual IModContainer* GetContainer() = 0;             // 6: not counted; null before Init
    virtual const wchar_t* GetName() = 0;                  // 7
    virtual const wchar_t* GetPkg() = 0;                   // 8: installed package, or null
    virtual const wchar_t* GetInterfaceId() = 0;           // 9: interfaces beyond IModule, or null
    virtual int32_t Reserved(int32_t unused) = 0;          // 10: 0 in every module
    virtual IModule* QueryModule(const wchar_t* name) = 0;  // 11: counted for the caller, or null
    virtual void OnModuleAdded(IModule* module) = 0;       // 12
    virtual void OnModuleRemoved(IModule* module) = 0;     // 13: unregistered or replaced

protected:
    ~IModule() = default;
};
