// The file operations of BasicMarkupDocument: the document's side of the file layer.

#include "MarkupDocument.h"

#include "MarkupDocumentLoad.inl"
#include "MarkupFile.h"

template <class Traits>
bool BasicMarkupDocument<Traits>::SaveToFile(const Unit* path)
{
    // A stream of this document is still open.
    if (documentFlags_ & (ReadFileMode | WriteFileMode))
        return false;
    return WriteMarkupFile<Traits>(path, documentText_, &resultText_, &documentFlags_, nullptr);
}

template bool BasicMarkupDocument<MarkupTraits>::LoadFromFile(const Unit*);
template bool BasicMarkupDocument<MarkupTraits>::SaveToFile(const Unit*);
