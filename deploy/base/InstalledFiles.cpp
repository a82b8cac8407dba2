#include "InstalledFiles.h"

#include "IMarkup.h"
#include "IPkgInfo.h"
#include "MarkupText.h"
#include "OwnedRef.h"

namespace {

constexpr wchar_t FilesElement[] = L"files";

}  // namespace

bool ReadInstalledFiles(IMarkup& record, OwnedPaths& owned) {
    record.RewindAll();
    if (!record.FindElement(nullptr) || !record.EnterElement() || !record.FindElement(L"install") ||
        !record.EnterElement() || !record.FindElement(FilesElement)) {
        return false;
    }
    if (record.EnterElement()) {
        while (record.FindElement(L"item")) {
            owned.AddFile(TakeText(record.GetAttribute(L"name")));
        }
    }
    return true;
}

bool ReadInstalledFiles(IPkgInfo* package, OwnedPaths& owned) {
    if (!package) {
        return false;
    }
    OwnedRef<IMarkup> record(package->GetMarkup());
    return record && ReadInstalledFiles(*record.Get(), owned);
}

bool WriteInstalledFiles(IMarkup& insideInstall, const std::vector<std::wstring>& files) {
    insideInstall.RewindMain();
    while (insideInstall.FindElement(FilesElement)) {
        if (!insideInstall.RemoveElement()) {
            return false;
        }
        insideInstall.RewindMain();
    }
    if (!insideInstall.AddElement(FilesElement, nullptr) || !insideInstall.EnterElement()) {
        return false;
    }
    for (const std::wstring& file : files) {
        if (!insideInstall.AddElement(L"item", nullptr) ||
            !insideInstall.SetAttribute(L"name", file.c_str())) {
            return false;
        }
    }
    return insideInstall.LeaveElement();
}
