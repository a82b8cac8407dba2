// The digest of a package factory's manage file and the text cleaning that makes it blind to
// comments and white space.
#pragma once

#include "Md5.h"

#include <cstddef>
#include <string>

// Removes every comment ("<!--" through the next "-->"; an unended one to the end of the text),
// then every blank, tab, carriage return and line feed.
void RemoveCommentsAndBlanks(std::wstring& text);

// Writes the bytes as upper-case hexadecimal digits, high nibble first. False (and a line on the
// debugger output) when memory runs out.
bool DeCombinByte(const unsigned char* bytes, size_t count, std::wstring& hex) noexcept;

// The first step of the digest: MD5 of the cleaned text as UTF-16LE bytes, as 32 digits. Empty
// when memory runs out.
std::wstring CleanTextDigest(std::wstring text);

// The second step: MD5 over the 32 digits as single bytes, then "|" and each other shared
// factory's digest as UTF-16LE bytes; as 32 digits.
class FactoryDigest {
public:
    explicit FactoryDigest(const std::wstring& ownDigest);
    void Fold(const wchar_t* otherDigest);
    std::wstring Finish();

private:
    Md5Context context_;
};
