// Loading a BasicMarkupDocument from a file, for every build that reads files: included where a
// build is instantiated with the file layer (Windows builds).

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
