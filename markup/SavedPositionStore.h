#pragma once

#include "ElementEntry.h"
#include "TextRoutines.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// One saved position: a name and the element index saved under it.
template <class Unit>
struct SavedPosition
{
    // kind flags
    static constexpr uint32_t MainKind = 1;  // the index is a main element
    static constexpr uint32_t ChildKind = 2; // the index is a child element
    static constexpr uint32_t InUse = 4;
    static constexpr uint32_t LastSlot = 8;  // the last slot of its bucket's array
    static constexpr uint32_t KindMask = MainKind | ChildKind;

    std::basic_string<Unit> name;
    ElementIndex index = 0;
    uint32_t kindFlags = 0;
};

// A map of named positions: a fixed number of buckets, each an array of slots whose entries in use
// form a prefix and whose last slot carries LastSlot. Store and Clone complete or throw
// std::bad_alloc leaving the map as it was.
template <class Traits>
class SavedPositionMap
{
public:
    using Unit = typename Traits::Unit;
    using Entry = SavedPosition<Unit>;
    static constexpr uint32_t DefaultBucketCount = 7;

    explicit SavedPositionMap(uint32_t bucketCount = DefaultBucketCount)
        : bucketCount_(bucketCount), buckets_(new std::unique_ptr<Entry[]>[bucketCount])
    {
    }

    uint32_t BucketCount() const { return bucketCount_; }
    // The slots of a bucket (0 when it has no array yet).
    uint32_t SlotCount(uint32_t bucket) const
    {
        const Entry* slots = buckets_[bucket].get();
        if (!slots)
            return 0;
        uint32_t n = 1;
        while (!(slots[n - 1].kindFlags & Entry::LastSlot))
            ++n;
        return n;
    }
    const Entry* Slots(uint32_t bucket) const { return buckets_[bucket].get(); }

    // Saves index with kind (0, MainKind or ChildKind) under name, replacing an entry of that name.
    void Store(const Unit* name, ElementIndex index, uint32_t kind)
    {
        std::unique_ptr<Entry[]>& bucket = buckets_[SumHash<Traits>(name, bucketCount_)];
        std::basic_string<Unit> ownName(name);
        if (!bucket) {
            std::unique_ptr<Entry[]> slots(new Entry[2]);
            slots[1].kindFlags = Entry::LastSlot;
            Fill(slots[0], std::move(ownName), index, kind);
            bucket = std::move(slots);
            return;
        }
        uint32_t i = 0;
        for (;; ++i) {
            Entry& slot = bucket[i];
            if (!(slot.kindFlags & Entry::InUse)) {
                Fill(slot, std::move(ownName), index, kind);
                return;
            }
            if (slot.name == ownName) {
                slot.index = index;
                slot.kindFlags = (slot.kindFlags & ~Entry::KindMask) | kind;
                return;
            }
            if (slot.kindFlags & Entry::LastSlot)
                break;
        }
        const uint32_t size = 2 * i + 12;
        std::unique_ptr<Entry[]> slots(new Entry[size]);
        for (uint32_t k = 0; k <= i; ++k)
            slots[k] = std::move(bucket[k]);
        slots[i].kindFlags &= ~Entry::LastSlot;
        slots[size - 1].kindFlags = Entry::LastSlot;
        Fill(slots[i + 1], std::move(ownName), index, kind);
        bucket = std::move(slots);
    }

    const Entry* Find(const Unit* name) const
    {
        const Entry* slots = buckets_[SumHash<Traits>(name, bucketCount_)].get();
        if (!slots)
            return nullptr;
        for (uint32_t i = 0; slots[i].kindFlags & Entry::InUse; ++i) {
            if (slots[i].name == name)
                return &slots[i];
            if (slots[i].kindFlags & Entry::LastSlot)
                break;
        }
        return nullptr;
    }

