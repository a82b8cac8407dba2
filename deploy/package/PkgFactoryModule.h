// The package factory module "deploy.IPkgFactory": its configuration, its manage file and digest,
// its installed-package records, the package lists it opens and the objects it makes by type name.
//
// Locks: stateLock_ guards the manage-file path and the digest, which a commit on one thread changes
// while other factories read the digest; lockEvents_ guards the cross-process lock's portal event,
// the watcher thread's handle and the bus pointer, which the watcher, the bus pump, the package
// lists and Stop reach. Neither is taken while the other is held, and nothing is called out of the
// module with either held.
#pragma once

#include "CountedRef.h"
#include "IMsgBus.h"
#include "IPkgFactory.h"
#include "ModuleBase.h"
#include "UniqueHandle.h"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

class ILogModule;
class IMarkup;
class IPkgInfo;
class IPkgManager;
class PkgManager;

// What reading an installed record found.
enum class RecordRead {
    Found,    // a value with data
    Missing,  // no key, no value or an empty value
    Failed,   // the registry refused the read: nothing may be written over a record not seen
};

class PkgFactoryModule final : public ModuleBase<IPkgFactory> {
public:
    // A factory with count 1 and the default configuration; null when memory runs out.
    static PkgFactoryModule* Create() noexcept;

    // IModule
    bool Config(IMarkup* element) noexcept override;
    bool Start() noexcept override;
    void Stop() noexcept override;
    const wchar_t* GetInterfaceId() noexcept override { return PkgFactoryInterfaceId; }

    // IPkgFactory
    const wchar_t* GetProduct() noexcept override { return product_.c_str(); }
    bool IsShared() noexcept override { return true; }
    const wchar_t* GetDigest() noexcept override { return digest_; }
    IPkgInfo* OpenPkg(const wchar_t* pkgPath, bool anyProduct) noexcept override;
    int32_t OpenPkgList(IPkgManager** list, const wchar_t* file) noexcept override;
    int32_t NewPkgManager(const wchar_t* name, IPkgManager** list) noexcept override;
    IPkgObject* CreateObject(const wchar_t* typeName) noexcept override;
    IMsgBus* GetMsgBus() noexcept override;

    // This library's folder, ending in "\"; empty when the system cannot tell it.
    static std::wstring GetDllFolder();

    // Computes the digest of the manage file, folding in the digests of the other shared factories
    // of the container. True when the digest is not empty.
    bool ComputeDigest() noexcept;

    // The installed record of the path's first segment (the text empty unless Found).
    RecordRead ReadPkgRecord(const std::wstring& path, std::wstring& text) const;
    // Stores (install XML) or drops (null) the package's part of its top-level record.
    bool WritePkgRecord(IPkgInfo* package, const wchar_t* installXml);
    // The same change in the manage file; listPkgman is the committing list's pkgman text.
    bool UpdateManageFile(IPkgInfo* package, const wchar_t* installXml, const std::wstring& listPkgman);
    // The manage file to change, made from the template in the install folder when needed.
    std::wstring EnsureManageFile(const wchar_t* installXml);
    // Moves the manage file into the folder (null: back beside this library while the product is
    // installed).
    void RelocateManageFile(const wchar_t* folder);

    std::wstring ManageFile() const;
    // The manage file is there (a folder deleted by hand, or an uninstall, takes it away).
    bool ManageFileExists() const;
    HKEY RootKey() const noexcept { return rootKey_; }
    const std::wstring& RegistryPath() const noexcept { return registryPath_; }

    // The cross-process install lock's running side (PortalWatch.cpp). StartLockEvent1 arms the
    // portal event E1 and starts the watcher thread; false while any process holds the lock event
    // E2, when E1 is already signalled, or without a bus (before Start, after Stop).
    bool StartLockEvent1() noexcept;
    // Closes this process's E1 (gone when this returns); with wait, also ends the watcher thread.
    void StopLockEvent1(bool wait) noexcept;
    // A locker of this process must not ask its own factory to exit.
    void MarkRequestSent() noexcept { requestSent_ = true; }
    const std::wstring& LockEvent1Name() const noexcept { return e1Name_; }
    const std::wstring& LockEvent2Name() const noexcept { return e2Name_; }

