// The module container as modules and programs see it.
#pragma once

#include "RefObject.h"

#include <cstdint>

class IMarkup;
class IModule;

// The container's own table. Slot 0 is not a deleting operation: the container is counted and
// destroyed through its RefObject part, the second base of IModContainer.
class IModContainerTable {
public:
    virtual IMarkup* CreateDocument() = 0;                                             // 0: caller owns it
    virtual bool RegisterModule(const wchar_t* name, IModule* module) = 0;             // 1
    virtual bool UnregisterModule(const wchar_t* name) = 0;                            // 2
    virtual int32_t LoadConfigFile(const wchar_t* path) = 0;                           // 3
    virtual int32_t LoadConfigText(const wchar_t* text) = 0;                           // 4
    virtual IModule* GetModuleFor(const wchar_t* owner, const wchar_t* name) = 0;      // 5: counted
    virtual IModule* GetModule(const wchar_t* name) = 0;                               // 6: counted
    virtual IModule* NextModule(void** cursor) = 0;                                    // 7: not counted
    virtual void ChangePkgUsage(const wchar_t* pkg, bool increment) = 0;               // 8
    virtual int32_t GetPkgUsage(const wchar_t* pkg) = 0;                               // 9
    virtual bool Shutdown() = 0;                                                       // 10
    virtual int32_t ReleasePending() = 0;                                              // 11

protected:
    IModContainerTable() = default;
    IModContainerTable(const IModContainerTable&) = delete;
    IModContainerTable& operator=(const IModContainerTable&) = delete;
    ~IModContainerTable() = default;
};

// Layout: the table above, then the RefObject part (its own table, whose slot 0 destroys the
// container, and the count). A holder counts through static_cast<RefObject*>(container).
class IModContainer : public IModContainerTable, public RefObject {
protected:
    ~IModContainer() = default;
};
