#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Named character references that UnescapeText replaces, looked up by lower-case name. Returns the
// code point, or 0 for a name it does not know. writtenWithCapital tells a case pair apart (the
// capital form's character when the reference was written with a capital letter).
// Holds the five names that XML predefines.
inline uint32_t LookupEntity(const char* lowerName, size_t length, bool writtenWithCapital)
{
    (void)writtenWithCapital;
    struct Entity
    {
        const char* name;
        uint32_t codePoint;
    };
    static const Entity entities[] = {{"lt", 60}, {"gt", 62}, {"amp", 38}, {"quot", 34}, {"apos", 39}};
    for (const Entity& entity : entities) {
        if (std::strlen(entity.name) == length && std::memcmp(entity.name, lowerName, length) == 0)
            return entity.codePoint;
    }
    return 0;
}
