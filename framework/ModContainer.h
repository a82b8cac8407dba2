// The module container: reads a configuration, loads module libraries, creates, configures,
// initialises and starts their modules, lets modules find each other by name, pumps the bus and
// shuts everything down again.
#pragma once

#include "CountedRef.h"
#include "IModContainerInternal.h"
#include "ILogModule.h"
#include "MarkupDocument.h"
#include "ModuleRegistry.h"
#include "MsgBusFactory.h"
#include "PumpThread.h"
#include "RefCounted.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Results of a load.
namespace LoadResult {
constexpr int32_t NoContainer = -1;     // no `container` element, or the document did not load
constexpr int32_t ShutDown = -2;        // the container is shut down
constexpr int32_t ModuleFailed = -100;  // -(n + 1) - 100: a module failed after n had loaded
constexpr int32_t InitFailed = -200;    // -k - 200: the k-th module of the init pass failed
constexpr int32_t StartFailed = -300;   // -k - 300: the k-th module of the start pass failed
}  // namespace LoadResult

// Locks, in the order they are taken: the registry's readers-writer lock (registry_.Lock(): the
// registry, the state, the log module and bus factory fields), then the registry's critical section
// (enumerations, package counters, release queue). No module is called under the critical section.
// Loading and Shutdown hold the write side while they create and configure modules and the read
// side while modules are initialised, started, notified and stopped.
class ModContainer final : public RefCounted<IModContainerInternal> {
public:
    // A container with count 1 (the creator's reference, given up by Shutdown): an empty registry,
    // no log module, no bus factory, no pump thread. Null when memory or handles run out.
    static ModContainer* Create() noexcept;

    IMarkup* CreateDocument() noexcept override;
    bool RegisterModule(const wchar_t* name, IModule* module) noexcept override;
    bool UnregisterModule(const wchar_t* name) noexcept override;
    // A file that loads as markup is loaded as a configuration; any other file is tried as a
    // scrambled configuration. Libraries are found relative to the file's folder.
    int32_t LoadConfigFile(const wchar_t* path) noexcept override;
    // Libraries are found relative to the host program's folder.
    int32_t LoadConfigText(const wchar_t* text) noexcept override;
    IModule* GetModuleFor(const wchar_t* owner, const wchar_t* name) noexcept override;
    IModule* GetModule(const wchar_t* name) noexcept override;
    IModule* NextModule(void** cursor) noexcept override;
    void ChangePkgUsage(const wchar_t* pkg, bool increment) noexcept override;
    int32_t GetPkgUsage(const wchar_t* pkg) noexcept override;
    // Stops every module once, releases the registry's references, frees the libraries of the
    // modules that went, and drops the creator's reference: true when that destroyed the container.
    // False, doing nothing, once shut down.
    bool Shutdown() noexcept override;
    int32_t ReleasePending() noexcept override;
    void QueueRelease(ILoadedModuleDll* record) noexcept override;
    void WakePump() noexcept override;

private:
    ModContainer();
    ~ModContainer() override;

    // A module made by this load, with the name it is to be registered under.
    struct LoadedModule {
        std::wstring name;
        CountedRef<IModule> module;
    };
    // What one load carries from element to element.
    struct LoadState;
    enum class Outcome { Loaded, Failed, FailedFatally, PassedOver };

    int32_t LoadDocument(MarkupDocument& document, const std::wstring& folder) noexcept;
    int32_t Load(MarkupDocument& document, const std::wstring& folder);
    bool MakeLogModule(MarkupDocument& document);
    void MakeBusFactory(MarkupDocument& document);
    Outcome LoadModule(MarkupDocument& document, LoadState& load);
    bool ResolvePkgFolder(LoadState& load, const std::wstring& name, const std::wstring& pkg,
                          const std::wstring& pkgFactory, std::wstring& folder, Outcome& failure);
    int32_t Passes(LoadState& load, const ModuleList& others);

    void Log(LogLevel level, const std::wstring& line) const noexcept { LogText(level, line.c_str()); }
    // Allocates nothing: for the paths where memory ran out.
    void LogText(LogLevel level, const wchar_t* line) const noexcept;

    ModuleRegistry registry_;
    PumpThread pump_;
    // Set once, by the first load that gets past the `container` check, under registry_.Lock();
    // read by the log sink on any thread. The container's own reference, dropped at destruction.
    std::atomic<ILogModule*> logModule_{nullptr};
    // Guarded by registry_.Lock(). The container's own reference, dropped at destruction, and the
    // name the configuration registered it under.
    MsgBusFactory* busFactory_ = nullptr;
    std::wstring busFactoryName_;
};
