// Start-menu and desktop shortcuts.
// This step is not migrated yet: it changes nothing.
#include "steps.h"

void MigrateShellShortcuts(const char* pszInstallDir, const char* pszItemTitle) {
  (void)pszInstallDir;
  (void)pszItemTitle;
}
