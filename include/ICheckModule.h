// A check module: tests the machine against one requirement of a package's `InstEnv` element.
#pragma once

#include "IModule.h"

// GetInterfaceId of every check module answers this. A module that does not is never called
// through slot 14.
constexpr const wchar_t* CheckModuleInterfaceId = L"deploy.ICheckModule";

class ICheckModule : public IModule {
public:
    // slots 0 to 13: IModule
    // requirement: the markup of one requirement element. True when the requirement is met, and
    // when the markup cannot be read (an unreadable requirement never blocks an install).
    virtual bool Check(const wchar_t* requirement) = 0;  // 14

protected:
    ~ICheckModule() = default;
};
