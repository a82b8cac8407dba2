#pragma once

#include "ElementEntry.h"

#include <cstdint>

// The document's records, in segments of 65,536 so that growing a large document never moves more
// than one segment. Records are addressed through the segment table without pointer chasing.
// Grow and CopyFrom either complete or throw std::bad_alloc leaving the array as it was.
class ElementArray
{
public:
    static constexpr uint32_t SegmentBits = 16;
    static constexpr uint32_t SegmentSize = 1u << SegmentBits;

    ElementArray() noexcept = default;
    ~ElementArray();
    ElementArray(const ElementArray&) = delete;
    ElementArray& operator=(const ElementArray&) = delete;

    ElementEntry& operator[](ElementIndex index) { return segments_[index >> SegmentBits][index & (SegmentSize - 1)]; }
    const ElementEntry& operator[](ElementIndex index) const
    {
        return segments_[index >> SegmentBits][index & (SegmentSize - 1)];
    }

    uint32_t Capacity() const { return capacity_; }
    uint32_t SegmentCount() const { return capacity_ ? (capacity_ - 1) / SegmentSize + 1 : 0; }
    uint32_t SegmentCapacity(uint32_t segment) const;

    // Grows to target records (or to one new full segment when the target lies further out).
    void Grow(uint32_t target);
    // Replaces this array by count records of the source, with a capacity of count but at least 8.
    void CopyFrom(const ElementArray& source, uint32_t count);
    void Free() noexcept;
    void Swap(ElementArray& other) noexcept;

private:
    ElementEntry** segments_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t tableCapacity_ = 0;
};
