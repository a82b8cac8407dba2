// Counting and destroying shared objects (RefObject) the way every holder in the system does.
#pragma once

#include "RefObject.h"

#include <cstdint>

// Takes a reference (interlocked increment). Null is ignored.
void TakeRef(RefObject* object) noexcept;

// Drops a reference (interlocked decrement). The call that reaches 0 destroys the object through
// slot 0 and returns true. Null is ignored.
bool DropRef(RefObject* object) noexcept;

// Throws the integer -1 when the object still has references: destroying it now would leave its
// holders with dangling pointers. A programming error, never a run-time condition.
void CheckNoReferencesLeft(const RefObject& object);

// The check as seen from slot 0, which no exception may leave: false (and a line on the debugger
// output) when the object still has references.
bool MayDestroy(const RefObject& object) noexcept;

// The implementation of slot 0 for every counted object of the system. The check runs before any
// part of the object is torn down, so a refused destruction leaves it whole for its other holders.
// The virtual destructor takes slots after the interface's last one, where no other deliverable
// looks, and makes slot 0 run the most derived destructor.
template <class Interface>
class RefCounted : public Interface {
public:
    void Destroy(uint32_t flags) noexcept final {
        if (!MayDestroy(*this)) {
            return;
        }
        if (flags & DestroyFreesMemory) {
            delete this;
            return;
        }
        this->~RefCounted();
    }

protected:
    RefCounted() = default;
    virtual ~RefCounted() = default;
};
