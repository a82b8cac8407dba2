/*
 * Instantiates the UTF-16 document once, matching the extern template declaration.
 */
#include "MarkupDocument.h"

#include "MarkupDocumentImpl.h"

template class BasicMarkupDocument<MarkupTraits>;
