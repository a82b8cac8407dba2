#include "CKernelHelper.h"
#include "CSysInfo.h"
#include "FileHelpers.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>

namespace {

TEST(SysInfoTest, OsKindOverGivenVersions) {
    const struct {
        unsigned major;
        unsigned minor;
        const char* version;
        int kind;
    } cases[] = {
        {0, 0, "", 0},
        {4, 10, "4.10.1998", 1},
        {4, 0, "98", 3},
        {4, 0, "4.00.950", 3},
        {5, 0, "", 2},
        {5, 1, "", 4},
        {5, 2, "", 4},
        {6, 1, "", 4},
        {10, 0, "", 4},
        {3, 51, "", 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OsKindOf(c.major, c.minor, c.version), c.kind)
            << c.major << "." << c.minor << " " << c.version;
    }
    // This system: Windows 7 or later.
    EXPECT_EQ(GetOsKind(), 4);
}

TEST(SysInfoTest, LowDiskSpaceIsBelow200MB) {
    const struct {
        unsigned freeMB;
        bool low;
    } cases[] = {{0, true}, {199, true}, {200, false}, {201, false}, {4u << 20, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(CSysInfo::IsLowDiskSpaceMB(c.freeMB), c.low) << c.freeMB;
    }
    ULARGE_INTEGER available = {};
    ULARGE_INTEGER total = {};
    ULARGE_INTEGER totalFree = {};
    ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &available, &total, &totalFree));
    const CSysInfo info;
    const unsigned freeMB = info.GetFreeDiskMB("C:\\");
    const long long expected = static_cast<long long>(totalFree.QuadPart >> 20);
    // Other programs write meanwhile.
    EXPECT_LE(std::llabs(static_cast<long long>(freeMB) - expected), 64);
    EXPECT_EQ(info.IsDiskSpaceLow("C:\\"), freeMB < 200);
    EXPECT_EQ(info.GetFreeDiskMB("Q:\\no such drive"), 0u);
    EXPECT_TRUE(info.IsDiskSpaceLow("Q:\\no such drive"));
}

TEST(SysInfoTest, TheDriverFollowsTheSystemsBitness) {
    const CKernelHelper kernel;
    const std::string name = IsSixtyFourBitSystem() ? "VostelX64" : "VostelX86";
#ifdef _WIN64
    EXPECT_EQ(name, "VostelX64");
#endif
    EXPECT_EQ(kernel.DriverName(), name);
    EXPECT_EQ(kernel.DriverPath(), GetExeDir() + "\\" + name + ".sys");
    EXPECT_EQ(kernel.DevicePath(), "\\\\.\\" + name + "SymbolicDevice");
    EXPECT_EQ(kernel.LastResult(), 0);
}

}  // namespace
