// The default implementation of the IModule slots, for modules of every deliverable. It reaches
// the framework only through the container given to Init, so Deploy and Installer compile it in
// (module_base) without linking against Tessel.
#pragma once

#include "CountedRef.h"
#include "IModContainer.h"
#include "IModule.h"
#include "RefCounted.h"

#include <cstdint>
#include <memory>

// What every module carries after its table and count, and the behaviour of the slots that use it.
// Kept out of the template so that it is compiled once.
class ModuleFields {
public:
    ModuleFields() = default;
    ModuleFields(const ModuleFields&) = delete;
    ModuleFields& operator=(const ModuleFields&) = delete;
    // Frees the texts, drops the log module and hands the library record back (Detach).
    ~ModuleFields();

    bool Config(IMarkup* element) noexcept;
    bool Init(IModContainer* container) noexcept;
    void SetLoadedDll(ILoadedModuleDll* dll) noexcept { loadedDll_ = dll; }
    IModule* QueryModule(const wchar_t* name) const noexcept;

    IModContainer* Container() const noexcept { return container_; }
    IModule* LogModule() const noexcept { return logModule_.Get(); }
    const wchar_t* Name() const noexcept { return name_.get(); }
    const wchar_t* Pkg() const noexcept { return pkg_.get(); }

private:
    IModContainer* container_ = nullptr;  // not counted: the container outlives its modules
    CountedRef<IModule> logModule_;
    std::unique_ptr<wchar_t[]> name_;
    std::unique_ptr<wchar_t[]> pkg_;
    ILoadedModuleDll* loadedDll_ = nullptr;  // the module's own reference
};

// A module over Interface (IModule or an interface that extends it). Derived modules override the
// slots they give a meaning to and add their own after slot 13.
template <class Interface = IModule>
class ModuleBase : public RefCounted<Interface> {
public:
    ModuleBase() = default;

    bool Config(IMarkup* element) noexcept override { return fields_.Config(element); }
    bool Init(IModContainer* container) noexcept override { return fields_.Init(container); }
    bool Start() noexcept override { return true; }
    void Stop() noexcept override {}
    void SetLoadedDll(ILoadedModuleDll* dll) noexcept override { fields_.SetLoadedDll(dll); }
    IModContainer* GetContainer() noexcept override { return fields_.Container(); }
    const wchar_t* GetName() noexcept override { return fields_.Name(); }
    const wchar_t* GetPkg() noexcept override { return fields_.Pkg(); }
    const wchar_t* GetInterfaceId() noexcept override { return nullptr; }
    int32_t Reserved(int32_t) noexcept override { return 0; }
    IModule* QueryModule(const wchar_t* name) noexcept override { return fields_.QueryModule(name); }
    void OnModuleAdded(IModule*) noexcept override {}
    void OnModuleRemoved(IModule*) noexcept override {}

protected:
    ~ModuleBase() override = default;

    // The module registered as "LogModule" when Init ran, or null; not counted for the caller.
    IModule* GetLogModule() const noexcept { return fields_.LogModule(); }

private:
    ModuleFields fields_;
};
