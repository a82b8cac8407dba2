// The pre-checker: the package object that tests the machine against a package's requirements.
#pragma once

#include "IPkgObject.h"

// Made by IPkgFactory::CreateObject("PreChecker"). SetListener answers -1 (-2 when a listener is
// held and another comes) and Cancel -1: it reports nothing and has nothing to stop.
class IPkgPreChecker : public IPkgObject {
public:
    // slots 0 to 4: IPkgObject
    // True when every requirement of the package's `InstEnv` element is met (or it has none).
    virtual bool Check() = 0;  // 5

protected:
    ~IPkgPreChecker() = default;
};
