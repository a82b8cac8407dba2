// The container as Tessel's own objects see it: the table of IModContainer goes on with operations
// that no other deliverable calls.
#pragma once

#include "IModContainer.h"
#include "IModule.h"

class IModContainerInternal : public IModContainer {
public:
    // slot 12: appends a library record to the release queue and wakes the pump thread; the
    // reference the module held on the record passes to the queue.
    virtual void QueueRelease(ILoadedModuleDll* record) = 0;
    // slot 13: wakes the pump thread so that it pumps the bus factory now. The bus factory calls it
    // under its own lock, so it must take no lock and call nothing that posts.
    virtual void WakePump() = 0;

protected:
    ~IModContainerInternal() = default;
};
