// The objects a package factory creates by type name (payload file, installers, uninstaller,
// downloader, pre-checker) all begin with these operations.
#pragma once

#include "RefObject.h"

#include <cstdint>

class IMsgBus;
class IPkgInfo;
class IPkgManager;

// Progress and failures go to the listener as three texts: source, code, text.
class IPkgObject : public RefObject {
public:
    // slot 0: Destroy
    // Keeps manager and package for later calls and reads the settings from the configuration
    // text (null when there is none).
    virtual bool Init(IPkgManager* manager, IPkgInfo* package, const wchar_t* config) = 0;  // 1
    virtual void Uninit() = 0;                                    // 2: drops what Init kept
    // Keeps one listener, counted; null releases it. Success values differ by class.
    virtual int32_t SetListener(IMsgBus* listener) = 0;           // 3
    virtual int32_t Cancel() = 0;                                 // 4: running work stops at its next check

protected:
    ~IPkgObject() = default;
};
