// The install routine and the driver step of a silent run. They arrive with the install routine;
// until then a silent run installs nothing and its exit code stays as start-up left it.
#include "CSetupApp.h"

void CSetupApp::RunSilentInstall() {}

void CSetupApp::RunSilentDriverStep() {}
