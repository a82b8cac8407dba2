#include "ModuleRegistry.h"

#include "IModContainer.h"
#include "RefCounted.h"

#include <algorithm>
#include <cwchar>
#include <new>
#include <utility>

namespace {

const wchar_t* Shown(const wchar_t* text) {
    return text ? text : L"(null)";
}

}  // namespace

uint32_t RegistryKey::Hash(const wchar_t* name) noexcept {
    const size_t length = wcslen(name);
    uint32_t hash = static_cast<uint32_t>(length) + 629u;
    for (size_t i = length; i > 0; --i) {
        hash = hash * 37u + static_cast<uint16_t>(name[i - 1]);
    }
    return hash;
}

RegistryKey RegistryKey::Make(EntryKind kind, const wchar_t* name) {
    RegistryKey key;
    key.word = (static_cast<uint32_t>(kind) & 0xFFu) + 4u * Hash(name);
    key.name = name;
    return key;
}

bool RegistryKey::operator<(const RegistryKey& other) const noexcept {
    if (word != other.word) {
        return word < other.word;
    }
    return name < other.name;  // wchar_t is an unsigned 16-bit unit: code unit order
}

bool RegistryKey::operator==(const RegistryKey& other) const noexcept {
    return word == other.word && name == other.name;
}

ModuleRegistry::ModuleRegistry(IModContainer* owner, LogSink log)
    : owner_(owner), log_(std::move(log)) {}

ModuleRegistry::~ModuleRegistry() = default;

void ModuleRegistry::Log(int32_t level, const std::wstring& line) const noexcept {
    try {
        if (log_) {
            log_(level, line.c_str());
        }
    } catch (...) {
        // A log line is never worth a failed operation.
    }
}

namespace {

// Runs one operation of a slot: no exception may leave a slot, so a lock failure ("Lock error" from
// the guard) or a lack of memory becomes the operation's failure result and an ERROR line.
template <class Result, class Body>
Result Shielded(const ModuleRegistry& registry, const wchar_t* operation, const wchar_t* subject,
                Result failure, Body&& body) noexcept {
    const wchar_t* reason = L"unexpected exception";
    try {
        return body();
    } catch (const wchar_t* text) {
        reason = text ? text : reason;
    } catch (const std::bad_alloc&) {
        reason = L"out of memory";
    } catch (...) {
    }
    try {
        registry.Log(ModuleRegistry::ErrorLevel,
                     std::wstring(operation) + L"(" + Shown(subject) + L"): " + reason);
    } catch (...) {
    }
    return failure;
}

void RefuseNull(const ModuleRegistry& registry, const wchar_t* operation, const wchar_t* what) {
    try {
        registry.Log(ModuleRegistry::ErrorLevel, std::wstring(operation) + L": null " + what);
    } catch (...) {
    }
}

}  // namespace

bool ModuleRegistry::RegisterModule(const wchar_t* name, IModule* module) noexcept {
    if (!name) {
        RefuseNull(*this, L"RegisterModule", L"name");
        return false;
    }
    if (!module) {
        RefuseNull(*this, L"RegisterModule", L"module");
        return false;
    }
    return Shielded(*this, L"RegisterModule", name, false, [&] {
        ModuleList listeners;
        {
            ReadWriteGuard guard(&lock_, false, true, true);
            if (state_ == StateShutDown || !Insert(name, module)) {
                return false;
            }
            // Still under the write side, so that no enumeration starting now collects the module
            // and then gets it appended a second time.
            AppendToEnumerations(module);
            CollectCounted(listeners);
        }
        NotifyAdded(listeners, module);
        return true;
    });
}

bool ModuleRegistry::UnregisterModule(const wchar_t* name) noexcept {
    if (!name) {
        RefuseNull(*this, L"UnregisterModule", L"name");
        return false;
    }
    return Shielded(*this, L"UnregisterModule", name, false, [&] {
        CountedRef<IModule> module;
        ModuleList listeners;
        {
            ReadWriteGuard guard(&lock_, false, true, true);
            if (state_ == StateShutDown) {
                return false;
            }
            const RegistryKey key = RegistryKey::Make(EntryKind::Module, name);
            const auto found = entries_.find(key);
            if (found == entries_.end()) {
                return true;
            }
            module.Reset(found->second.module);
            entries_.erase(found);
            if (!module) {
                Log(ErrorLevel, std::wstring(L"NULL module for name(") + name + L")");
                return true;
            }
            RemoveFromEnumerations(module.Get());
            CollectCounted(listeners);
        }
        NotifyRemoved(listeners, module.Get());
        listeners.clear();
        return DropRef(module.Release());
    });
}

