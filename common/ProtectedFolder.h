// Folders that no tree deletion may touch: drive and share roots, very short paths, every folder
// that is, or holds, one of the shell's folders (each special folder the shell names, the user's
// and the common ones: Windows, system, program files, profiles, desktop, documents, pictures,
// music, application data, start menu and the rest) or the temporary folder, and every folder
// inside the Windows folder (but for the temporary folder's contents when it lies there).
//
// Paths are compared in their normal form: full, long names, no trailing separator, any letter
// case. Deploy passes UTF-16 paths, the Installer 8-bit paths in the ANSI code page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The normal form of a folder path: full, long names (where the folder exists), no trailing
// separator but for a drive root ("C:\"), "\\?\" prefixes removed. Empty when the path cannot be
// made full.
std::wstring NormalFolderPath(std::wstring_view path);

// The Windows folder and the temporary folder in normal form; empty when the system does not tell.
std::wstring WindowsFolder();
std::wstring TemporaryFolder();

// True when the folder (in normal form) is the other folder (in normal form) or holds it.
bool IsSameOrAncestorFolder(const std::wstring& folder, const std::wstring& other);

bool IsProtectedFolder(std::wstring_view path);

// The same check for several paths in a row: the system's and the user's folders are looked up
// and put in normal form once, at the first check, instead of for every path (that lookup costs
// tens of milliseconds).
class ProtectedFolders {
public:
    bool Holds(std::wstring_view path) const;

private:
    mutable std::vector<std::wstring> folders_;  // normal form
    mutable std::wstring windows_;               // normal form
    mutable std::wstring temporary_;             // normal form
    mutable bool known_ = false;
};

// An 8-bit path in the ANSI code page; a path that does not convert is protected.
bool IsProtectedFolder(std::string_view ansiPath);
