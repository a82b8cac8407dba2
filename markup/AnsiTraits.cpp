#include "AnsiTraits.h"

#include "EncodingTable.h"
#include "UnicodeCodecs.h"

#include <windows.h>

#include <array>

namespace {

// The ANSI code page is fixed for the life of the process, so its lead bytes are read once.
std::array<bool, 256> ReadLeadBytes()
{
    std::array<bool, 256> lead{};
    CPINFO info;
    if (!GetCPInfo(CP_ACP, &info))
        return lead;
    for (size_t range = 0; range + 1 < MAX_LEADBYTES && info.LeadByte[range]; range += 2) {
        for (uint32_t b = info.LeadByte[range]; b <= info.LeadByte[range + 1] && b < lead.size(); ++b)
            lead[b] = true;
    }
    return lead;
}

} // namespace

bool IsAnsiLeadByte(uint32_t byte)
{
    static const std::array<bool, 256> leadBytes = ReadLeadBytes();
    return byte < leadBytes.size() && leadBytes[byte];
}

bool AnsiTraits::AppendCodePoint(std::string& out, uint32_t codePoint)
{
    wchar_t units[2];
    size_t count = 0;
    EncodeUtf16(codePoint, units, count);
    // At most a double-byte character per unit, and a pair gives one character.
    char bytes[5];
    BOOL usedDefault = FALSE;
    // A look-alike ("8" for U+221E in 1252) is no more the character than a default one is. A code
    // page that takes no flags (UTF-8 as the ANSI code page) holds every character.
    const bool exempt = IsLossReportExempt(static_cast<int>(GetACP()));
    const int produced = WideCharToMultiByte(CP_ACP, exempt ? 0 : WC_NO_BEST_FIT_CHARS, units, static_cast<int>(count),
                                             bytes, sizeof bytes, nullptr, exempt ? nullptr : &usedDefault);
    if (produced <= 0 || usedDefault)
        return false;
    out.append(bytes, static_cast<size_t>(produced));
    return true;
}
