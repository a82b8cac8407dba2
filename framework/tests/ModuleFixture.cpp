// A module library built the way Deploy is: ModuleBase compiled in, Tessel not linked.
#include "ModuleBase.h"

#include <new>

extern "C" __declspec(dllexport) IModule* CreateFixtureModule() {
    return new (std::nothrow) ModuleBase<>();
}