IModule* ModuleRegistry::GetModuleFor(const wchar_t* owner, const wchar_t* name) noexcept {
    if (!owner) {
        RefuseNull(*this, L"GetModuleFor", L"owner");
        return nullptr;
    }
    if (!name) {
        RefuseNull(*this, L"GetModuleFor", L"name");
        return nullptr;
    }
    return Shielded(*this, L"GetModuleFor", name, static_cast<IModule*>(nullptr), [&] {
        const RegistryKey aliasKey =
            RegistryKey::Make(EntryKind::Alias, (std::wstring(owner) + L"\\" + name).c_str());
        ReadWriteGuard guard(&lock_, true, true, true);
        if (state_ == StateShutDown) {
            return static_cast<IModule*>(nullptr);
        }
        std::wstring wanted = name;
        const auto alias = entries_.find(aliasKey);
        if (alias != entries_.end() && alias->second.alias) {
            wanted = *alias->second.alias;
        }
        IModule* module = Lookup(wanted);
        TakeRef(module);
        return module;
    });
}

IModule* ModuleRegistry::GetModule(const wchar_t* name) noexcept {
    if (!name) {
        RefuseNull(*this, L"GetModule", L"name");
        return nullptr;
    }
    return Shielded(*this, L"GetModule", name, static_cast<IModule*>(nullptr), [&] {
        ReadWriteGuard guard(&lock_, true, true, true);
        if (state_ == StateShutDown) {
            return static_cast<IModule*>(nullptr);
        }
        IModule* module = Lookup(name);
        TakeRef(module);
        return module;
    });
}

IModule* ModuleRegistry::NextModule(void** cursor) noexcept {
    if (!cursor) {
        RefuseNull(*this, L"NextModule", L"cursor");
        return nullptr;
    }
    return Shielded(*this, L"NextModule", L"", static_cast<IModule*>(nullptr), [&] {
        if (!*cursor) {
            ReadWriteGuard guard(&lock_, true, true, true);
            if (state_ == StateShutDown) {
                return static_cast<IModule*>(nullptr);
            }
            Enumeration started;
            if (Walk(WalkOp::Collect, &started.modules) <= 0) {
                return static_cast<IModule*>(nullptr);
            }
            std::lock_guard<std::mutex> hold(mutex_);
            // Ids are never 0 (the start cursor) and never reused while one could be active.
            if (++lastEnumerationId_ == 0) {
                ++lastEnumerationId_;
            }
            started.id = lastEnumerationId_;
            enumerations_.push_back(std::move(started));
            *cursor = reinterpret_cast<void*>(lastEnumerationId_);
        }

        const uintptr_t id = reinterpret_cast<uintptr_t>(*cursor);
        IModule* module = nullptr;
        bool known = true;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            const auto enumeration = FindEnumeration(id);
            if (enumeration == enumerations_.end()) {
                known = false;
            } else {
                std::vector<IModule*>& modules = enumeration->modules;
                if (enumeration->position < modules.size()) {
                    module = modules[enumeration->position++];
                }
                if (module && enumeration->position < modules.size()) {
                    return module;
                }
                enumerations_.erase(enumeration);
            }
        }
        *cursor = nullptr;
        if (!known) {
            Log(ErrorLevel, L"NextModule: unknown cursor");
        }
        return module;
    });
}

void ModuleRegistry::ChangePkgUsage(const wchar_t* pkg, bool increment) noexcept {
    if (!pkg) {
        RefuseNull(*this, L"ChangePkgUsage", L"package name");
        return;
    }
    Shielded(*this, L"ChangePkgUsage", pkg, false, [&] {
        RegistryKey key = RegistryKey::Make(EntryKind::PkgUsage, pkg);
        // The read side keeps shutdown out while the counter changes; the counters themselves are
        // kept under mutex_, so that several readers may change them at once.
        ReadWriteGuard guard(&lock_, true, true, true);
        if (state_ == StateShutDown) {
            Log(ErrorLevel, std::wstring(L"ChangePkgUsage(") + pkg + L"), already destroyed");
            return false;
        }
        bool createdBelowZero = false;
        int32_t value = 0;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            const auto counter = pkgUsage_.emplace(std::move(key), 0);
            counter.first->second += increment ? 1 : -1;
            value = counter.first->second;
            createdBelowZero = counter.second && !increment;
        }
        if (createdBelowZero) {
            Log(ErrorLevel,
                std::wstring(L"ChangePkgUsage(") + pkg + L")=" + std::to_wstring(value));
        }
        return true;
    });
}

