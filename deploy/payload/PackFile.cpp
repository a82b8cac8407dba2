#include "PackFile.h"

#include "BinFile.h"
#include "FileRoutines.h"
#include "ModuleLibrary.h"
#include "PayloadPaths.h"
#include "UniqueHandle.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

constexpr const wchar_t* PackageInfoType = L"PACKAGE_INFO";
constexpr const wchar_t* BinFileListType = L"BINFILE_LIST";
constexpr WORD PackageInfoNumber = 9999;
constexpr uint32_t FirstBinFileNumber = 10000;
constexpr WORD NeutralLanguage = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);

// Resources are read only: no code of the executable runs.
ModuleLibrary LoadForResources(const std::wstring& path)
{
    return ModuleLibrary(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
}

// A bound payload's name is the decimal text of its resource number.
bool NumberOf(const std::wstring& name, WORD* number)
{
    if (name.empty() || name.size() > 5 || !std::all_of(name.begin(), name.end(), [](wchar_t c) {
            return c >= L'0' && c <= L'9';
        })) {
        return false;
    }
    const unsigned long value = std::wcstoul(name.c_str(), nullptr, 10);
    if (value > 0xFFFF) {
        return false;
    }
    *number = static_cast<WORD>(value);
    return true;
}

struct ResourceBytes {
    const void* data = nullptr;
    DWORD size = 0;
};

ResourceBytes FindBytes(HMODULE module, const wchar_t* type, WORD number)
{
    ResourceBytes bytes;
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(number), type);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    bytes.data = loaded ? LockResource(loaded) : nullptr;
    bytes.size = bytes.data ? SizeofResource(module, found) : 0;
    return bytes;
}

// Discards the pending update unless it was committed.
class ResourceUpdate {
public:
    explicit ResourceUpdate(const std::wstring& path) : handle_(BeginUpdateResourceW(path.c_str(), FALSE)) {}
    ~ResourceUpdate()
    {
        if (handle_) {
            EndUpdateResourceW(handle_, TRUE);
        }
    }
    ResourceUpdate(const ResourceUpdate&) = delete;
    ResourceUpdate& operator=(const ResourceUpdate&) = delete;

    HANDLE Get() const { return handle_; }
    bool Commit()
    {
        HANDLE handle = handle_;
        handle_ = nullptr;
        return EndUpdateResourceW(handle, FALSE) != 0;
    }

private:
    HANDLE handle_;
};

int FailureCode(int fallback)
{
    const int code = NegatedLastError();
    return code != 0 ? code : fallback;
}

} // namespace

IPkgObject* CreatePackFile() noexcept
{
    return new (std::nothrow) PackFile;
}

bool PackFile::Init(IPkgManager*, IPkgInfo*, const wchar_t*)
{
    return true;
}

void PackFile::Uninit() {}

int32_t PackFile::SetListener(IMsgBus*)
{
    return 0;
}

int32_t PackFile::Cancel()
{
    return 0;
}

void PackFile::Clear()
{
    names_.clear();
    packageInfo_.reset();
    highestNumber_ = 0;
}

int32_t PackFile::Open(const wchar_t* path)
{
    Clear();
    path_.clear();
    const std::wstring executable = path ? path : L"";
    ModuleLibrary module = LoadForResources(executable);
    if (!module) {
        return -2;
    }
    path_ = executable;
    LoadPackageInfo(module.Get());
    // Without package information nothing counts as bound, but the numbers in use are still noted.
    ListBoundNames(module.Get(), packageInfo_ != nullptr);
    return static_cast<int32_t>(names_.size());
}

void PackFile::LoadPackageInfo(HMODULE module)
{
    if (!FindResourceW(module, MAKEINTRESOURCEW(PackageInfoNumber), PackageInfoType)) {
        return;
    }
    // UTF-16LE without terminator; a NUL ends it early.
    const ResourceBytes bytes = FindBytes(module, PackageInfoType, PackageInfoNumber);
    const wchar_t* text = static_cast<const wchar_t*>(bytes.data);
    std::wstring info(text ? text : L"", text ? bytes.size / sizeof(wchar_t) : 0);
    info.resize(std::min(info.size(), info.find(L'\0')));
    packageInfo_.reset(new (std::nothrow) std::wstring(std::move(info)));
}

namespace {

struct NameCollector {
    std::vector<WORD> numbers;
};

BOOL CALLBACK OnResourceName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR context)
{
    // A text name would become part of a path when the payload is taken out: numbers only.
    if (IS_INTRESOURCE(name)) {
        reinterpret_cast<NameCollector*>(context)->numbers.push_back(static_cast<WORD>(reinterpret_cast<uintptr_t>(name)));
    }
    return TRUE;
}

} // namespace

void PackFile::ListBoundNames(HMODULE module, bool list)
{
    NameCollector collector;
    EnumResourceNamesW(module, BinFileListType, OnResourceName, reinterpret_cast<LONG_PTR>(&collector));
    for (const WORD number : collector.numbers) {
        highestNumber_ = std::max<uint32_t>(highestNumber_, number);
        if (list) {
            names_.emplace(std::to_wstring(number), PackFileRecord());
        }
    }
}

