// A package list: the package descriptors read from one package-list file or text, keyed by full
// name, the list's pkgman text, the objects of its packages by type name and the commits of their
// install records.
#pragma once

#include "CountedRef.h"
#include "IPkgManager.h"
#include "RefCounted.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

class IMarkup;
class PkgFactoryModule;
class PkgInfo;
class PkgmanIndex;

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
    // Takes over the reference (dropped when memory runs out).
    void Insert(IPkgInfo* package);
    IPkgObject* MakeObject(const wchar_t* typeName, PkgInfo* package);

    CountedRef<PkgFactoryModule> factory_;
    std::wstring name_;
    std::unordered_map<std::wstring, CountedRef<IPkgInfo>> packages_;  // one count on each
    std::unique_ptr<IPkgInfo*[]> packageArray_;  // the cached GetPackages result, or null
    std::wstring pkgman_;
};
