#include "PkgObjectTypes.h"

#include "BinFile.h"
#include "Downloader.h"
#include "Installer.h"
#include "MyInstaller.h"
#include "PackFile.h"
#include "PreChecker.h"
#include "TextCase.h"
#include "Uninstaller.h"

namespace {

using CreateFunction = IPkgObject* (*)() noexcept;

struct ObjectType {
    const wchar_t* name;
    CreateFunction create;  // null until the type is offered
};

// Tried in this order. Each type fills in its creation function when its class is added.
const ObjectType objectTypes[] = {
    {L"Installer", CreateInstaller},
    {L"MyInstaller", CreateMyInstaller},
    {L"Uninstaller", CreateUninstaller},
    {L"BinFile", CreateBinFile},
    {L"PackFile", CreatePackFile},
    {L"Downloader", CreateDownloader},
    {L"PreChecker", CreatePreChecker},
};

}  // namespace

IPkgObject* CreatePkgObject(const wchar_t* typeName) noexcept {
    if (!typeName) {
        return nullptr;
    }
    for (const ObjectType& type : objectTypes) {
        if (EqualsIgnoringCase(typeName, type.name)) {
            return type.create ? type.create() : nullptr;
        }
    }
    return nullptr;
}
