#include "RefCounted.h"

#include <windows.h>

void TakeRef(RefObject* object) noexcept {
    if (object) {
        InterlockedIncrement(&object->refCount);
    }
}

bool DropRef(RefObject* object) noexcept {
    if (!object || InterlockedDecrement(&object->refCount) != 0) {
        return false;
    }
    object->Destroy(DestroyFreesMemory);
    return true;
}

void CheckNoReferencesLeft(const RefObject& object) {
    if (object.refCount > 0) {
        throw -1;
    }
}

bool MayDestroy(const RefObject& object) noexcept {
    try {
        CheckNoReferencesLeft(object);
        return true;
    } catch (int) {
        OutputDebugStringW(L"RefObject: destroyed while still referenced; destruction refused\n");
        return false;
    }
}
