// The files below a folder, as a payload is built from them.
#pragma once

#include <string>
#include <vector>

// "." and "..", the entries of a folder listing that are no child of it.
bool IsDotEntry(const wchar_t* name) noexcept;

// Appends the full path of every file below the folder, subfolders walked recursively in the order
// the system lists them; the result is the number of paths in the list. A folder that cannot be
// listed adds nothing.
int CollectFiles(const std::wstring& folder, std::vector<std::wstring>& files);
