#include "UnicodeCodecs.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

namespace {

bool SystemTakesAsUtf8(const unsigned char* bytes, int length)
{
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(bytes), length, nullptr, 0) > 0;
}

void ExpectAgreement(const std::vector<unsigned char>& bytes)
{
    const bool detected = DetectUtf8(bytes.data(), bytes.size(), nullptr, nullptr);
    EXPECT_EQ(detected, SystemTakesAsUtf8(bytes.data(), static_cast<int>(bytes.size())))
        << std::hex << int(bytes[0]) << " " << int(bytes[1]) << " " << (bytes.size() > 2 ? int(bytes[2]) : -1) << " "
        << (bytes.size() > 3 ? int(bytes[3]) : -1);
}

// The detection decides which files are read as UTF-8, so it must accept exactly what the system's
// strict conversion accepts. Zero bytes are left out: the detection stops at the first one.
TEST(DetectUtf8, AgreesWithTheSystemOnEveryLeadAndSecondByte)
{
    const unsigned char others[] = {0x01, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    for (int lead = 1; lead < 256; ++lead) {
        for (int second = 1; second < 256; ++second) {
            ExpectAgreement({static_cast<unsigned char>(lead), static_cast<unsigned char>(second)});
            if (lead < 0xE0 || second < 0x80 || second > 0xBF)
                continue;
            for (unsigned char third : others) {
                ExpectAgreement({static_cast<unsigned char>(lead), static_cast<unsigned char>(second), third});
                if (lead >= 0xF0)
                    for (unsigned char fourth : others)
                        ExpectAgreement({static_cast<unsigned char>(lead), static_cast<unsigned char>(second), third, fourth});
            }
        }
    }
}

} // namespace
