#include "LoadedModuleDll.h"

#include <new>
#include <utility>

LoadedModuleDll* LoadedModuleDll::Create(ModuleLibrary library, const wchar_t* moduleName,
                                         IModContainerInternal* container) noexcept {
    try {
        return new LoadedModuleDll(std::move(library), moduleName, container);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

LoadedModuleDll::LoadedModuleDll(ModuleLibrary library, const wchar_t* moduleName,
                                 IModContainerInternal* container)
    : library_(std::move(library)), moduleName_(moduleName ? moduleName : L"") {
    TakeRef(container);
    container_.Reset(container);
}

LoadedModuleDll::~LoadedModuleDll() {
    library_.Reset();
    moduleName_.clear();
    // A record destroyed without Detach (its module was never made) still gives back its reference.
    container_.Reset();
}

void LoadedModuleDll::Detach() noexcept {
    CountedRef<IModContainerInternal> container(container_.Release());
    if (container) {
        container->QueueRelease(this);
    }
}
