// The creation functions other programs find in Tessel.dll (exported through Tessel.def).
#include "IMarkup.h"
#include "IModContainer.h"
#include "IMsgBus.h"
#include "Markup.h"
#include "ModContainer.h"
#include "MsgBusFactory.h"

// A new document object over an empty document; null when memory runs out. Its one holder deletes it
// through slot 0.
extern "C" IMarkup* CreateMarkup() noexcept {
    return NewMarkup();
}

// A container with count 1 and an empty registry. The caller loads its configuration
// (LoadConfigFile) and gives its reference up with Shutdown.
extern "C" IModContainer* CreateModContainer() noexcept {
    return ModContainer::Create();
}

// A free-standing bus factory for a host without a container: the host sets a notifier before it
// posts and calls Pump; it calls Stop before it drops its reference, since named buses and the
// factory hold each other until then.
extern "C" IMsgBusFactory* CreateMsgBusFactory() noexcept {
    return MsgBusFactory::Create();
}
