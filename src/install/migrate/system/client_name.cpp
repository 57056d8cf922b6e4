// The client name carried over from the HXCNAME.INI of earlier releases
// into the registry, when the registry has none.
#include "steps.h"
#include "system/registry_text.h"

#define CLIENT_NAME_KEY "Software\\Velmor\\ZAD Client"
#define CLIENT_NAME_VALUE "ClientName"
#define CLIENT_NAME_MAX 20    // bytes of the name kept
#define CLIENT_CCH_TEXT 256   // the registry read, the profile read and the profile path

// TRUE when the registry holds a client name, whatever its content.
static BOOL HasRegistryClientName(void) {
  char szName[CLIENT_CCH_TEXT];
  HKEY hKey = NULL;
  BOOL bRet = FALSE;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, CLIENT_NAME_KEY, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return FALSE;
  bRet = ReadRegistryText(hKey, CLIENT_NAME_VALUE, szName, sizeof(szName), NULL);
  RegCloseKey(hKey);
  return bRet;
}

// Cuts a name at the last character boundary within cbMax bytes, so that a
// double-byte character is never split.
static void CutAtCharacter(char* pszName, size_t cbMax) {
  size_t i = 0;
  while (pszName[i] != '\0') {
    size_t cbChar = (IsDBCSLeadByte((BYTE)pszName[i]) && pszName[i + 1] != '\0') ? 2 : 1;
    if (i + cbChar > cbMax) break;
    i += cbChar;
  }
  pszName[i] = '\0';
}

void MigrateClientName(void) {
  char szPath[CLIENT_CCH_TEXT];
  char szSystemDir[CLIENT_CCH_TEXT];
  char szName[CLIENT_CCH_TEXT];
  HKEY hKey = NULL;

  if (HasRegistryClientName()) return;

  // The root of the system folder's drive; A:\ when the folder cannot be had.
  CopyBounded(szPath, sizeof(szPath), "A:\\");
  if (GetSystemDirectoryText(szSystemDir, sizeof(szSystemDir)) && strlen(szSystemDir) >= 3) {
    memcpy(szPath, szSystemDir, 3);
    szPath[3] = '\0';
  }
  AppendBounded(szPath, sizeof(szPath), "HXCNAME.INI");

  if (GetPrivateProfileStringA("RAVarozu", CLIENT_NAME_VALUE, "", szName, sizeof(szName), szPath) == 0) return;
  CutAtCharacter(szName, CLIENT_NAME_MAX);

  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, CLIENT_NAME_KEY, 0, (LPSTR) "", REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                      NULL, &hKey, NULL) != ERROR_SUCCESS) {
    return;
  }
  RegSetValueExA(hKey, CLIENT_NAME_VALUE, 0, REG_SZ, (const BYTE*)szName, (DWORD)strlen(szName) + 1);
  RegCloseKey(hKey);
}
