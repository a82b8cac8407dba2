// The downloader: the package object that fetches a package's payload file from a web server.
#pragma once

#include "IPkgObject.h"

// Made by IPkgFactory::CreateObject("Downloader"). SetListener answers 0 (-2 when a listener is
// held and another comes); Cancel clears the running flag, so a Download in another thread stops
// at its next check, and answers 0.
class IPkgDownloader : public IPkgObject {
public:
    // slots 0 to 4: IPkgObject
    // Fetches the payload named by the package's pfile/binfile URL into the configured local path,
    // only the entries whose installed files differ. Progress and the outcome go to the listener
    // (source "Downloader"). True on success.
    virtual bool Download() = 0;  // 5

protected:
    ~IPkgDownloader() = default;
};