    // A new empty document from the container; null before Init or when memory runs out.
    IMarkup* NewDocument() noexcept;
    // The container's log module, fetched at Init; null without one.
    ILogModule* Log() const noexcept;

private:
    // The bus subscriber. The cross-process install lock answers "RESPOND" messages here.
    class Listener final : public IMsgListener {
    public:
        explicit Listener(PkgFactoryModule& owner) : owner_(owner) {}
        int32_t OnMessage(const wchar_t* source, const wchar_t* key, const wchar_t* value) override;

    private:
        PkgFactoryModule& owner_;
    };

    PkgFactoryModule() = default;
    ~PkgFactoryModule() override;

    static DWORD WINAPI PortalWatchThread(void* factory);
    void WatchPortal() noexcept;
    // An answer of the host on the bus: ("RESPOND", "CANCEL_EXIT") refuses an exit request.
    void OnLockMessage(const wchar_t* key, const wchar_t* value) noexcept;
    bool StartLockEvent1Locked(std::unique_lock<std::mutex>& hold) noexcept;
    // Closes E1 once the watcher no longer waits on it. lockEvents_ held.
    void CloseEvent1(std::unique_lock<std::mutex>& hold) noexcept;
    CountedRef<IMsgBus> TakeBusRef() noexcept;
    // Ends the subscription and drops the bus (a Start that fails after subscribing).
    void ReleaseBus() noexcept;

    void SetManageFile(const std::wstring& path);
    void SetDigest(const std::wstring& digest);
    // The manage-file path resolved at Start.
    void ResolveManageFile();
    // Removes the temporary copies that saves of the manage file stopped by a kill left beside
    // it ("DefaultPkg.xml.<process>-<tick>.tmp"), except those of a process still running.
    void RemoveSaveLeftovers();
    // The file the list is read from, or empty when it does not exist (-2).
    std::wstring ListFilePath(const wchar_t* file) const;
    // Adds proxies of the packages of every other shared factory's list.
    void AddSharedPackages(PkgManager& list, const wchar_t* file) noexcept;
    bool ListsProduct(IMarkup& record, const std::wstring& path);
    bool AddPkgmanEntry(IMarkup& pkgman, IPkgInfo* package, const wchar_t* installXml);
    bool CopyManageFile(const std::wstring& from, const std::wstring& to);

    Listener listener_{*this};
    std::wstring e1Name_ = std::wstring(L"Global\\") + PkgFactoryInterfaceId + L"_EVENTPORTAL1";
    std::wstring e2Name_ = std::wstring(L"Global\\") + PkgFactoryInterfaceId + L"_EVENTPORTAL2";
    std::wstring pkgFactory_;
    std::wstring product_;
    mutable std::mutex stateLock_;
    // 32 upper-case hexadecimal digits or empty. A fixed field: the text GetDigest hands out stays
    // valid while a commit computes the next one. Written under stateLock_.
    wchar_t digest_[33] = {};
    std::wstring manageFile_;  // guarded by stateLock_
    std::wstring registryPath_ = L"SOFTWARE\\Merrow\\PkgFactory";
    HKEY rootKey_ = HKEY_CURRENT_USER;
    std::wstring busModuleName_ = L"MsgBusFactory";
    std::mutex lockEvents_;
    std::condition_variable watcherLeftE1_;  // with lockEvents_: watcherOnE1_ became false
    CountedRef<IMsgBus> msgBus_;             // guarded by lockEvents_
    UniqueHandle e1_;                        // guarded by lockEvents_
    UniqueHandle watcher_;                   // guarded by lockEvents_
    bool watcherOnE1_ = false;               // guarded by lockEvents_: the watcher waits on e1_
    UniqueHandle stopEvent_;                 // manual reset: ends every wait of the watcher
    UniqueHandle wakeEvent_;                 // auto reset: takes the watcher off E1 to close it
    std::atomic<bool> requestSent_{false};
    std::atomic<bool> stop_{false};
    uintptr_t subscription_ = 0;
    bool subscribed_ = false;
};

// Changes the record tree of a document positioned at a level of `pkg` elements (an installed
// record, or the manage file's pkglist): stores the package's XML with the install record at its
// path, or removes it (null install XML). Names are matched without regard to case.
bool UpdateRecordTree(const std::wstring& path, IPkgInfo* package, const wchar_t* installXml,
                      IMarkup* document);

// A module that offers the package factory interface: GetInterfaceId names it. Modules of other
// kinds (the log module, the bus factory) answer null and must never be called through its slots.
bool IsPkgFactoryModule(IModule* module) noexcept;
