#include "CheckDecisions.h"

#include "TextCase.h"

#include <windows.h>

#include <cwchar>

namespace {

// Longer codes never match: the comparison buffer of the language check holds 20 characters.
constexpr size_t LongestLanguageCode = 20;

// The number a version text reads as; 0 when it does not start with one.
float VersionNumber(const std::wstring& text) {
    return std::wcstof(text.c_str(), nullptr);
}

}  // namespace

std::vector<std::wstring> SplitList(const std::wstring& list) {
    std::vector<std::wstring> pieces;
    size_t start = 0;
    for (size_t bar; (bar = list.find(L'|', start)) != std::wstring::npos; start = bar + 1) {
        pieces.push_back(list.substr(start, bar - start));
    }
    pieces.push_back(list.substr(start));
    return pieces;
}

bool BitnessRequirementMet(const std::vector<std::wstring>& itemValues, bool system64Bit) {
    for (const std::wstring& value : itemValues) {
        if (EqualsIgnoringCase(value, system64Bit ? L"64" : L"32")) {
            return true;
        }
    }
    // Items that all failed are a refusal, not a fallback to "32-bit only".
    return itemValues.empty() && !system64Bit;
}

bool IsArchitecture64Bit(uint16_t processorArchitecture) {
    return processorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
           processorArchitecture == PROCESSOR_ARCHITECTURE_IA64 ||
           processorArchitecture == PROCESSOR_ARCHITECTURE_IA32_ON_WIN64;
}

bool LanguageRequirementMet(const std::vector<std::wstring>& values, const std::wstring& languageCode) {
    for (const std::wstring& value : values) {
        for (const std::wstring& code : SplitList(value)) {
            if (!code.empty() && code.size() <= LongestLanguageCode &&
                EqualsIgnoringCase(code, languageCode)) {
                return true;
            }
        }
    }
    return false;
}

std::wstring LanguageCode(uint32_t languageId, uint32_t codePage) {
    return std::to_wstring(languageId) + L"_" + std::to_wstring(codePage);
}

bool WindowsVersionRequirementMet(const std::vector<std::wstring>& values, bool supportHigher,
                                  WindowsVersion running) {
    // The running version goes through the same text-to-number reading as the listed ones, so
    // "6.1" equals "6.1" exactly.
    const float current =
        VersionNumber(std::to_wstring(running.major) + L"." + std::to_wstring(running.minor));
    float highest = 0;
    for (const std::wstring& value : values) {
        for (const std::wstring& listed : SplitList(value)) {
            const float version = VersionNumber(listed);
            if (version == current) {
                return true;
            }
            if (version > highest) {
                highest = version;
            }
        }
    }
    return supportHigher && current > highest;
}
