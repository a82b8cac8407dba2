// The entries Windows lists under "installed programs" for a package: the `uninstitem` elements of
// its `pkg` element, one per language, written under the machine's Uninstall key after an install
// and deleted again by the uninstall. The installer objects and the uninstaller call these.
#pragma once

class IPkgFactory;
class IPkgInfo;

// Writes the values of the package's `uninstitem` for this system's language and code page (the
// first one when none matches). "%s" in a value is filled with the install folder of the item's
// `pkg` package when that one is installed (asked through the factory), else with installFolder.
// True when every value was written, also when the package has no `uninstitem`; false without a
// package, for a key name that is empty or not one key, or at the first value that fails (the
// rest are not written).
bool WriteUninstallKeys(IPkgInfo* package, IPkgFactory* factory, const wchar_t* installFolder);

// Creates or opens the key (a path under HKEY_LOCAL_MACHINE) and sets one REG_SZ value, its size
// without the terminator.
bool WriteUninstallValue(const wchar_t* valueName, const wchar_t* text, const wchar_t* keyPath);

// Deletes the keys of all the package's `uninstitem` elements, whatever their language; a key that
// does not exist is no error. False only when the package has no document.
bool DeleteUninstallKeys(IPkgInfo* package);
