// Client profiles.
// This step is not migrated yet: it changes nothing.
#include "steps.h"

void MigrateProfiles(const char* pszInstallDir) { (void)pszInstallDir; }

BOOL IsRestartNeeded(void) { return FALSE; }
