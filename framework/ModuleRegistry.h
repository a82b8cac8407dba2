// The container's registry: modules by name, the enumerations in progress, package usage counters
// and the queue of module library records waiting to be released. The container owns one and
// forwards its registry slots to it; its load, reload and shutdown work through the primitives below.
#pragma once

#include "CountedRef.h"
#include "IModule.h"
#include "ReadWriteLock.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum class EntryKind : uint32_t { Module = 0, Alias = 1, PkgUsage = 2 };

// Key of a registry entry. The kind sits in the two low bits of the word, so keys of different kinds
// never collide. Entries are ordered by word (unsigned), then by name code unit by code unit, so the
// registry's order is that of the hashed words, not the order in which modules were registered.
struct RegistryKey {
    uint32_t word = 0;
    std::wstring name;  // with its case

    // The name's length + 629, then hash * 37 + unit for each code unit from the last to the first.
    static uint32_t Hash(const wchar_t* name) noexcept;
    // Throws std::bad_alloc.
    static RegistryKey Make(EntryKind kind, const wchar_t* name);

    bool operator<(const RegistryKey& other) const noexcept;
    bool operator==(const RegistryKey& other) const noexcept;
};

// Counted module references, valid after the registry's locks are released.
using ModuleList = std::vector<CountedRef<IModule>>;

// Lock order: lock_ (the readers-writer lock) first, then mutex_ (the container's critical
// section). No module is called while mutex_ is held: it guards only lists. Modules are called
// under lock_ by the container's passes (init, start, stop, release); notifications are called with
// neither lock held, from counted lists, so a notified module may use every operation of the
// container, registration included.
class ModuleRegistry {
public:
    // Levels of the lines handed to the log sink.
    static constexpr int32_t ErrorLevel = 40;
    static constexpr int32_t FatalErrorLevel = 50;
    // Receives every line the registry reports; the container forwards them to its log module.
    // Called with lock_ possibly held, never with mutex_ held. The line is finished text: pass it
    // to a printf-style writer as an argument, never as the format.
    using LogSink = std::function<void(int32_t level, const wchar_t* line)>;

    // The container's state, kept here because every operation refuses once it is shut down.
    enum State : int32_t { StateNew = 0, StateLoaded = 1, StateShutDown = -1 };

    enum class WalkOp : int32_t { Release = 1, Stop = 2, Init = 3, Start = 4, Collect = 5 };

    // owner: the container handed to IModule::Init by the init pass. log may be empty.
    ModuleRegistry(IModContainer* owner, LogSink log);
    // Frees the tree, the enumerations and the counters without releasing modules, and leaves
    // records still queued unreleased: the last record usually arrives from the destructor of a
    // module whose library code is still running, so freeing the library here could pull that code
    // away (a leak instead of a crash).
    ~ModuleRegistry();

    ModuleRegistry(const ModuleRegistry&) = delete;
    ModuleRegistry& operator=(const ModuleRegistry&) = delete;

    // The container's slots. Any thread; each takes the locks it needs and never throws. Null texts
    // and modules are refused with an ERROR line.

    // The registry takes its own reference; the caller keeps its one. False for a duplicate name.
    bool RegisterModule(const wchar_t* name, IModule* module) noexcept;
    // True also for an absent name. Otherwise true when dropping the registry's reference destroyed
    // the module, false while other holders keep it. Stop is not called.
    bool UnregisterModule(const wchar_t* name) noexcept;
    // Follows the alias owner + "\" + name when there is one. Counted for the caller, or null.
    IModule* GetModuleFor(const wchar_t* owner, const wchar_t* name) noexcept;
    // Counted for the caller, or null.
    IModule* GetModule(const wchar_t* name) noexcept;
    // Start with *cursor null and call again until *cursor is null after a call; the last module
    // arrives together with the cursor's return to null. Modules are not counted.
    IModule* NextModule(void** cursor) noexcept;
    void ChangePkgUsage(const wchar_t* pkg, bool increment) noexcept;
    // -1 for an unknown package, -2 once shut down.
    int32_t GetPkgUsage(const wchar_t* pkg) noexcept;
    // Drops the queue's reference of every queued record (freeing their libraries); 0 when the
    // queue was empty, else 1. Call with neither lock held.
    int32_t ReleasePending() noexcept;
    // The module's reference on the record passes to the queue. The container wakes its pump
    // thread after this.
    void QueueRelease(ILoadedModuleDll* record) noexcept;