int32_t ModuleRegistry::GetPkgUsage(const wchar_t* pkg) noexcept {
    if (!pkg) {
        RefuseNull(*this, L"GetPkgUsage", L"package name");
        return -1;
    }
    return Shielded(*this, L"GetPkgUsage", pkg, int32_t{-1}, [&] {
        const RegistryKey key = RegistryKey::Make(EntryKind::PkgUsage, pkg);
        ReadWriteGuard guard(&lock_, true, true, true);
        if (state_ == StateShutDown) {
            return int32_t{-2};
        }
        std::lock_guard<std::mutex> hold(mutex_);
        const auto counter = pkgUsage_.find(key);
        return counter == pkgUsage_.end() ? int32_t{-1} : counter->second;
    });
}

int32_t ModuleRegistry::ReleasePending() noexcept {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (releaseQueue_.empty()) {
            return 0;
        }
    }
    for (;;) {
        ILoadedModuleDll* record = nullptr;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (releaseQueue_.empty()) {
                std::deque<ILoadedModuleDll*>().swap(releaseQueue_);
                return 1;
            }
            record = releaseQueue_.front();
            releaseQueue_.pop_front();
        }
        // Outside mutex_: the record's destruction frees the module's library.
        DropRef(record);
    }
}

void ModuleRegistry::QueueRelease(ILoadedModuleDll* record) noexcept {
    if (!record) {
        RefuseNull(*this, L"QueueRelease", L"record");
        return;
    }
    Shielded(*this, L"QueueRelease", L"", false, [&] {
        std::lock_guard<std::mutex> hold(mutex_);
        releaseQueue_.push_back(record);
        return true;
    });
}

bool ModuleRegistry::ReplaceModule(const wchar_t* name, IModule* module,
                                   CountedRef<IModule>* replaced) noexcept {
    if (!name) {
        RefuseNull(*this, L"ReplaceModule", L"name");
        return false;
    }
    if (!module) {
        RefuseNull(*this, L"ReplaceModule", L"module");
        return false;
    }
    return Shielded(*this, L"ReplaceModule", name, false, [&] {
        CountedRef<IModule> old;
        ModuleList listeners;
        {
            ReadWriteGuard guard(&lock_, false, true, true);
            if (state_ == StateShutDown) {
                return false;
            }
            const auto found = entries_.find(RegistryKey::Make(EntryKind::Module, name));
            if (found == entries_.end()) {
                if (!Insert(name, module)) {
                    return false;
                }
            } else {
                // The entry keeps its place; only its value changes, so nothing can fail halfway.
                TakeRef(module);
                old.Reset(found->second.module);
                found->second.module = module;
            }
            RemoveFromEnumerations(old.Get());
            AppendToEnumerations(module);
            CollectCounted(listeners);
        }
        // The replacement hears of neither change: it was not registered before, and is the subject
        // of the second.
        listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                                       [module](const CountedRef<IModule>& listener) {
                                           return listener.Get() == module;
                                       }),
                        listeners.end());
        if (old) {
            NotifyRemoved(listeners, old.Get());
        }
        NotifyAdded(listeners, module);
        listeners.clear();
        if (replaced) {
            *replaced = std::move(old);
        }
        return true;
    });
}

IModule* ModuleRegistry::Lookup(const std::wstring& name) const {
    const auto found = entries_.find(RegistryKey::Make(EntryKind::Module, name.c_str()));
    return found == entries_.end() ? nullptr : found->second.module;
}

