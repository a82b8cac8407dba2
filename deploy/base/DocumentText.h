// The whole text of a markup document as a string of Deploy's own.
#pragma once

#include "IMarkup.h"

#include <string>

// The document's text, or empty when it has none.
inline std::wstring DocumentText(IMarkup& document) {
    const wchar_t* text = document.GetDocumentText();
    return text ? text : L"";
}