    // Replaces the module registered under name (or registers it when there is none): the old one
    // leaves every enumeration and the new one is appended, the other modules get OnModuleRemoved
    // (old) and then OnModuleAdded (new). The old module's registry reference goes to *replaced, or
    // is dropped when replaced is null. Stop is not called.
    bool ReplaceModule(const wchar_t* name, IModule* module, CountedRef<IModule>* replaced) noexcept;

    // For the container's load, reload and shutdown. "Write side" and "either side" say which side
    // of Lock() the caller must hold.
    ReadWriteLock& Lock() noexcept { return lock_; }
    int32_t GetState() const noexcept { return state_; }     // either side
    void SetState(int32_t state) noexcept { state_ = state; }  // write side

    // Either side. The registered module (not counted), or null.
    IModule* Find(const wchar_t* name) const noexcept;
    // Write side. Takes a registry reference; false (with the ERROR line of a duplicate) when the
    // name is taken, false when memory runs out.
    bool Insert(const wchar_t* name, IModule* module) noexcept;
    // Write side. Takes the entry out; the registry's reference goes to the caller. Empty when
    // the name is not registered. The module is still in the enumerations: take it out of them
    // (RemoveFromEnumerations) before its reference is dropped.
    CountedRef<IModule> TakeOut(const wchar_t* name) noexcept;
    // Write side. Makes GetModuleFor (owner, name) find target instead of name.
    bool AddAlias(const wchar_t* owner, const wchar_t* name, const wchar_t* target) noexcept;

    // Visits the entries in registry order. Release drops every value (modules, aliases) and keeps
    // the entries; it needs the write side, or the shut-down state, in which nothing else reads
    // the values. Stop, Init and Start call the modules; Init and Start return the number of modules
    // passed, or -k when the k-th failed (with an ERROR line; later modules are not touched).
    // Collect appends the modules, not counted, to *collected and returns their number (-1 when
    // memory runs out). Either side for all but Release.
    int32_t Walk(WalkOp op, std::vector<IModule*>* collected = nullptr) noexcept;
    // Either side. Every registered module with a reference taken; false when memory runs out.
    bool CollectCounted(ModuleList& modules) const noexcept;

    // Active enumerations; each takes mutex_, so hold lock_ (write side for a registration or
    // removal, so that no enumeration starts halfway) and not mutex_. A module already in an
    // enumeration is not appended twice.
    void AppendToEnumerations(IModule* module) noexcept;
    // The enumerations skip the module from now on; call before its reference may be dropped.
    void RemoveFromEnumerations(IModule* module) noexcept;
    // Every enumeration's next step returns null and ends it (shutdown).
    void EndEnumerations() noexcept;

    // Call with no lock of the registry held. Each listed module except subject is told.
    static void NotifyAdded(const ModuleList& listeners, IModule* subject) noexcept;
    static void NotifyRemoved(const ModuleList& listeners, IModule* subject) noexcept;

    void Log(int32_t level, const std::wstring& line) const noexcept;
    // Builds the line and logs it; a line that cannot be built for lack of memory is dropped. For
    // the paths outside a try, and those where memory has just run out.
    template <class MakeLine>
    void LogMade(int32_t level, MakeLine&& makeLine) const noexcept {
        try {
            Log(level, makeLine());
        } catch (...) {
        }
    }

private:
    struct Entry {
        IModule* module = nullptr;            // kind Module: the registry's reference
        std::unique_ptr<std::wstring> alias;  // kind Alias: the name to use instead
    };

    // The modules of one enumeration, not counted, and the next one to hand out. The caller's
    // cursor holds the id, never the address, so a stale or foreign cursor is only ever compared.
    struct Enumeration {
        uintptr_t id = 0;
        std::vector<IModule*> modules;
        size_t position = 0;
    };

    std::deque<Enumeration>::iterator FindEnumeration(uintptr_t id);  // mutex_ held
    IModule* Lookup(const std::wstring& name) const;                  // lock_ held

    IModContainer* const owner_;
    const LogSink log_;

    ReadWriteLock lock_;
    int32_t state_ = StateNew;                  // guarded by lock_
    std::map<RegistryKey, Entry> entries_;      // guarded by lock_

    std::mutex mutex_;
    std::deque<Enumeration> enumerations_;      // guarded by mutex_
    uintptr_t lastEnumerationId_ = 0;           // guarded by mutex_
    std::map<RegistryKey, int32_t> pkgUsage_;   // guarded by mutex_
    std::deque<ILoadedModuleDll*> releaseQueue_;  // guarded by mutex_; the queue's references
};
