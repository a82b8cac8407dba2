// The package factory module of Deploy, registered as "deploy.IPkgFactory". The module container
// resolves a module's `pkg` through it.
#pragma once

#include "IModule.h"

#include <cstdint>

class IMsgBus;
class IPkgInfo;
class IPkgManager;
class IPkgObject;

// GetInterfaceId of every package factory answers this.
constexpr const wchar_t* PkgFactoryInterfaceId = L"deploy.IPkgFactory";

class IPkgFactory : public IModule {
public:
    // slots 0 to 13: IModule
    virtual const wchar_t* GetProduct() = 0;                                     // 14
    virtual bool IsShared() = 0;                                                 // 15
    virtual const wchar_t* GetDigest() = 0;                                      // 16
    // An installed package built from its record; counted for the caller, or null.
    virtual IPkgInfo* OpenPkg(const wchar_t* pkgPath, bool anyProduct) = 0;      // 17
    virtual int32_t OpenPkgList(IPkgManager** list, const wchar_t* file) = 0;    // 18
    virtual int32_t NewPkgManager(const wchar_t* name, IPkgManager** list) = 0;  // 19
    // Count 1 for the caller, or null.
    virtual IPkgObject* CreateObject(const wchar_t* typeName) = 0;               // 20
    // Counted for the caller, or null.
    virtual IMsgBus* GetMsgBus() = 0;                                            // 21

protected:
    ~IPkgFactory() = default;
};
