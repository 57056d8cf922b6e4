// TCP/IP window sizes of thin-client installs.
// This step is not migrated yet: it changes nothing.
#include "steps.h"

void TuneNetworkWindows(void) {}