    // Drops the entries for which drop(index) is true; the others close up in order.
    template <class Predicate>
    void RemoveIf(Predicate drop)
    {
        for (uint32_t b = 0; b < bucketCount_; ++b) {
            Entry* slots = buckets_[b].get();
            if (!slots)
                continue;
            const uint32_t size = SlotCount(b);
            uint32_t kept = 0;
            for (uint32_t i = 0; i < size && (slots[i].kindFlags & Entry::InUse); ++i) {
                if (drop(slots[i].index))
                    continue;
                if (kept != i) {
                    slots[kept].name = std::move(slots[i].name);
                    slots[kept].index = slots[i].index;
                    slots[kept].kindFlags = (slots[i].kindFlags & ~Entry::LastSlot) | (slots[kept].kindFlags & Entry::LastSlot);
                }
                ++kept;
            }
            for (uint32_t i = kept; i < size; ++i) {
                slots[i].name.clear();
                slots[i].index = 0;
                slots[i].kindFlags &= Entry::LastSlot;
            }
        }
    }

    // A deep copy in which every non-empty bucket holds just its entries in use.
    std::unique_ptr<SavedPositionMap> Clone() const
    {
        std::unique_ptr<SavedPositionMap> copy(new SavedPositionMap(bucketCount_));
        for (uint32_t b = 0; b < bucketCount_; ++b) {
            const Entry* slots = buckets_[b].get();
            if (!slots || !(slots[0].kindFlags & Entry::InUse))
                continue;
            const uint32_t size = SlotCount(b);
            uint32_t used = 0;
            while (used < size && (slots[used].kindFlags & Entry::InUse))
                ++used;
            std::unique_ptr<Entry[]> compact(new Entry[used]);
            for (uint32_t i = 0; i < used; ++i) {
                compact[i] = slots[i];
                compact[i].kindFlags &= ~Entry::LastSlot;
            }
            compact[used - 1].kindFlags |= Entry::LastSlot;
            copy->buckets_[b] = std::move(compact);
        }
        return copy;
    }

private:
    static void Fill(Entry& slot, std::basic_string<Unit>&& name, ElementIndex index, uint32_t kind)
    {
        slot.name = std::move(name);
        slot.index = index;
        slot.kindFlags = (slot.kindFlags & Entry::LastSlot) | Entry::InUse | kind;
    }

    uint32_t bucketCount_;
    std::unique_ptr<std::unique_ptr<Entry[]>[]> buckets_;
};

// The document's saved-position maps, numbered from 0.
template <class Traits>
class SavedPositionStore
{
public:
    using Map = SavedPositionMap<Traits>;

    uint32_t MapCount() const { return static_cast<uint32_t>(maps_.size()); }

    // Map number n, creating maps up to n when create is set; null when it does not exist.
    Map* GetMap(uint32_t number, bool create)
    {
        if (number < maps_.size())
            return maps_[number].get();
        if (!create)
            return nullptr;
        std::vector<std::unique_ptr<Map>> maps;
        maps.reserve(static_cast<size_t>(number) + 1);
        for (auto& map : maps_)
            maps.push_back(std::move(map));
        // Moving back cannot fail: the old vector keeps its capacity.
        try {
            while (maps.size() <= number)
                maps.push_back(std::unique_ptr<Map>(new Map()));
        } catch (...) {
            for (size_t i = 0; i < maps_.size(); ++i)
                maps_[i] = std::move(maps[i]);
            throw;
        }
        maps_.swap(maps);
        return maps_[number].get();
    }

    void Clear() noexcept { maps_.clear(); }

    template <class Predicate>
    void RemoveIf(Predicate drop)
    {
        for (auto& map : maps_)
            map->RemoveIf(drop);
    }

    SavedPositionStore Clone() const
    {
        SavedPositionStore copy;
        copy.maps_.reserve(maps_.size());
        for (const auto& map : maps_)
            copy.maps_.push_back(map->Clone());
        return copy;
    }

    void Swap(SavedPositionStore& other) noexcept { maps_.swap(other.maps_); }

private:
    std::vector<std::unique_ptr<Map>> maps_;
};
