// The registry-text and folder rules of the settings steps.
#include "system/registry_text.h"

BOOL ReadRegistryText(HKEY hKey, const char* pszName, char* pszText, DWORD cbText) {
  DWORD cbData = cbText;
  BOOL bRet = FALSE;

  if (pszText == NULL || cbText == 0) goto Exit;
  memset(pszText, 0, cbText);
  if (RegQueryValueExA(hKey, pszName, NULL, NULL, (BYTE*)pszText, &cbData) != ERROR_SUCCESS) goto Exit;
  // A zero-length value holds no text; the platform may also leave the
  // buffer as it was for one.
  if (cbData == 0 || cbData > cbText) goto Exit;
  // Data that fill the whole buffer without a NUL would be a text without
  // its end.
  if (cbData == cbText && memchr(pszText, '\0', cbText) == NULL) goto Exit;
  bRet = TRUE;

Exit:
  if (!bRet && pszText != NULL && cbText > 0) memset(pszText, 0, cbText);
  return bRet;
}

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
