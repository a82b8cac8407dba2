#pragma once

#include "MarkupDocument.h"

#include <cstddef>
#include <cstdint>

// Fuzz input bytes as document text. Every byte is one unit, so ASCII seeds and dictionary words read
// as markup; 0xFF takes the next two bytes as one raw unit (little-endian), so that any UTF-16 unit,
// lone surrogates and zero included, can appear.
inline MarkupDocument::String UnitsFromBytes(const uint8_t* data, size_t size)
{
    MarkupDocument::String text;
    text.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF && i + 2 < size) {
            text.push_back(static_cast<MarkupDocument::Unit>(data[i + 1] | data[i + 2] << 8));
            i += 2;
            continue;
        }
        text.push_back(static_cast<MarkupDocument::Unit>(data[i]));
    }
    return text;
}

// Stops the run with a message; libFuzzer keeps the input that got here.
[[noreturn]] void FuzzFailure(const char* what, const char* detail = nullptr);
