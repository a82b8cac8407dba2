#include "CSysInfo.h"

#include "RegistryHelpers.h"

#include <windows.h>

int OsKindOf(unsigned major, unsigned minor, const std::string& versionText) {
    if (major == 0) {
        return 0;
    }
    if (major == 5 && minor == 0) {
        return 2;
    }
    if (major != 4) {
        return 4;
    }
    const size_t at = versionText.find("98");
    return at != std::string::npos && at > 0 ? 1 : 3;
}

int GetOsKind() {
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExA(&version)) {
        return 0;
    }
#pragma GCC diagnostic pop
    char text[256] = "";
    ReadHklmValue("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "Version", text, sizeof text);
    return OsKindOf(version.dwMajorVersion, version.dwMinorVersion, text);
}

bool CSysInfo::IsDiskSpaceLow(const std::string& path) const {
    return IsLowDiskSpaceMB(GetFreeDiskMB(path));
}

unsigned CSysInfo::GetFreeDiskMB(const std::string& path) const {
    ULARGE_INTEGER available = {};
    ULARGE_INTEGER total = {};
    ULARGE_INTEGER totalFree = {};
    if (GetDiskFreeSpaceExA(path.c_str(), &available, &total, &totalFree)) {
        return static_cast<unsigned>(totalFree.QuadPart >> 20);
    }
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD clusters = 0;
    if (!GetDiskFreeSpaceA(path.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                           &clusters)) {
        return 0;
    }
    // In 64 bits: a 32-bit product wraps on any volume with 4 GB free.
    const unsigned long long bytes = static_cast<unsigned long long>(sectorsPerCluster) *
                                     bytesPerSector * freeClusters;
    return static_cast<unsigned>(bytes >> 20);
}
