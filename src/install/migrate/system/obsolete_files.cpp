// Obsolete files of earlier releases.
// This step is not migrated yet: it changes nothing.
#include "steps.h"

void DeleteObsoleteFiles(const char* pszInstallDir) { (void)pszInstallDir; }
