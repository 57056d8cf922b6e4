// The install marker, and the C runtime copy of Windows NT 3.x.
#include "steps.h"
#include "system/registry_text.h"

#define MARKER_KEY "Software\\Velmor\\VelmorCAB"

BOOL WriteInstallMarker(void) {
  HKEY hKey = NULL;
  BOOL bRet = FALSE;
  // The machine's key, or the user's where the machine's cannot be written.
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, MARKER_KEY, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, NULL, &hKey,
                      NULL) != ERROR_SUCCESS &&
      RegCreateKeyExA(HKEY_CURRENT_USER, MARKER_KEY, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, NULL, &hKey,
                      NULL) != ERROR_SUCCESS) {
    return FALSE;
  }
  // The one byte "1", without a NUL: what the client's installer reads.
  bRet = RegSetValueExA(hKey, NULL, 0, REG_SZ, (const BYTE*)"1", 1) == ERROR_SUCCESS;
  RegCloseKey(hKey);
  return bRet;
}

void CopyLegacyRuntime(void) {
  char szTarget[MIGRATE_CCH_PATH];
  // Both relative: the current directory's runtime beside itself.
  CopyFileA("msvcrt.dll", "msvcrt20.dll", TRUE);
  // A system folder that leaves no room for the name is skipped, never cut.
  if (!GetSystemDirectoryText(szTarget, sizeof(szTarget))) return;
  if (strlen(szTarget) + 12 > MAX_PATH) return;
  if (!AppendBounded(szTarget, sizeof(szTarget), "\\") || !AppendBounded(szTarget, sizeof(szTarget), "msvcrt.dll")) {
    return;
  }
  CopyFileA("msvcrt.dll", szTarget, TRUE);
}
