// Program Manager groups (Windows NT before 4).
// This step is not migrated yet: it changes nothing.
#include "steps.h"

void MigrateProgmanGroups(const char* pszInstallDir, const char* pszItemTitle) {
  (void)pszInstallDir;
  (void)pszItemTitle;
}
