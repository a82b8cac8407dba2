// The container's life: creation, the registry's slots, Shutdown and destruction. Loading is in
// ModContainerLoad.cpp.
#include "ModContainer.h"

#include "Markup.h"
#include "RefCounted.h"

#include <algorithm>
#include <new>
#include <utility>

ModContainer* ModContainer::Create() noexcept {
    ModContainer* container = nullptr;
    try {
        container = new ModContainer();
    } catch (...) {
        return nullptr;
    }
    if (!container->pump_.IsReady()) {
        DropRef(container);
        return nullptr;
    }
    return container;
}

ModContainer::ModContainer()
    : registry_(this, [this](int32_t level, const wchar_t* line) {
          LogText(static_cast<LogLevel>(level), line);
      }) {}

// Nothing but the owner can reach the container now, except a pump thread still delivering (when
// this runs on that thread) and module libraries whose records wait in the release queue: those
// stay loaded, since the last record usually arrives from a module destructor still running.
ModContainer::~ModContainer() {
    pump_.Stop();
    if (busFactory_) {
        busFactory_->SetContainer(nullptr);
        DropRef(busFactory_);
        busFactory_ = nullptr;
    }
    if (ILogModule* log = logModule_.exchange(nullptr)) {
        DropRef(log);
    }
}

void ModContainer::LogText(LogLevel level, const wchar_t* line) const noexcept {
    ILogModule* log = logModule_.load();
    if (!log || !line) {
        return;
    }
    // The line is finished text: always an argument, never the format.
    switch (level) {
    case LogLevel::Debug:
        log->Debug(L"%s", line);
        break;
    case LogLevel::Info:
        log->Info(L"%s", line);
        break;
    case LogLevel::Warn:
        log->Warn(L"%s", line);
        break;
    case LogLevel::Error:
        log->Error(L"%s", line);
        break;
    case LogLevel::FatalError:
        log->FatalError(L"%s", line);
        break;
    }
}

IMarkup* ModContainer::CreateDocument() noexcept {
    return NewMarkup();
}

bool ModContainer::RegisterModule(const wchar_t* name, IModule* module) noexcept {
    return registry_.RegisterModule(name, module);
}

bool ModContainer::UnregisterModule(const wchar_t* name) noexcept {
    return registry_.UnregisterModule(name);
}

IModule* ModContainer::GetModuleFor(const wchar_t* owner, const wchar_t* name) noexcept {
    return registry_.GetModuleFor(owner, name);
}

IModule* ModContainer::GetModule(const wchar_t* name) noexcept {
    return registry_.GetModule(name);
}

IModule* ModContainer::NextModule(void** cursor) noexcept {
    return registry_.NextModule(cursor);
}

void ModContainer::ChangePkgUsage(const wchar_t* pkg, bool increment) noexcept {
    registry_.ChangePkgUsage(pkg, increment);
}

int32_t ModContainer::GetPkgUsage(const wchar_t* pkg) noexcept {
    return registry_.GetPkgUsage(pkg);
}

int32_t ModContainer::ReleasePending() noexcept {
    return registry_.ReleasePending();
}

void ModContainer::QueueRelease(ILoadedModuleDll* record) noexcept {
    registry_.QueueRelease(record);
    pump_.Wake();
}

void ModContainer::WakePump() noexcept {
    pump_.Wake();
}

bool ModContainer::Shutdown() noexcept {
    // The registry's references to the log module and the bus factory, taken out so that they are
    // stopped after every other module and released after them.
    CountedRef<IModule> logEntry;
    CountedRef<IModule> busEntry;
    try {
        ReadWriteGuard guard(&registry_.Lock(), false, true, true);
        if (registry_.GetState() == ModuleRegistry::StateShutDown) {
            return false;
        }
        registry_.SetState(ModuleRegistry::StateShutDown);
        ILogModule* log = logModule_.load();
        // Only the entries that hold these very modules, whatever names they were registered under.
        if (log && registry_.Find(L"LogModule") == log) {
            logEntry = registry_.TakeOut(L"LogModule");
        }
        if (busFactory_ && registry_.Find(busFactoryName_.c_str()) == busFactory_) {
            busEntry = registry_.TakeOut(busFactoryName_.c_str());
        }
        guard.Downgrade();
        registry_.EndEnumerations();

        // A module registered under several names is stopped once. Without memory for the list
        // (Collect fails) no module is stopped, but every reference is still released.
        std::vector<IModule*> modules;
        registry_.Walk(ModuleRegistry::WalkOp::Collect, &modules);
        for (auto it = modules.begin(); it != modules.end(); ++it) {
            IModule* module = *it;
            if (module == log || module == busFactory_ || std::find(modules.begin(), it, module) != it) {
                continue;
            }
            module->Stop();
        }
        if (busFactory_) {
            busFactory_->Stop();
        }
        if (log) {
            log->Stop();
        }
        registry_.Walk(ModuleRegistry::WalkOp::Release);
    } catch (...) {
        // Only the guard throws ("Lock error"): the calling thread holds the read side (a module
        // shutting its container down from a pass or a notification). Nothing has changed.
        LogText(LogLevel::Error, L"Shutdown: Lock error");
        return false;
    }
    logEntry.Reset();
    busEntry.Reset();
    registry_.ReleasePending();
    return DropRef(this);
}
