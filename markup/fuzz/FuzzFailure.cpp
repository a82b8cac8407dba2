/*
 * Prints the failed check to stderr, then aborts, so that libFuzzer sees a crash.
 */
#include "FuzzInput.h"

#include <cstdio>
#include <cstdlib>

void FuzzFailure(const char* what, const char* detail)
{
    std::fprintf(stderr, "markup fuzz check failed: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
    std::abort();
}
