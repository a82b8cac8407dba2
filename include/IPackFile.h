// Payload files and one package-information text bound into an executable's resources. Made by
// the package factory under the type name "PackFile".
#pragma once

#include "IPkgObject.h"

#include <cstdint>

class IBinFile;

class IPackFile : public IPkgObject {
public:
    // slots 0 to 4: IPkgObject
    // The number of bound payloads; -2 when the file cannot be loaded.
    virtual int32_t Open(const wchar_t* path) = 0;                      // 5
    // 0, a negative code, or a negated system error.
    virtual int32_t Save() = 0;                                         // 6
    virtual const wchar_t* GetPackageInfo() = 0;                        // 7: null when none
    // Every bound payload is taken out; *first gets the first, counted for the caller (null when
    // there is none). The result is the number of bound payloads.
    virtual int32_t GetBinFiles(IBinFile** first) = 0;                  // 8
    // Counted for the caller, or null.
    virtual IBinFile* GetBinFile(const wchar_t* name) = 0;              // 9
    // The name given to the payload is the object's own text.
    virtual bool AddBinFile(IBinFile* file, const wchar_t** name) = 0;  // 10
    virtual void SetPackageInfo(const wchar_t* text) = 0;               // 11

protected:
    ~IPackFile() = default;
};
