#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Searches for one or two given units in a range of text. Most of a document's characters lie in
// runs that only their end matters for (text between tags, attribute names, quoted values), so
// 16-bit text is searched eight units at a time where the processor allows.

// The searches sit in the parse's innermost loops, where a call costs as much as a short search.
#if defined(__GNUC__)
#define UNIT_SEARCH_INLINE inline __attribute__((always_inline))
#else
#define UNIT_SEARCH_INLINE inline
#endif

namespace UnitSearch {

template <class Unit>
constexpr uint32_t Code(Unit unit)
{
    return static_cast<std::make_unsigned_t<Unit>>(unit);
}

#if defined(__SSE2__)
// The offset of the first match within a block of eight units, from a mask of matching bytes.
inline size_t FirstInMask(unsigned mask)
{
    return static_cast<size_t>(__builtin_ctz(mask)) / 2;
}

inline __m128i LoadEight(const void* units)
{
    return _mm_loadu_si128(static_cast<const __m128i*>(units));
}
#endif

} // namespace UnitSearch

// The offset of the first unit in [pos, end) equal to a, or end.
template <class Unit>
UNIT_SEARCH_INLINE size_t FindUnit(const Unit* text, size_t pos, size_t end, uint32_t a)
{
#if defined(__SSE2__)
    if constexpr (sizeof(Unit) == 2) {
        const __m128i wanted = _mm_set1_epi16(static_cast<short>(a));
        for (; end - pos >= 8; pos += 8) {
            const __m128i block = UnitSearch::LoadEight(text + pos);
            const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(block, wanted)));
            if (mask)
                return pos + UnitSearch::FirstInMask(mask);
        }
    }
#endif
    while (pos < end && UnitSearch::Code(text[pos]) != a)
        ++pos;
    return pos;
}

// The offset of the first unit in [pos, end) equal to a or to b, or end.
template <class Unit>
UNIT_SEARCH_INLINE size_t FindEitherUnit(const Unit* text, size_t pos, size_t end, uint32_t a, uint32_t b)
{
#if defined(__SSE2__)
    if constexpr (sizeof(Unit) == 2) {
        const __m128i first = _mm_set1_epi16(static_cast<short>(a));
        const __m128i second = _mm_set1_epi16(static_cast<short>(b));
        for (; end - pos >= 8; pos += 8) {
            const __m128i block = UnitSearch::LoadEight(text + pos);
            const __m128i hits = _mm_or_si128(_mm_cmpeq_epi16(block, first), _mm_cmpeq_epi16(block, second));
            const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
            if (mask)
                return pos + UnitSearch::FirstInMask(mask);
        }
    }
#endif
    while (pos < end) {
        const uint32_t c = UnitSearch::Code(text[pos]);
        if (c == a || c == b)
            break;
        ++pos;
    }
    return pos;
}

// The offset of the first unit in [pos, end) that ends a tag name (space, tab, line feed, carriage
// return, "/" or ">"), or end.
template <class Unit>
UNIT_SEARCH_INLINE size_t FindTagNameEnd(const Unit* text, size_t pos, size_t end)
{
    constexpr uint64_t stops = 1ull << ' ' | 1ull << '\t' | 1ull << '\n' | 1ull << '\r' | 1ull << '/' | 1ull << '>';
    auto endsName = [](uint32_t c) { return c <= '>' && ((stops >> c) & 1); };
#if defined(__SSE2__)
    if constexpr (sizeof(Unit) == 2) {
        // Candidates are the three characters and every unit up to carriage return; the few
        // control characters among them that do not end a name are passed over one by one.
        const __m128i space = _mm_set1_epi16(' ');
        const __m128i slash = _mm_set1_epi16('/');
        const __m128i gt = _mm_set1_epi16('>');
        const __m128i cr = _mm_set1_epi16('\r');
        const __m128i zero = _mm_setzero_si128();
        for (; end - pos >= 8; pos += 8) {
            const __m128i block = UnitSearch::LoadEight(text + pos);
            const __m128i low = _mm_cmpeq_epi16(_mm_subs_epu16(block, cr), zero);
            const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(block, space), _mm_cmpeq_epi16(block, slash)),
                                              _mm_or_si128(_mm_cmpeq_epi16(block, gt), low));
            for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask; mask &= mask - 1) {
                const size_t at = pos + UnitSearch::FirstInMask(mask);
                if (endsName(UnitSearch::Code(text[at])))
                    return at;
                mask &= mask - 1; // each unit has two bits
            }
        }
    }
#endif
    while (pos < end && !endsName(UnitSearch::Code(text[pos])))
        ++pos;
    return pos;
}

// Whether the n units at a equal the n units at b and none of them is 0. At least `readable`
// units (never fewer than n) may be read at a and at b.
template <class Unit>
UNIT_SEARCH_INLINE bool SameUnitsWithoutNul(const Unit* a, const Unit* b, size_t n, size_t readable)
{
#if defined(__SSE2__)
    if constexpr (sizeof(Unit) == 2) {
        if (n <= 8 && readable >= 8) {
            const __m128i x = UnitSearch::LoadEight(a);
            const __m128i y = UnitSearch::LoadEight(b);
            const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(x, y))) &
                                  ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(x, _mm_setzero_si128())));
            const unsigned wanted = (1u << (2 * n)) - 1;
            return (same & wanted) == wanted;
        }
    }
#else
    static_cast<void>(readable);
#endif
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i] || a[i] == 0)
            return false;
    }
    return true;
}
