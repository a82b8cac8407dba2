// The install context the Installer hands to Deploy for one package: its source, install and backup
// folders and the values of its `PackEnv` element.
#pragma once

#include "DualString.h"
#include "IInstallContext.h"
#include "OwnedRef.h"
#include "RefCounted.h"

class IMarkup;
class IModContainer;

class CInstallContext final : public RefCounted<IInstallContext> {
public:
    // Folders of the package's files: 8-bit texts in the ANSI code page, either may be null.
    // Trailing separators are dropped (a drive root keeps its own); a folder too long for its field
    // (the install folder with "_backup" added) is refused and answers the empty text.
    // container: makes the document of the environment values; without one GetEnvValue answers null.
    CInstallContext(const char* installDir, const char* sourceDir, IModContainer* container) noexcept;

    const wchar_t* GetSourceDir(IPkgInfo*) noexcept override { return sourceDir_; }
    const wchar_t* GetInstallDir(IPkgInfo*) noexcept override { return installDir_; }
    const wchar_t* GetBackupDir(IPkgInfo*) noexcept override { return backupDir_; }
    // The text stays valid until the next call or the context's end.
    const wchar_t* GetEnvValue(IPkgInfo* package, const wchar_t* name) noexcept override;

    // The markup of the package's `PackEnv` element.
    void SetPackEnvDocument(const wchar_t* markup) noexcept;

    // The fields' width: 259 characters and the terminator.
    static constexpr size_t FolderCapacity = 260;

private:
    ~CInstallContext() override = default;

    wchar_t sourceDir_[FolderCapacity] = {};
    wchar_t installDir_[FolderCapacity] = {};
    wchar_t backupDir_[FolderCapacity] = {};
    OwnedRef<IMarkup> envDocument_;
    DualString lastValue_;
};
