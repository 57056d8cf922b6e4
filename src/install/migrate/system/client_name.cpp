// The client name carried over into the registry.
// This step is not migrated yet: it changes nothing.
#include "steps.h"

void MigrateClientName(void) {}
