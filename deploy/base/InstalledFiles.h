// The list of files an install put into its folder, kept in the package's install record so that
// an update, the ending of processes and the uninstall touch only those:
//
//   <install><dir>C:\Program Files\App</dir><prds>...</prds>
//     <files><item name="bin\app.exe"/><item name="docs\readme.txt"/></files></install>
//
// Names are relative to `dir`, in OwnedPaths' stored form. A record written before the list
// existed has no `files` element and loads as before; its readers then keep their older rules.
#pragma once

#include "OwnedPaths.h"

#include <string>
#include <vector>

class IMarkup;
class IPkgInfo;

// The record's list added to owned (whose root is the install folder). False when the record has
// no list.
bool ReadInstalledFiles(IPkgInfo* package, OwnedPaths& owned);

// The same from a document positioned anywhere in the record's `pkg` text.
bool ReadInstalledFiles(IMarkup& record, OwnedPaths& owned);

// Replaces the `files` child of the `install` element the document is inside of (any earlier
// list goes) by these relative names.
bool WriteInstalledFiles(IMarkup& insideInstall, const std::vector<std::wstring>& files);
