// Payload files and one package-information text bound into an executable's resources, and taken
// out again into the temporary folder as payload file objects.
#pragma once

#include "CountedRef.h"
#include "IBinFile.h"
#include "IPackFile.h"
#include "RefCounted.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

// A bound payload: the file it came from or was taken out to, and its object once there is one.
struct PackFileRecord {
    std::wstring path;
    CountedRef<IBinFile> file;
};

class PackFile : public RefCounted<IPackFile> {
public:
    PackFile() = default;
    ~PackFile() override = default;

    bool Init(IPkgManager* manager, IPkgInfo* package, const wchar_t* config) override;
    void Uninit() override;
    int32_t SetListener(IMsgBus* listener) override;
    int32_t Cancel() override;

    int32_t Open(const wchar_t* path) override;
    int32_t Save() override;
    const wchar_t* GetPackageInfo() override;
    int32_t GetBinFiles(IBinFile** first) override;
    IBinFile* GetBinFile(const wchar_t* name) override;
    bool AddBinFile(IBinFile* file, const wchar_t** name) override;
    void SetPackageInfo(const wchar_t* text) override;

private:
    void Clear();
    void LoadPackageInfo(HMODULE module);
    // Notes every integer-numbered payload; lists them only when `list` is set.
    void ListBoundNames(HMODULE module, bool list);
    IBinFile* TakeOut(const std::wstring& name, PackFileRecord& record);
    int AddBinFileResource(HANDLE update, const std::wstring& name, PackFileRecord& record);

    std::wstring path_;
    std::unique_ptr<std::wstring> packageInfo_;  // null when there is none
    std::map<std::wstring, PackFileRecord> names_;
    // The highest payload number held or found in the executable: new payloads never reuse one.
    uint32_t highestNumber_ = 0;
};

// A new bound-payload object with count 1, not initialised; null when memory runs out. The package
// factory makes it for the type name "PackFile".
IPkgObject* CreatePackFile() noexcept;
