// What the check modules decide, over a requirement's values and the facts of a system, apart from
// the calls that read those facts: every kind of system can be tried on any machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Bitness. itemValues: the `value` of each `item` child, in order. A "32" passes on a 32-bit
// system and a "64" on a 64-bit one (either case). Items that all fail give false; a requirement
// without items asks for a 32-bit system.
bool BitnessRequirementMet(const std::vector<std::wstring>& itemValues, bool system64Bit);

// Processor architectures that make a system 64-bit: x64, Itanium, and a 32-bit process's view of
// a 64-bit system.
bool IsArchitecture64Bit(uint16_t processorArchitecture);

// Language. values: the `value` of each child, each a list of codes joined by "|". A code equal to
// languageCode (either case) passes; codes longer than 20 characters and empty ones match nothing.
bool LanguageRequirementMet(const std::vector<std::wstring>& values, const std::wstring& languageCode);

// "<language identifier>_<code page>", both decimal, as in "2052_936".
std::wstring LanguageCode(uint32_t languageId, uint32_t codePage);

struct WindowsVersion {
    uint32_t major;
    uint32_t minor;
};

// Windows version. values: the `value` of each child, each a list of versions such as "6.1" joined
// by "|" and read as numbers (0 when not a number). An equal version passes; with supportHigher a
// running version above every listed one passes too.
bool WindowsVersionRequirementMet(const std::vector<std::wstring>& values, bool supportHigher,
                                  WindowsVersion running);

// The pieces of a "|"-separated list, empty ones included.
std::vector<std::wstring> SplitList(const std::wstring& list);
