#include "AnsiMarkupDocument.h"

#include "MarkupDocumentImpl.h"
#include "MarkupDocumentLoad.inl"

// Every member but SaveToFile, whose body this build does not see.
template class BasicMarkupDocument<AnsiTraits>;
