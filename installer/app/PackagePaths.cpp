#include "PackagePaths.h"

#include "AnsiText.h"
#include "FileHelpers.h"
#include "CountedRef.h"
#include "IMarkup.h"
#include "IPkgFactory.h"
#include "OwnedRef.h"
#include "PayloadFormat.h"
#include "RegImport.h"
#include "UniqueHandle.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <vector>

namespace {

bool ReadExactly(HANDLE file, void* bytes, DWORD length) {
    DWORD read = 0;
    return ReadFile(file, bytes, length, &read, nullptr) && read == length;
}

bool DecodeName(const char* bytes, size_t length, std::u16string& out) {
    const std::wstring wide = WideFromAnsi(std::string_view(bytes, length));
    out.assign(wide.begin(), wide.end());
    return !out.empty();
}

}  // namespace

void PathReach::AddFile(std::wstring_view relative) {
    file_ = std::max(file_, relative.size());
    const size_t cut = relative.find_last_of(L"\\/");
    if (cut != std::wstring_view::npos) {
        folder_ = std::max(folder_, cut);
    }
}

bool PathReach::FitsBelow(size_t folderLength) const {
    return folderLength <= FolderPathLimit && (file_ == 0 || folderLength + 1 + file_ <= FilePathLimit) &&
           (folder_ == 0 || folderLength + 1 + folder_ <= FolderPathLimit);
}

bool AddPayloadNames(const std::wstring& payload, PathReach* reach) {
    const UniqueHandle file(CreateFileW(payload.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    uint8_t head[PayloadHeaderSize];
    BinFileHeader header{};
    LARGE_INTEGER size{};
    if (!file || !ReadExactly(file.Get(), head, sizeof head) || ParseHeader(head, sizeof head, &header) != HeaderOk ||
        !GetFileSizeEx(file.Get(), &size) ||
        static_cast<uint64_t>(size.QuadPart) < PayloadHeaderSize + uint64_t{header.indexLength}) {
        return false;
    }
    std::unique_ptr<uint8_t[]> index(new (std::nothrow) uint8_t[header.indexLength]);
    std::vector<BinFileEntry> entries;
    if (!index || !ReadExactly(file.Get(), index.get(), header.indexLength) ||
        ParseIndex(index.get(), header.indexLength, header.indexLength, HeaderVersion(header), DecodeName, entries) !=
            IndexOk) {
        return false;
    }
    for (const BinFileEntry& entry : entries) {
        reach->AddFile(WideFromAnsi(std::string_view(entry.name, strnlen(entry.name, sizeof entry.name))));
    }
    return true;
}

std::string PackagePayloadPath(IPkgInfo* package, const std::string& setupFolder) {
    OwnedRef<IMarkup> xml(package ? package->GetMarkup() : nullptr);
    if (!xml) {
        return {};
    }
    xml->RewindAll();
    if (!xml->FindElement(L"pkg") || !xml->EnterElement() || !xml->FindElement(L"pfile") || !xml->EnterElement() ||
        !xml->FindElement(L"binfile")) {
        return {};
    }
    OwnedRef<IMarkupString> text(xml->GetText());
    const std::string path = text && text->GetString() ? AnsiFromWide(text->GetString()) : std::string();
    if (path.empty()) {
        return {};
    }
    return IsFile(path) ? path : setupFolder + "\\" + path;
}

void AddSetupCopies(const std::string& setupFolder, PathReach* reach) {
    if (!IsFile(setupFolder + "\\copy.ini")) {
        for (const wchar_t* library : {L"Deploy.dll", L"Tessel.dll", L"Kopra.dll", L"Ravlin.dll"}) {
            reach->AddFile(library);
        }
        return;
    }
    std::vector<std::string> files;
    ListFilesByListFile(setupFolder, &files, "copy.ini", true);
    for (const std::string& file : files) {
        if (file.size() > setupFolder.size() + 1) {
            reach->AddFile(WideFromAnsi(file.substr(setupFolder.size() + 1)));
        }
    }
}

std::string FolderTooLongForPackage(IPkgFactory* factory, IPkgInfo* package, const std::string& target,
                                    const std::string& setupFolder) {
    PathReach reach;
    const std::string payload = PackagePayloadPath(package, setupFolder);
    if (!payload.empty()) {
        AddPayloadNames(WideFromAnsi(payload), &reach);
    }
    if (!package->GetParent()) {
        AddSetupCopies(setupFolder, &reach);
    }
    if (!reach.FitsBelow(WideFromAnsi(target).size())) {
        return target;
    }
    // An update goes into the recorded folder, after a backup of it beside it ("<folder>_backup").
    const CountedRef<IPkgInfo> record(factory ? factory->OpenPkg(package->GetName(), true) : nullptr);
    const wchar_t* recorded = record ? record->GetInstallDir() : nullptr;
    if (recorded && *recorded && !reach.FitsBelow(std::wcslen(recorded) + std::wcslen(L"_backup"))) {
        return AnsiFromWide(recorded);
    }
    return {};
}

std::string ShortenedFolder(const std::string& folder, size_t most) {
    const std::wstring wide = WideFromAnsi(folder);
    if (wide.size() <= most || most < 8) {
        return folder;
    }
    const size_t end = (most - 3) / 3;
    return AnsiFromWide(wide.substr(0, most - 3 - end)) + "..." + AnsiFromWide(wide.substr(wide.size() - end));
}
