// Shortcuts that a package's XML describes: a `shortcut` element holds groups (`desktop`,
// `programs`, `run`), each group holds links named by `dname` that point at `file` below the
// install folder. Deploy exports the creation and the removal; the uninstaller removes the
// shortcuts of every `shortcut` element of its package the same way.
#pragma once

#include <cstdint>
#include <string>

class IMarkup;

// The exports (Deploy.def: CreatePkgShortcut @5, the same function as MyCreatePkgShortcut @6,
// RemovePkgShortcut @7). The document's main position is on a `shortcut` element; every position
// is as it was when the call returns. -1 for a null document or an empty folder.
extern "C" {
// The number of links saved.
int32_t CreatePkgShortcut(IMarkup* document, const wchar_t* installFolder) noexcept;
// The number of link names for which a link into the install folder was deleted.
int32_t RemovePkgShortcut(IMarkup* document, const wchar_t* installFolder) noexcept;
}

// Removes the links of the groups of the entered `shortcut` element (the document's parent
// position); the number of link names for which a link was deleted.
int RemoveShortcutGroups(IMarkup& document, const std::wstring& installFolder);

// Deletes the links "*name*.lnk" of the folder whose target is the install folder or lies inside
// it; 1 when one was deleted, else 0.
int RemoveMatchingLinks(const std::wstring& linkFolder, const std::wstring& name,
                        const std::wstring& installFolder);

// True when the link's target is the given path (any letter case); false on any failure.
bool LinkTargetEquals(const std::wstring& linkPath, const std::wstring& target);

// True when the path is the folder itself or lies below it (any letter case).
bool PathIsInFolder(const std::wstring& path, const std::wstring& folder);

// A link or group name from the XML stays inside its special folder: not rooted, no drive, no ":",
// no empty, "." or ".." part.
bool IsSafeShortcutName(const std::wstring& name);
