// A package list: the package descriptors read from one package-list file or text, keyed by full
// package name, and the objects that do the work for a package.
#pragma once

#include "RefObject.h"

// <wingdi.h> defines GetObject as a macro naming GDI's GetObjectW. It is taken in here and the
// macro removed, so that every translation unit sees the member as GetObject whichever header it
// includes first; code that wants GDI's function calls GetObjectW.
#include <windows.h>
#undef GetObject

#include <cstdint>

class IPkgFactory;
class IPkgInfo;
class IPkgObject;

class IPkgManager : public RefObject {
public:
    // slot 0: Destroy
    virtual IPkgFactory* GetFactory() = 0;                                    // 1: not counted
    virtual bool LoadText(const wchar_t* text, int32_t mergeMode) = 0;        // 2
    // The list's own array, not counted; null when the count is below 1.
    virtual int32_t GetPackages(IPkgInfo*** packages) = 0;                    // 3
    // 0; -1: capacity too small, count set to the number needed; -2: a dependency cannot be opened.
    virtual int32_t ResolveDepends(IPkgInfo** packages, int32_t* count, int32_t capacity) = 0;  // 4
    virtual bool Commit(IPkgInfo* package, const wchar_t* installXml) = 0;    // 5
    // The package's object of that type, not counted: it stays in the package's cache.
    virtual IPkgObject* GetObject(const wchar_t* typeName, IPkgInfo* package) = 0;  // 6
    virtual int32_t Lock(int32_t mode) = 0;                                   // 7
    virtual bool Unlock() = 0;                                                // 8

protected:
    ~IPkgManager() = default;
};
