// The record of a module library the container loaded. The module made from the library holds the
// record; when the module is destroyed it hands the record to the container's release queue
// (Detach), and the library is freed when the queue drops the last reference. So a library is never
// freed while code of one of its modules is still running.
#pragma once

#include "CountedRef.h"
#include "IModContainerInternal.h"
#include "IModule.h"
#include "ModuleLibrary.h"
#include "RefCounted.h"

#include <string>

class LoadedModuleDll final : public RefCounted<ILoadedModuleDll> {
public:
    // A record with count 1 that owns the library and holds a reference to the container. Null
    // when memory runs out; the library is freed then.
    static LoadedModuleDll* Create(ModuleLibrary library, const wchar_t* moduleName,
                                   IModContainerInternal* container) noexcept;

    // The first call queues the record and drops the container reference; later calls do nothing.
    // The record's own count does not change: the module's reference passes to the queue.
    void Detach() noexcept override;

    HMODULE Library() const noexcept { return library_.Get(); }
    const wchar_t* ModuleName() const noexcept { return moduleName_.c_str(); }

private:
    LoadedModuleDll(ModuleLibrary library, const wchar_t* moduleName,
                    IModContainerInternal* container);
    ~LoadedModuleDll() override;

    ModuleLibrary library_;
    std::wstring moduleName_;
    CountedRef<IModContainerInternal> container_;  // until Detach
};
