/*
 * Runs the inherited install flow without its same-version tolerance and reports only its result 0
 * as success, with any exception becoming false.
 */
#include "Installer.h"

#include <new>

bool Installer::Install(IInstallContext* context) noexcept {
    try {
        return InstallFlow(context, false) == 0;
    } catch (...) {
        return false;
    }
}

int32_t Installer::InstallEx(IInstallContext*) noexcept {
    return -9;
}

IPkgObject* CreateInstaller() noexcept {
    return new (std::nothrow) Installer();
}
