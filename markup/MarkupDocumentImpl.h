#pragma once

// The member definitions of BasicMarkupDocument, for the files that instantiate it: MarkupDocument.cpp
// for the UTF-16 build, and any build over another unit type.

#include "MarkupDocument.h"
#include "TagNameStack.h"
#include "TextEscaping.h"

#include "MarkupDocumentRecords.inl"
#include "MarkupDocumentParse.inl"
#include "MarkupDocumentNavigate.inl"
#include "MarkupDocumentQuery.inl"
#include "MarkupDocumentEdit.inl"
