// The uninstall entry's update, until its step is here: it changes nothing.
#include "steps.h"

void UpdateUninstallEntries(void) {}
