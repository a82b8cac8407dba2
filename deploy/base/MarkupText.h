// Reading the string results of IMarkup getters: each result is owned by a DualString, read and
// released in one step.
#pragma once

#include "DualString.h"
#include "IMarkup.h"

#include <string>

// The text of a getter's result, which is deleted; empty for a null result.
inline std::wstring TakeText(IMarkupString* result) {
    DualString holder;
    holder.AttachMarkupString(result);
    return holder.GetWide();
}
