// Loading a BasicMarkupDocument from a file, for every build that reads files: included where a
// build is instantiated with the file layer (Windows builds).

#include "MarkupFile.h"

template <class Traits>
bool BasicMarkupDocument<Traits>::LoadFromFile(const Unit* path)
{
    bool read = false;
    try {
        read = ReadMarkupFile<Traits>(path, documentText_, &resultText_, &documentFlags_, nullptr);
    } catch (...) {
        // The text may already be emptied or half read: the old records must not describe it.
        ResetIndex();
        throw;
    }
    if (read)
        return Parse();
    // Nothing of an earlier document survives a failed load; the file items stay in the result.
    Parse();
    return false;
}