int32_t PackFile::Save()
{
    if (!packageInfo_) {
        return -1;
    }
    // One update and one commit: a failure anywhere leaves the executable as it was.
    ResourceUpdate update(path_);
    if (!update.Get()) {
        return FailureCode(-1);
    }
    const DWORD infoSize = static_cast<DWORD>(packageInfo_->size() * sizeof(wchar_t));
    if (!UpdateResourceW(update.Get(), PackageInfoType, MAKEINTRESOURCEW(PackageInfoNumber), NeutralLanguage,
                         const_cast<wchar_t*>(packageInfo_->data()), infoSize)) {
        return FailureCode(-1);
    }
    for (auto& [name, record] : names_) {
        if (!record.file) {
            continue;
        }
        const int result = AddBinFileResource(update.Get(), name, record);
        if (result != 0) {
            return result;
        }
    }
    return update.Commit() ? 0 : FailureCode(-1);
}

int PackFile::AddBinFileResource(HANDLE update, const std::wstring& name, PackFileRecord& record)
{
    const wchar_t* path = record.file->GetPath();
    UniqueHandle file(CreateFileW(path ? path : L"", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return FailureCode(-1);
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size)) {
        return FailureCode(-1);
    }
    if (size.QuadPart == 0) {
        return -2;
    }
    if (size.QuadPart > 0x7FFFFFFF) {
        return -3;
    }
    std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[static_cast<size_t>(size.QuadPart)]);
    if (!bytes) {
        return -3;
    }
    DWORD read = 0;
    if (!ReadFile(file.Get(), bytes.get(), static_cast<DWORD>(size.QuadPart), &read, nullptr) ||
        read != static_cast<DWORD>(size.QuadPart)) {
        return FailureCode(-static_cast<int>(ERROR_HANDLE_EOF));
    }
    WORD number = 0;
    if (!NumberOf(name, &number) ||
        !UpdateResourceW(update, BinFileListType, MAKEINTRESOURCEW(number), NeutralLanguage, bytes.get(), read)) {
        return FailureCode(-1);
    }
    return 0;
}

const wchar_t* PackFile::GetPackageInfo()
{
    return packageInfo_ ? packageInfo_->c_str() : nullptr;
}

void PackFile::SetPackageInfo(const wchar_t* text)
{
    packageInfo_.reset(text ? new (std::nothrow) std::wstring(text) : nullptr);
}

IBinFile* PackFile::TakeOut(const std::wstring& name, PackFileRecord& record)
{
    if (record.file) {
        return record.file.Get();
    }
    WORD number = 0;
    ModuleLibrary module = LoadForResources(path_);
    if (!module || !NumberOf(name, &number)) {
        return nullptr;
    }
    const ResourceBytes bytes = FindBytes(module.Get(), BinFileListType, number);
    if (!bytes.data) {
        return nullptr;
    }
    const std::wstring folder = SystemTempFolder() + L"packfile";
    if (CreateFolders(folder.c_str()) != 0) {
        return nullptr;
    }
    const std::wstring path = folder + L"\\" + name + L".bin";
    {
        UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                      nullptr));
        DWORD written = 0;
        const bool complete = file && WriteFile(file.Get(), bytes.data, bytes.size, &written, nullptr) &&
                              written == bytes.size;
        if (!complete) {
            file.Reset();
            DeleteFileW(path.c_str());
            return nullptr;
        }
    }
    CountedRef<BinFile> taken(new (std::nothrow) BinFile);
    if (!taken || taken->Open(path.c_str()) != 0) {
        DeleteFileW(path.c_str());
        return nullptr;
    }
    // The taken-out file goes with its object.
    taken->SetDeleteSource(true);
    record.path = path;
    record.file.Reset(taken.Release());
    return record.file.Get();
}

IBinFile* PackFile::GetBinFile(const wchar_t* name)
{
    if (!name) {
        return nullptr;
    }
    const auto found = names_.find(name);
    if (found == names_.end()) {
        return nullptr;
    }
    IBinFile* file = TakeOut(found->first, found->second);
    TakeRef(file);
    return file;
}

int32_t PackFile::GetBinFiles(IBinFile** first)
{
    IBinFile* given = nullptr;
    for (auto& [name, record] : names_) {
        IBinFile* file = TakeOut(name, record);
        if (!given && file) {
            given = file;
        }
    }
    TakeRef(given);
    if (first) {
        *first = given;
    } else {
        DropRef(given);
    }
    return static_cast<int32_t>(names_.size());
}

bool PackFile::AddBinFile(IBinFile* file, const wchar_t** name)
{
    if (!file) {
        return false;
    }
    for (const auto& held : names_) {
        WORD number = 0;
        if (NumberOf(held.first, &number)) {
            highestNumber_ = std::max<uint32_t>(highestNumber_, number);
        }
    }
    const uint32_t number = std::max(FirstBinFileNumber, highestNumber_ + 1);
    if (number > 0xFFFF) {
        return false;
    }
    const wchar_t* path = file->GetPath();
    PackFileRecord record;
    record.path = path ? path : L"";
    TakeRef(file);
    record.file.Reset(file);
    const auto added = names_.emplace(std::to_wstring(number), std::move(record));
    highestNumber_ = number;
    if (name) {
        *name = added.first->first.c_str();
    }
    return true;
}
