// Helpers that the install routine's steps share (CSetupAppInstall.cpp and the files beside it).
#ifndef INSTALLER_APP_CSETUPAPPSTEPS_H
#define INSTALLER_APP_CSETUPAPPSTEPS_H

#include "IMarkup.h"

#include <string>

namespace install_steps {

// The text of a string that the callee made, released here; empty for none.
std::string TakeAnsi(IMarkupString* result);

bool EqualAnsiNoCase(const std::string& a, const std::string& b);

void DebugLine(const std::string& text);

// The temporary folder without its trailing separator; empty when the system cannot tell.
std::string TempPath();

// The next step of the progress schedule: fast at first, then slower; -1 when it is at its end.
void AdvanceStep(int* step, int* ticks);

// A tree that holds the installer's own folder or the temporary folder is never cleared.
bool HoldsRunningSetup(const std::string& tree, const std::string& setupFolder);

}  // namespace install_steps

#endif
