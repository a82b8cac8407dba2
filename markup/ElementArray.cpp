/*
 * Keeps the segment table and its segments consistent while the array grows, is copied or is
 * freed. capacity_ alone tells how many segments exist and how long the last one is; the earlier
 * ones are full, and SegmentCapacity and Free rely on that. Grow and CopyFrom allocate into local
 * owners first and change the members only afterwards, so a throwing new loses nothing.
 */
#include "ElementArray.h"

#include <algorithm>
#include <memory>
#include <utility>

ElementArray::~ElementArray()
{
    Free();
}

uint32_t ElementArray::SegmentCapacity(uint32_t segment) const
{
    const uint32_t count = SegmentCount();
    if (segment >= count)
        return 0;
    if (segment + 1 < count)
        return SegmentSize;
    // The last segment holds the rest: capacity 65,546 leaves 10 records for segment 1.
    return capacity_ - segment * SegmentSize;
}

void ElementArray::Grow(uint32_t target)
{
    if (target <= capacity_)
        return;
    const uint32_t oldCount = SegmentCount();
    const uint32_t last = oldCount ? oldCount - 1 : 0;
    uint32_t need = (target - 1) / SegmentSize;
    // One call starts at most one segment beyond the last, so the capacity can end below the
    // target. From an empty array, target 200,000 gives need 3, cut to 1, and target becomes
    // 131,072.
    if (need > last + 1) {
        need = last + 1;
        // Computed in 64 bits because 65,536 full segments would wrap to 0 in 32.
        const uint64_t cut = (static_cast<uint64_t>(last) + 2) * SegmentSize;
        target = static_cast<uint32_t>(std::min<uint64_t>(cut, UINT32_MAX));
    }

    // Everything new is allocated before anything is changed.
    std::unique_ptr<ElementEntry*[]> table;
    uint32_t tableCapacity = tableCapacity_;
    if (need >= tableCapacity_) {
        tableCapacity = 2 * need + 4;
        table.reset(new ElementEntry*[tableCapacity]());
        std::copy(segments_, segments_ + oldCount, table.get());
    }
    // At most two segments change: the old last one (filled up when a new one starts) and `need`.
    std::unique_ptr<ElementEntry[]> filled;
    const uint32_t lastSize = SegmentCapacity(last);
    if (oldCount && need > last && lastSize < SegmentSize) {
        filled.reset(new ElementEntry[SegmentSize]());
        std::copy(segments_[last], segments_[last] + lastSize, filled.get());
    }
    std::unique_ptr<ElementEntry[]> grown(new ElementEntry[target - need * SegmentSize]());
    if (oldCount && need == last)
        std::copy(segments_[last], segments_[last] + lastSize, grown.get());
    // need == 1 from an empty array also needs segment 0, full.
    std::unique_ptr<ElementEntry[]> first;
    if (!oldCount && need == 1)
        first.reset(new ElementEntry[SegmentSize]());

    if (table) {
        delete[] segments_;
        segments_ = table.release();
        tableCapacity_ = tableCapacity;
    }
    if (filled) {
        delete[] segments_[last];
        segments_[last] = filled.release();
    }
    if (first)
        segments_[0] = first.release();
    // Freed only now, since its records had to be copied into grown first.
    if (oldCount && need == last)
        delete[] segments_[last];
    segments_[need] = grown.release();
    capacity_ = target;
}

void ElementArray::CopyFrom(const ElementArray& source, uint32_t count)
{
    ElementArray copy;
    const uint32_t capacity = std::max<uint32_t>(count, 8);
    const uint32_t segmentCount = (capacity - 1) / SegmentSize + 1;
    copy.segments_ = new ElementEntry*[segmentCount]();
    copy.tableCapacity_ = segmentCount;
    for (uint32_t s = 0; s < segmentCount; ++s) {
        const uint32_t size = s + 1 < segmentCount ? SegmentSize : capacity - s * SegmentSize;
        copy.segments_[s] = new ElementEntry[size]();
        // Raised after each allocation, so that if a later one throws, the destructor of copy
        // frees exactly the segments made so far.
        copy.capacity_ = s * SegmentSize + size;
        const uint32_t begin = s * SegmentSize;
        // False only for count 0, where the source may have no segment to read.
        if (begin < count) {
            const uint32_t n = std::min(size, count - begin);
            std::copy(source.segments_[s], source.segments_[s] + n, copy.segments_[s]);
        }
    }
    // The old storage moves into copy and is freed with it.
    Swap(copy);
}

void ElementArray::Free() noexcept
{
    const uint32_t count = SegmentCount();
    for (uint32_t s = 0; s < count; ++s)
        delete[] segments_[s];
    delete[] segments_;
    segments_ = nullptr;
    capacity_ = 0;
    tableCapacity_ = 0;
}

void ElementArray::Swap(ElementArray& other) noexcept
{
    std::swap(segments_, other.segments_);
    std::swap(capacity_, other.capacity_);
    std::swap(tableCapacity_, other.tableCapacity_);
}