IModule* ModuleRegistry::Find(const wchar_t* name) const noexcept {
    if (!name) {
        return nullptr;
    }
    try {
        return Lookup(name);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool ModuleRegistry::Insert(const wchar_t* name, IModule* module) noexcept {
    if (!name || !module) {
        return false;
    }
    try {
        const auto inserted = entries_.emplace(RegistryKey::Make(EntryKind::Module, name), Entry{});
        if (!inserted.second) {
            Log(ErrorLevel, std::wstring(L"trying to register duplicate module:") + name);
            return false;
        }
        inserted.first->second.module = module;
        TakeRef(module);
        return true;
    } catch (const std::bad_alloc&) {
        LogMade(ErrorLevel, [&] { return std::wstring(L"Out of memory registering module:") + name; });
        return false;
    }
}

CountedRef<IModule> ModuleRegistry::TakeOut(const wchar_t* name) noexcept {
    if (!name) {
        return {};
    }
    try {
        const auto found = entries_.find(RegistryKey::Make(EntryKind::Module, name));
        if (found == entries_.end()) {
            return {};
        }
        CountedRef<IModule> module(found->second.module);
        entries_.erase(found);
        return module;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

bool ModuleRegistry::AddAlias(const wchar_t* owner, const wchar_t* name,
                              const wchar_t* target) noexcept {
    if (!owner || !name || !target) {
        return false;
    }
    try {
        auto value = std::make_unique<std::wstring>(target);
        const auto inserted = entries_.emplace(
            RegistryKey::Make(EntryKind::Alias, (std::wstring(owner) + L"\\" + name).c_str()),
            Entry{});
        if (!inserted.second) {
            return false;
        }
        inserted.first->second.alias = std::move(value);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

int32_t ModuleRegistry::Walk(WalkOp op, std::vector<IModule*>* collected) noexcept {
    if (op == WalkOp::Collect) {
        if (!collected) {
            return -1;
        }
        try {
            collected->reserve(collected->size() + entries_.size());
        } catch (const std::bad_alloc&) {
            LogMade(ErrorLevel, [] { return std::wstring(L"Out of memory collecting modules"); });
            return -1;
        }
    }
    int32_t count = 0;
    for (auto& [key, entry] : entries_) {
        const auto kind = static_cast<EntryKind>(key.word & 3u);
        if (op == WalkOp::Release) {
            IModule* module = entry.module;
            entry.module = nullptr;
            entry.alias.reset();
            // The value is cleared first: the module's destruction may look itself up.
            DropRef(module);
            continue;
        }
        IModule* module = entry.module;
        if (kind != EntryKind::Module || !module) {
            continue;
        }
        switch (op) {
        case WalkOp::Stop:
            module->Stop();
            break;
        case WalkOp::Init:
            ++count;
            if (!module->Init(owner_)) {
                LogMade(ErrorLevel, [&] { return L"Fail to init module:" + key.name; });
                return -count;
            }
            break;
        case WalkOp::Start:
            ++count;
            if (!module->Start()) {
                LogMade(ErrorLevel, [&] { return L"Fail to start module:" + key.name; });
                return -count;
            }
            break;
        case WalkOp::Collect:
            collected->push_back(module);
            ++count;
            break;
        default:
            LogMade(FatalErrorLevel, [op] {
                return L"Not supported op in travel:" + std::to_wstring(static_cast<int32_t>(op));
            });
            break;
        }
    }
    return count;
}

bool ModuleRegistry::CollectCounted(ModuleList& modules) const noexcept {
    try {
        modules.reserve(modules.size() + entries_.size());
    } catch (const std::bad_alloc&) {
        LogMade(ErrorLevel, [] { return std::wstring(L"Out of memory collecting modules"); });
        return false;
    }
    for (const auto& [key, entry] : entries_) {
        if (entry.module) {
            TakeRef(entry.module);
            modules.emplace_back(entry.module);
        }
    }
    return true;
}

std::deque<ModuleRegistry::Enumeration>::iterator ModuleRegistry::FindEnumeration(uintptr_t id) {
    return std::find_if(enumerations_.begin(), enumerations_.end(),
                        [id](const Enumeration& enumeration) { return enumeration.id == id; });
}

void ModuleRegistry::AppendToEnumerations(IModule* module) noexcept {
    if (!module) {
        return;
    }
    bool lost = false;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        for (Enumeration& enumeration : enumerations_) {
            std::vector<IModule*>& modules = enumeration.modules;
            if (std::find(modules.begin(), modules.end(), module) != modules.end()) {
                continue;
            }
            try {
                modules.push_back(module);
            } catch (const std::bad_alloc&) {
                lost = true;
            }
        }
    }
    if (lost) {
        LogMade(ErrorLevel,
                [] { return std::wstring(L"Out of memory: an enumeration misses a new module"); });
    }
}

void ModuleRegistry::RemoveFromEnumerations(IModule* module) noexcept {
    if (!module) {
        return;
    }
    std::lock_guard<std::mutex> hold(mutex_);
    for (Enumeration& enumeration : enumerations_) {
        std::vector<IModule*>& modules = enumeration.modules;
        for (size_t i = modules.size(); i > 0; --i) {
            if (modules[i - 1] != module) {
                continue;
            }
            modules.erase(modules.begin() + static_cast<ptrdiff_t>(i - 1));
            // An element before the position was handed out already; at the position, the
            // element after it moves into its place.
            if (i - 1 < enumeration.position) {
                --enumeration.position;
            }
        }
        if (modules.empty()) {
            std::vector<IModule*>().swap(modules);
            enumeration.position = 0;
        }
    }
}

void ModuleRegistry::EndEnumerations() noexcept {
    std::lock_guard<std::mutex> hold(mutex_);
    for (Enumeration& enumeration : enumerations_) {
        std::vector<IModule*>().swap(enumeration.modules);
        enumeration.position = 0;
    }
}

void ModuleRegistry::NotifyAdded(const ModuleList& listeners, IModule* subject) noexcept {
    for (const CountedRef<IModule>& listener : listeners) {
        if (listener.Get() != subject) {
            listener->OnModuleAdded(subject);
        }
    }
}

void ModuleRegistry::NotifyRemoved(const ModuleList& listeners, IModule* subject) noexcept {
    for (const CountedRef<IModule>& listener : listeners) {
        if (listener.Get() != subject) {
            listener->OnModuleRemoved(subject);
        }
    }
}
