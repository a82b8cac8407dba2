// Paths, files, folder trees and shortcuts of the Installer, in 8-bit text. Every tree walk and
// deletion refuses a protected folder (see common/ProtectedFolder.h) and never descends through a
// reparse point: a link inside a tree is removed, its target left alone.
#pragma once

#include <string>
#include <vector>

// The folder of the running program, without the final backslash.
std::string GetExeDir();
// GetExeDir() + "\Common".
std::string GetCommonDir();

bool IsExistingFolder(const std::string& path);
// True when the path names an existing file (not a folder).
bool IsFile(const std::string& path);
// True when a file or folder matches the path; wildcards allowed.
bool PathExists(const std::string& path);

// Copies with the target's attributes made normal before and after.
bool CopyFileForced(const std::string& source, const std::string& target, bool failIfExists);
// A missing file is deleted already (true); a read-only one is made writable first.
bool DeleteFileForced(const std::string& path);
bool RemoveFolderNotify(const std::string& path);

// Every file below the folder, each sub-folder's files before those of the folder that follow it.
bool CollectFileTree(const std::string& folder, std::vector<std::string>* list);
// Every folder below the folder (with recursive set), each after the folders inside it, so that
// removing them in list order succeeds.
bool CollectFolderTree(const std::string& folder, std::vector<std::string>* list, bool recursive);

// Deletes the folder's files, its folders and the folder; single failures are ignored. 1, or 0 for
// a protected folder (nothing touched).
int DeleteFolderTree(const std::string& folder);
// Deletes everything in the folder and the folder; nothing is reported.
void ForceDeleteFolderTree(const std::string& folder);

// Deletes "<special folder>\<name>.lnk"; for the application-data folder (26) the quick-launch
// folder below it.
void DeleteShortcut(int specialFolderId, const std::string& name);

// An install target no installation may use or clear: a protected folder, a path of 3 characters
// or fewer, or one of the desktop, programs, startup, desktop directory, common programs, common
// desktop directory and application-data folders.
bool IsProtectedInstallFolder(const std::string& target);

// True when the folder lies inside the other one or is it (normal forms, any letter case).
bool HoldsFolder(const std::string& folder, const std::string& other);

// True when the text can stand as one file or folder name inside a folder: not empty, no
// separator, no drive or stream colon, not "." or "..", no wildcard or control character, and not
// a device name ("CON", "NUL", "COM1", "LPT1" and the rest, with or without an extension).
bool IsSinglePathComponent(const std::string& name);
