// The install marker and the C runtime copy of Windows NT 3.x.
// This step is not migrated yet: it changes nothing.
#include "steps.h"

BOOL WriteInstallMarker(void) { return TRUE; }

void CopyLegacyRuntime(void) {}
