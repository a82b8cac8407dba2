// The Windows version and the free disk space, as the Installer's checks need them.
#pragma once

#include <string>

// 0 not determined, 1 Windows 98, 2 Windows 2000, 3 another version 4 system, 4 any later system.
int GetOsKind();
// The same rule over a given version: the major and minor version and the "Version" text of
// "SOFTWARE\Microsoft\Windows\CurrentVersion" (major 0: not determined).
int OsKindOf(unsigned major, unsigned minor, const std::string& versionText);

class CSysInfo {
public:
    // True when fewer than 200 MB are free on the path's volume.
    bool IsDiskSpaceLow(const std::string& path) const;
    // Free megabytes of the path's volume (0 when the system cannot tell).
    unsigned GetFreeDiskMB(const std::string& path) const;

    static bool IsLowDiskSpaceMB(unsigned freeMB) { return freeMB < 200; }
};
