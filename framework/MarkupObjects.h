// The IMarkup objects the container hands out: empty documents (CreateDocument) and copies of a
// configuration positioned on a module's element (IModule::Config).
#pragma once

#include "IMarkup.h"
#include "MarkupDocument.h"

// A new object over an empty document; the caller deletes it through slot 0. Null when memory runs
// out.
IMarkup* NewMarkup() noexcept;

// A new object over a copy of the document: text, records and positions. Null when memory runs out.
IMarkup* NewMarkupCopy(const MarkupDocument& document) noexcept;
