// Objects that cross a deliverable boundary: slot 0 deletes, counted objects carry a plain count.
#pragma once

#include <cstdint>

// Texts cross as UTF-16 and booleans as one byte on both targets.
static_assert(sizeof(wchar_t) == 2, "texts that cross a boundary are UTF-16");
static_assert(sizeof(bool) == 1, "booleans that cross a boundary are one byte");
static_assert(sizeof(long) == 4, "the reference count is the platform's 32-bit interlocked word");

// Argument of slot 0: bit 0 set frees the memory after destruction. Holders always pass it.
constexpr uint32_t DestroyFreesMemory = 1;

// Anything deleted through slot 0: the operation runs the code of the deliverable that made the
// object, so memory is always freed by the allocator that allocated it. No virtual destructor here:
// g++ would give it two slots.
class Deletable {
public:
    virtual void Destroy(uint32_t flags) = 0;

protected:
    Deletable() = default;
    Deletable(const Deletable&) = delete;
    Deletable& operator=(const Deletable&) = delete;
    ~Deletable() = default;
};

// A shared object: its table, then the 32-bit count, which starts at 1 (the creator's reference).
// Holders change the count only with the interlocked increment and decrement; the holder whose
// decrement reaches 0 calls slot 0 with DestroyFreesMemory. No table has counting operations.
class RefObject : public Deletable {
public:
    volatile long refCount = 1;

protected:
    RefObject() = default;
    ~RefObject() = default;
};
