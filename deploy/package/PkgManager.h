// A package list: the package descriptors read from one package-list file or text, keyed by full
// name, the list's pkgman text, the objects of its packages by type name and the commits of their
// install records.
#pragma once

#include "CountedRef.h"
#include "IPkgManager.h"
#include "RefCounted.h"
#include "UniqueHandle.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

class IMarkup;
class IPkgInfo;
class PkgFactoryModule;
class PkgInfo;
class PkgmanIndex;

// The package's full name, or empty.
std::wstring NameOf(IPkgInfo* package);
// The full name of a `pkg` element read under a parent: a name without separator is relative to
// the parent (the descriptor's own rule).
std::wstring FullName(std::wstring name, const std::wstring* parentName);

class PkgManager final : public RefCounted<IPkgManager> {
public:
    // An empty list that counts the factory; null when memory runs out.
    static PkgManager* Create(PkgFactoryModule* factory, const wchar_t* name) noexcept;

    IPkgFactory* GetFactory() noexcept override;
    bool LoadText(const wchar_t* text, int32_t mergeMode) noexcept override;
    int32_t GetPackages(IPkgInfo*** packages) noexcept override;
    int32_t ResolveDepends(IPkgInfo** packages, int32_t* count, int32_t capacity) noexcept override;
    bool Commit(IPkgInfo* package, const wchar_t* installXml) noexcept override;
    IPkgObject* GetObject(const wchar_t* typeName, IPkgInfo* package) noexcept override;
    int32_t Lock(int32_t mode) noexcept override;
    bool Unlock() noexcept override;

    // Reads a package-list file into this new list: every package (flag 0), or in installed mode
    // (flag 1) the packages that have an installed record, as the records hold them.
    bool LoadFile(const wchar_t* path, int32_t flag) noexcept;
    // Puts a package (usually a proxy of another factory's package) into the list under its name,
    // replacing a package of that name; the list takes over the caller's reference.
    void AddProxy(IPkgInfo* package) noexcept;

    // The cross-process install lock's requesting side (PkgLock.cpp). CancelLock ends a mode-3 wait,
    // closes E2 and withdraws this list's exit request; CloseLockEvent2 closes E2 once no Lock
    // waits on it.
    void CancelLock() noexcept;
    void CloseLockEvent2() noexcept;

    // The version of an installed package by its path; false when it has no record.
    bool GetInstalledVersion(const std::wstring& path, int32_t& version) noexcept;
    bool IsInstalledAtLeast(const std::wstring& path, int32_t version) noexcept;

    const std::wstring& Name() const noexcept { return name_; }
    const std::wstring& PkgmanText() const noexcept { return pkgman_; }

private:
    using NameFilter = std::unordered_set<std::wstring>;

    PkgManager(PkgFactoryModule* factory, const wchar_t* name);
    ~PkgManager() override;

    // Reads the packages of the pkglist level the document is positioned in (and their nested
    // lists) under the parent; with a filter only the named packages (a skipped package is skipped
    // with its sub-packages). False when a package's installed parent cannot be opened.
    bool AddPackages(IMarkup& document, IPkgInfo* parent, const NameFilter* filter, PkgmanIndex& pkgman);
    void AddInstalledPackages(IMarkup& document, PkgmanIndex& pkgman);
    // Makes the descriptor of a `pkg` element's markup under the owner, gives it its entry and puts
    // it in the map: the new package, not counted, or null when memory runs out.
    PkgInfo* AddDescriptor(const std::wstring& markup, IPkgInfo* owner, const PkgmanIndex& pkgman);
    // Runs read in each pkglist of the element the document is on, entered in place; a false from
    // read stops with false.
    static bool ReadNestedLists(IMarkup& document, const std::function<bool()>& read);
    // Takes over the reference (dropped when memory runs out).
    void Insert(IPkgInfo* package);
    IPkgObject* MakeObject(const wchar_t* typeName, PkgInfo* package);
    // Merging a package-list text into a list that holds packages (PkgMerge.cpp): the packages of
    // the pkglist level the document is positioned in, and their nested lists, under the parent.
    bool MergePackages(IMarkup& document, const PkgmanIndex& pkgman, int32_t mode, IPkgInfo* parent);
    // Pulls the packages that the text's pkgman entries name from other factories.
    void GetPkgText(IMarkup& document);
    void PullPackage(IMarkup& copy, const std::wstring& fname, IPkgManager& other);

    // Lock's question to a running instance (E1) once this list holds E2.
    int32_t AskRunningInstance(int32_t mode) noexcept;

    CountedRef<PkgFactoryModule> factory_;
    std::wstring name_;
    std::unordered_map<std::wstring, CountedRef<IPkgInfo>> packages_;  // one count on each
    std::unique_ptr<IPkgInfo*[]> packageArray_;  // the cached GetPackages result, or null
    std::wstring pkgman_;

    // The list's critical section: guards e2_ and waitingOnE2_.
    std::mutex e2Lock_;
    std::condition_variable e2Released_;  // with e2Lock_: waitingOnE2_ became false
    UniqueHandle e2_;
    bool waitingOnE2_ = false;
    UniqueHandle cancelEvent_;  // manual reset, set by CancelLock: ends a mode-3 wait at once
    std::atomic<bool> cancel_{false};
    std::atomic<bool> askedExit_{false};  // this list signalled E1 and may withdraw the request
};
