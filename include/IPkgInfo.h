// A package descriptor: one package of a package list or an installed package, as Deploy hands it out.
#pragma once

#include "RefObject.h"

#include <cstdint>

class IMarkup;
class IPkgFactory;

// A required package and its lowest version; both texts belong to the descriptor.
struct PkgDepend {
    wchar_t* name;
    wchar_t* version;
};

// Every text result points into the descriptor and stays valid while the caller holds it and
// nothing reloads it.
class IPkgInfo : public RefObject {
public:
    // slot 0: Destroy
    virtual IPkgFactory* GetFactory() = 0;         // 1: not counted
    virtual const wchar_t* GetName() = 0;          // 2: the full name
    virtual int32_t GetVersion() = 0;              // 3
    virtual IPkgInfo* GetParent() = 0;             // 4: not counted, or null
    virtual IMarkup* GetDescript() = 0;            // 5: a copy the caller deletes, or null
    virtual const wchar_t* GetDefInstDir() = 0;    // 6
    virtual const wchar_t* GetInstallDir() = 0;    // 7: null when the package is not installed
    virtual const wchar_t* GetKeywords() = 0;      // 8
    virtual const wchar_t* GetProducts() = 0;      // 9
    virtual IMarkup* GetMarkup() = 0;              // 10: a copy the caller deletes, or null
    virtual int32_t GetDepends(PkgDepend** depends) = 0;     // 11: count; the array stays owned
    virtual int32_t GetDependBy(wchar_t*** names) = 0;       // 12: count; the array stays owned

protected:
    ~IPkgInfo() = default;
};
