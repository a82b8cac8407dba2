// A payload file (".bin"): opened, built, staged piece by piece, saved and extracted. Made by the
// package factory under the type name "BinFile".
#pragma once

#include "IPkgObject.h"

#include <cstdint>

class IMarkup;

class IBinFile : public IPkgObject {
public:
    // slots 0 to 4: IPkgObject
    // 0, also for a path that does not exist (the object starts empty and Save creates it); -1.
    virtual int32_t Open(const wchar_t* path) = 0;                                               // 5
    virtual const wchar_t* GetPath() = 0;                                                        // 6
    // 0, a step code, or a negated system error.
    virtual int32_t Save() = 0;                                                                  // 7
    // The entries as <files><file ...>name</file></files>; the caller deletes it. Null without
    // entries or container.
    virtual IMarkup* GetFileList() = 0;                                                          // 8
    virtual int32_t GetHeaderSize() = 0;                                                         // 9
    virtual bool LoadHeader(const unsigned char* bytes, int32_t length) = 0;                     // 10
    virtual int32_t GetIndexSize() = 0;                                                          // 11
    virtual bool LoadIndex(const unsigned char* bytes, int32_t length) = 0;                      // 12
    // One byte per entry, non-zero = selected.
    virtual bool SetSelection(const unsigned char* bytes, int32_t count) = 0;                    // 13
    virtual int32_t WriteEntry(const wchar_t* name, const unsigned char* bytes, int32_t length) = 0;  // 14
    // One state per entry: 1 verified, 2 not.
    virtual bool GetEntryStates(unsigned char* states, int32_t count) = 0;                       // 15
    virtual int32_t AddFile(const wchar_t* path) = 0;                                            // 16
    virtual int32_t AddFolder(const wchar_t* folder) = 0;                                        // 17
    virtual int32_t ExtractAll(const wchar_t* folder) = 0;                                       // 18

protected:
    ~IBinFile() = default;
};
