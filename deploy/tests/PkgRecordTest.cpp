#include "DeployFixture.h"
