// How far below its folder a package writes: the names of its payload's entries, read from the
// payload's index alone, and the copies made beside them; against the lengths Windows allows. A
// folder too long for what goes into it is refused before anything is written: otherwise the
// install fails half way, at the first file that cannot be created.
#pragma once

#include "IPkgInfo.h"

class IPkgFactory;

#include <cstddef>
#include <string>
#include <string_view>

// Without the long-path prefix, Windows creates no file whose full path has MAX_PATH (260)
// characters or more, and no folder without room for an 8.3 name below it (248 or more).
constexpr size_t FilePathLimit = 259;
constexpr size_t FolderPathLimit = 247;

// The longest names below a folder, in UTF-16 characters.
class PathReach {
public:
    // A file's path relative to the folder.
    void AddFile(std::wstring_view relative);
    // True when the folder (its full path's length) and every path added below it are creatable.
    bool FitsBelow(size_t folderLength) const;

private:
    size_t file_ = 0;    // the longest relative file path
    size_t folder_ = 0;  // the longest relative folder holding one (0: all at the root)
};

// Adds the entry names of the payload file's index (the header and index only are read). False
// when the file is not a readable payload: its own step then fails as before.
bool AddPayloadNames(const std::wstring& payload, PathReach* reach);

// The package's payload file as the install opens it: the descriptor's `binfile`, as given when
// that file exists, else below the setup folder. Empty without a `binfile`.
std::string PackagePayloadPath(IPkgInfo* package, const std::string& setupFolder);

// The copies made into a top-level package's folder after its install: what copy.ini lists, or
// the support libraries.
void AddSetupCopies(const std::string& setupFolder, PathReach* reach);

// The package's folder (the target, and the folder of its installed record, where an update
// goes after a backup beside it) when it is too long for itself or for what the install writes
// into it: its payload's entries and, for a top-level package, the copies made after it. Empty
// when everything fits.
std::string FolderTooLongForPackage(IPkgFactory* factory, IPkgInfo* package, const std::string& target,
                                    const std::string& setupFolder);

// The folder as a person reads it in one line: a long one keeps its start and end around "...".
std::string ShortenedFolder(const std::string& folder, size_t most);
