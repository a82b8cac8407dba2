// What this product put below one folder, and so the one answer to "may a step delete, overwrite or
// end what lies at this path": the install's file phase, its backup, the uninstall, the removal of
// an older installation and the ending of processes all ask it. Everything else below the folder
// (a user's notes, another program) is not the product's and is left as it is.
//
// Paths are kept relative to the root, in lower case with backslashes. A path is owned as a file
// or as a folder, never both: a user's file named like an owned folder ("Docs") is not owned, nor
// a folder named like an owned file. Owning a file owns every folder between it and the root.
// A path that leaves the root (".." components, another drive, a UNC or device path) is never
// owned.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class OwnedPaths {
public:
    OwnedPaths() = default;
    explicit OwnedPaths(std::wstring_view root);

    // The folder the paths lie in, full; a trailing separator is dropped.
    void SetRoot(std::wstring_view root);
    const std::wstring& Root() const { return root_; }

    // A path below the root, relative ("bin\\a.dll") or full under the root; false (and nothing
    // owned) for a path that is not below the root.
    bool AddFile(std::wstring_view path);
    bool AddFolder(std::wstring_view path);
    // A file the product saves through a temporary copy beside it (the manage file): the copy a
    // stopped save leaves ("DefaultPkg.xml.<process>-<tick>.tmp") is owned too. Beside any other
    // owned file a name of that form is someone else's.
    bool AddSavedFile(std::wstring_view path);

    // True for an owned file, and for a stopped save's copy beside a saved file.
    bool OwnsFile(std::wstring_view path) const;
    bool OwnsFolder(std::wstring_view path) const;

    // The owned files, relative to the root in their stored form (lower case), sorted.
    std::vector<std::wstring> Files() const;
    size_t FileCount() const { return files_.size(); }
    bool Empty() const { return files_.empty() && folders_.empty(); }

    // The stored relative form of a path, or empty when it does not lie below the root. The root
    // itself gives empty too: it is the caller's to own, never a member of the set.
    std::wstring Relative(std::wstring_view path) const;

private:
    std::wstring root_;        // as given, without a trailing separator
    std::wstring rootLower_;   // lower case, backslashes
    std::set<std::wstring> files_;
    std::set<std::wstring> savedFiles_;  // a subset of files_
    std::set<std::wstring> folders_;
};

// The relative form of a path below a folder: lower case, backslashes, single separators, no
// trailing separator; empty for a path with "." or ".." components, a drive ("C:") or a leading
// separator. A relative path from package data is checked the same way before it is joined.
std::wstring NormalRelativePath(std::wstring_view relative);

// True when the name is the temporary copy that the markup file's replace-in-one-step save of the
// file `owner` makes: "<owner>.<digits>-<digits>.tmp", letter case ignored. With an empty owner,
// any such name.
bool IsSaveLeftoverName(std::wstring_view name, std::wstring_view owner = {});

// The full paths of the temporary copies that stopped saves of the file left beside it.
std::vector<std::wstring> SaveLeftoversOf(const std::wstring& file);

// ---- backups -------------------------------------------------------------------------------------
// Before an install touches an installed package's files it copies them to a backup folder beside
// the package's folder, and it marks that folder as its own with a file at its root, written before
// the first file is copied in and never copied back. Only a marked folder is a backup: a user's
// folder of such a name is never written into, taken back or deleted, and it does not count as
// unfinished work.

// The mark's file name.
extern const wchar_t BackupMarkName[];

// The names a backup may have: the given name first, then the free variants an install takes when
// a folder of that name is not its own ("App_backup", "App_2_backup", ... "App_20_backup"). Empty
// for a name shorter than two characters.
std::vector<std::wstring> BackupFolderNames(std::wstring_view backup);

// The same for the backup of an install folder ("<folder>_backup" and its variants).
std::vector<std::wstring> BackupFolderNamesOf(std::wstring_view install);

// True when the folder carries the mark at its root (a file, not a folder of that name).
// attributes: the attribute reader, GetFileAttributesW when null (Deploy passes its file-system
// seam).
using FileAttributesReader = unsigned long (*)(const wchar_t* path);
bool HasBackupMark(std::wstring_view folder, FileAttributesReader attributes = nullptr);

// The first of BackupFolderNamesOf(install) that carries the mark: a backup of that install folder
// left by an install that has not reached its end. Empty when there is none.
std::wstring MarkedBackupOf(std::wstring_view install, FileAttributesReader attributes = nullptr);
