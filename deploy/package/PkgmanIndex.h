// A list's pkgman element read once for all its packages. A package's entry comes from its own
// `pkg` element (found by name) and the `default` element alone, so no package reads the whole
// pkgman text again: the entry is the one the whole text gives.
#pragma once

#include <string>
#include <unordered_map>

class PkgFactoryModule;
class PkgInfo;

class PkgmanIndex {
public:
    // An index over the pkgman markup (empty or not a pkgman element: no entries at all).
    PkgmanIndex(PkgFactoryModule& factory, const std::wstring& pkgmanText);

    // Gives the package its entry: its own `pkg` element (the first whose name matches without
    // regard to case), else a new one carrying the defaults. Without a pkgman element the entry is
    // left as it is and the result is false.
    bool Apply(PkgInfo& package) const;

    // The entry Apply would give a package of that name; false without a pkgman element.
    bool Entry(const std::wstring& name, std::wstring& entry) const;

private:
    // A pkgman element of the named package's own element (when there is one) and the defaults.
    std::wstring PkgmanFor(const std::wstring& name) const;

    PkgFactoryModule& factory_;
    bool valid_ = false;
    std::unordered_map<std::wstring, std::wstring> named_;  // folded name -> the first such element
    std::wstring defaults_;                                 // the first `default` element
};
