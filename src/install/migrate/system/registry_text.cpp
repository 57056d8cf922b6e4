// The registry-text and folder rules of the settings steps.
#include "system/registry_text.h"

BOOL GetSystemDirectoryText(char* pszDir, UINT cbDir) {
  char szDir[MIGRATE_CCH_PATH];
  UINT cch;

  if (pszDir == NULL || cbDir == 0 || cbDir > sizeof(szDir)) return FALSE;
  memset(szDir, 0, sizeof(szDir));
  cch = GetSystemDirectoryA(szDir, cbDir);
  if (cch == 0 || cch >= cbDir) return FALSE;
  szDir[cch] = '\0';
  return CopyBounded(pszDir, cbDir, szDir);
}
