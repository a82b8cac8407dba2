// A package descriptor: the in-memory form of one `pkg` element (name, version, folders, keywords,
// dependencies, install record), its pkgman entry and the objects made for the package.
#pragma once

#include "IMarkup.h"
#include "IPkgObject.h"
#include "OwnedRef.h"
#include "PkgInfoProxy.h"

#include <string>
#include <unordered_map>
#include <vector>

class PkgInfo : public PkgInfoProxy {
public:
    // Count 1 for the caller. Counts the factory and the parent, makes the document from the
    // factory's container and reads the text, which need not be well formed: a text that does not
    // load or has no `pkg` element gives an empty descriptor. Null only when memory runs out.
    static PkgInfo* Create(IPkgFactory* factory, const wchar_t* text, IPkgInfo* parent) noexcept;

    const wchar_t* GetName() noexcept override;
    int32_t GetVersion() noexcept override;
    IPkgInfo* GetParent() noexcept override;
    IMarkup* GetDescript() noexcept override;
    const wchar_t* GetDefInstDir() noexcept override;
    const wchar_t* GetInstallDir() noexcept override;
    const wchar_t* GetKeywords() noexcept override;
    const wchar_t* GetProducts() noexcept override;
    IMarkup* GetMarkup() noexcept override;
    int32_t GetDepends(PkgDepend** out) noexcept override;
    int32_t GetDependBy(wchar_t*** out) noexcept override;

    // Reads the package from new text; true only when the text is well formed and was read.
    bool Reload(const wchar_t* text) noexcept;

    // The package's own `pkg` element out of a pkgman text: the entry of that name (case ignored),
    // else one built from the `default` element. False, the entry unchanged, for a text without
    // `pkgman`.
    bool LoadPkgmanEntry(const wchar_t* pkgmanText) noexcept;
    // Empty until LoadPkgmanEntry succeeds.
    const std::wstring& PkgmanEntry() const noexcept { return pkgmanEntry_; }

    // The cached object of that type name (compared exactly), not counted, or null.
    IPkgObject* FindObject(const wchar_t* typeName) const noexcept;
    // The cache takes over the caller's reference; false (and the reference dropped) when memory
    // runs out. An object cached before under the name is cleared as at destruction.
    bool StoreObject(const wchar_t* typeName, IPkgObject* object) noexcept;

private:
    PkgInfo(IPkgFactory* factory, IPkgInfo* parent) noexcept;
    ~PkgInfo() override;

    IMarkup* NewDocument() const noexcept;
    void ClearFields() noexcept;
    void Parse() noexcept;
    void ParseFields(IMarkup& document);
    void ClearObjects() noexcept;

    OwnedRef<IMarkup> document_;
    CountedRef<IPkgInfo> parent_;
    std::wstring pkgmanEntry_;
    std::wstring fullName_;
    int32_t version_ = 0;
    std::wstring defInstDir_;
    std::wstring installDir_;
    std::wstring keywords_;
    std::wstring products_;
    OwnedRef<IMarkup> description_;
    // The texts first, then the arrays handed out, which point into them.
    std::vector<std::wstring> dependNames_;
    std::vector<std::wstring> dependVersions_;
    std::vector<PkgDepend> depends_;
    std::vector<std::wstring> dependByNames_;
    std::vector<wchar_t*> dependBy_;
    std::unordered_map<std::wstring, IPkgObject*> objects_;  // one reference each
};

// The integer value of a `version` attribute: blanks, a sign and digits as _wtoi reads them, held
// to the 32-bit range.
int32_t ReadVersion(const wchar_t* text) noexcept;
