#include "PkgDigest.h"

#include "DebugTrace.h"

#include <new>

namespace {

std::wstring Md5Digits(Md5Context& context) {
    unsigned char digest[16];
    Md5Final(digest, &context);
    std::wstring hex;
    DeCombinByte(digest, sizeof digest, hex);
    return hex;
}

void UpdateWide(Md5Context& context, const wchar_t* text, size_t length) {
    // wchar_t is UTF-16 in memory in little-endian order on every target: its bytes are the
    // UTF-16LE bytes. Fed in pieces so that no count overflows the 32-bit length.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t left = length * sizeof(wchar_t);
    while (left > 0) {
        const unsigned piece = left > 0x40000000u ? 0x40000000u : static_cast<unsigned>(left);
        Md5Update(&context, bytes, piece);
        bytes += piece;
        left -= piece;
    }
}

}  // namespace

void RemoveCommentsAndBlanks(std::wstring& text) {
    size_t from = 0;
    for (;;) {
        const size_t open = text.find(L"<!--", from);
        if (open == std::wstring::npos) {
            break;
        }
        const size_t close = text.find(L"-->", open + 4);
        if (close == std::wstring::npos) {
            // An unended comment runs to the end of the text.
            text.erase(open);
            break;
        }
        text.erase(open, close + 3 - open);
        from = open;
    }
    size_t kept = 0;
    for (const wchar_t c : text) {
        if (c != L' ' && c != L'\t' && c != L'\r' && c != L'\n') {
            text[kept++] = c;
        }
    }
    text.resize(kept);
}

bool DeCombinByte(const unsigned char* bytes, size_t count, std::wstring& hex) noexcept {
    static const wchar_t digits[] = L"0123456789ABCDEF";
    try {
        std::wstring result;
        result.reserve(count * 2);
        for (size_t i = 0; i < count; ++i) {
            result += digits[bytes[i] >> 4];
            result += digits[bytes[i] & 0x0F];
        }
        hex.swap(result);
        return true;
    } catch (...) {
        DebugTrace(L"DeCombinByte Exception");
        return false;
    }
}

std::wstring CleanTextDigest(std::wstring text) {
    RemoveCommentsAndBlanks(text);
    Md5Context context;
    Md5Init(&context);
    UpdateWide(context, text.data(), text.size());
    return Md5Digits(context);
}

FactoryDigest::FactoryDigest(const std::wstring& ownDigest) {
    Md5Init(&context_);
    for (const wchar_t c : ownDigest) {
        const auto byte = static_cast<unsigned char>(c);
        Md5Update(&context_, &byte, 1);
    }
}

void FactoryDigest::Fold(const wchar_t* otherDigest) {
    static const unsigned char bar = '|';
    Md5Update(&context_, &bar, 1);
    if (otherDigest) {
        size_t length = 0;
        while (otherDigest[length]) {
            ++length;
        }
        UpdateWide(context_, otherDigest, length);
    }
}

std::wstring FactoryDigest::Finish() {
    return Md5Digits(context_);
}
