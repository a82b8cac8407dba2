#pragma once

#include "AnsiTraits.h"
#include "MarkupDocument.h"

// Compiled once, in AnsiMarkupDocument.cpp.
extern template class BasicMarkupDocument<AnsiTraits>;

// The document code over 8-bit text in the ANSI code page, for the Installer's own small XML files
// (error descriptions, colours). Texts, names, paths and results are 8-bit in that code page;
// offsets and lengths count bytes. References to characters that the code page cannot hold stay
// as written.
//
// Reading only: a document of this build is not saved (SaveToFile is not built for it).
class AnsiMarkupDocument : public BasicMarkupDocument<AnsiTraits>
{
public:
    using BasicMarkupDocument::BasicMarkupDocument;

    // The text content of the main element; empty when there is none.
    String GetData() const { return GetElementData(GetMainPosition()); }

    bool SaveToFile(const char* path) = delete;
};
