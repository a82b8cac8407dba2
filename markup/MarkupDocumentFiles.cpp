// The file operations of BasicMarkupDocument: the document's side of the file layer.

#include "MarkupDocument.h"

#include "MarkupFile.h"

template <class Traits>
bool BasicMarkupDocument<Traits>::LoadFromFile(const Unit* path)
{
    if (ReadMarkupFile<Traits>(path, documentText_, &resultText_, &documentFlags_, nullptr))
        return Parse();
    // Nothing of an earlier document survives a failed load; the file items stay in the result.
    Parse();
    return false;
}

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
