// The desktop shortcut's own file class: ".lnk2" and "lnkfile2" as copies
// of the shell's ".lnk" and "lnkfile" (less "IsShortcut"), the shortcut
// moved to its ".lnk2" name, and that name recorded in "DeskTopLink".
#include "shell.h"

#include "messages.h"

// The buffers start at the sizes most names and values need and grow to
// what the platform says a value needs. Registry names are at most 16383
// characters; a platform that keeps asking for more after that many tries
// for one index has stopped making sense, and the copy stops.
#define CLASS_CCH_NAME_START 256
#define CLASS_CCH_NAME_MAX 16384
#define CLASS_CB_DATA_START 512
#define CLASS_MAX_TRIES 16

BOOL MakeDesktopLinkNames(const char* pszBasePath, char* pszLink, size_t cchLink, char* pszLink2, size_t cchLink2) {
  if (FormatBounded(pszLink, cchLink, "%s.lnk", pszBasePath) &&
      FormatBounded(pszLink2, cchLink2, "%s.lnk2", pszBasePath)) {
    return TRUE;
  }
  if (cchLink > 0) pszLink[0] = '\0';
  if (cchLink2 > 0) pszLink2[0] = '\0';
  return FALSE;
}

// Makes a buffer at least cbNeeded bytes long; FALSE, the buffer as it
// was, when there is no memory.
static BOOL GrowBuffer(void** ppBuffer, DWORD* pcbBuffer, DWORD cbNeeded) {
  void* pNew;
  if (cbNeeded <= *pcbBuffer) return TRUE;
  pNew = realloc(*ppBuffer, cbNeeded);
  if (pNew == NULL) return FALSE;
  *ppBuffer = pNew;
  *pcbBuffer = cbNeeded;
  return TRUE;
}

void CopyKeyValues(HKEY hSource, HKEY hDestination) {
  char* pszName = NULL;
  BYTE* pData = NULL;
  DWORD cchNameBuffer = CLASS_CCH_NAME_START;
  DWORD cbDataBuffer = CLASS_CB_DATA_START;
  DWORD dwIndex = 0;
  DWORD cchName, cbData, dwType;
  int nTries = 0;
  LONG lResult;

  pszName = (char*)malloc(cchNameBuffer);
  pData = (BYTE*)malloc(cbDataBuffer);
  if (pszName == NULL || pData == NULL) goto Exit;
  for (;;) {
    // The sizes go in afresh for every call: the platform writes back what
    // it read or what it needs.
    cchName = cchNameBuffer;
    cbData = cbDataBuffer;
    dwType = REG_NONE;
    memset(pData, 0, cbDataBuffer);
    lResult = RegEnumValueA(hSource, dwIndex, pszName, &cchName, NULL, &dwType, pData, &cbData);
    if (lResult == ERROR_MORE_DATA) {
      // The same index is read again with more room: the data's size the
      // platform tells; a name that did not fit gets twice the room.
      if (++nTries > CLASS_MAX_TRIES) goto Exit;
      if (cbData > cbDataBuffer) {
        if (!GrowBuffer((void**)&pData, &cbDataBuffer, cbData)) goto Exit;
      } else {
        if (cchNameBuffer >= CLASS_CCH_NAME_MAX) goto Exit;
        if (!GrowBuffer((void**)&pszName, &cchNameBuffer, cchNameBuffer * 2)) goto Exit;
      }
      continue;
    }
    // The end of the list, or an error that more room does not mend: the
    // copy ends either way.
    if (lResult != ERROR_SUCCESS) goto Exit;
    pszName[cchNameBuffer - 1] = '\0';
    // A value that cannot be written is left out; the others are still
    // copied.
    RegSetValueExA(hDestination, pszName, 0, dwType, pData, cbData);
    dwIndex++;
    nTries = 0;
  }

Exit:
  free(pData);
  free(pszName);
}

void CopyKeyTree(HKEY hSource, HKEY hDestination) {
  char* pszName = NULL;
  DWORD cchNameBuffer = CLASS_CCH_NAME_START;
  DWORD dwIndex = 0;
  DWORD cchName, dwDisposition;
  HKEY hSourceKey = NULL;
  HKEY hDestinationKey = NULL;
  int nTries = 0;
  LONG lResult;

  pszName = (char*)malloc(cchNameBuffer);
  if (pszName == NULL) goto Exit;
  for (;;) {
    cchName = cchNameBuffer;
    lResult = RegEnumKeyExA(hSource, dwIndex, pszName, &cchName, NULL, NULL, NULL, NULL);
    if (lResult == ERROR_MORE_DATA) {
      if (++nTries > CLASS_MAX_TRIES || cchNameBuffer >= CLASS_CCH_NAME_MAX) goto Exit;
      if (!GrowBuffer((void**)&pszName, &cchNameBuffer, cchNameBuffer * 2)) goto Exit;
      continue;
    }
    if (lResult != ERROR_SUCCESS) goto Exit;
    pszName[cchNameBuffer - 1] = '\0';
    dwIndex++;
    nTries = 0;

    if (RegOpenKeyExA(hSource, pszName, 0, KEY_ALL_ACCESS, &hSourceKey) != ERROR_SUCCESS) {
      hSourceKey = NULL;
      continue;
    }
    if (RegCreateKeyExA(hDestination, pszName, 0, (LPSTR) "", REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL,
                        &hDestinationKey, &dwDisposition) == ERROR_SUCCESS) {
      CopyKeyTree(hSourceKey, hDestinationKey);
      CopyKeyValues(hSourceKey, hDestinationKey);
      RegCloseKey(hDestinationKey);
    }
    hDestinationKey = NULL;
    RegCloseKey(hSourceKey);
    hSourceKey = NULL;
  }

Exit:
  free(pszName);
}

// Creates or opens pszCopy under HKEY_CLASSES_ROOT and fills it from the
// open key hSource: subkeys, then values. TRUE when the copy is there
// (made now, or one that can be opened); *phCopy stays open for the
// caller's last touches when it was made now, else it is null.
static BOOL CopyClassKey(HKEY hSource, const char* pszCopy, HKEY* phCopy) {
  HKEY hKey = NULL;
  DWORD dwDisposition;

  *phCopy = NULL;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, pszCopy, 0, (LPSTR) "", REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL,
                      phCopy, &dwDisposition) == ERROR_SUCCESS) {
    CopyKeyTree(hSource, *phCopy);
    CopyKeyValues(hSource, *phCopy);
    return TRUE;
  }
  *phCopy = NULL;
  // A copy that cannot be made now may be there from an earlier run.
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, pszCopy, 0, KEY_ALL_ACCESS, &hKey) != ERROR_SUCCESS) return FALSE;
  RegCloseKey(hKey);
  return TRUE;
}

// Records the moved shortcut's path, less its drive, in "DeskTopLink" of
// the key that string ID 12 names.
static void RecordDesktopLink(const char* pszLink2) {
  char szKey[MAX_PATH];
  HKEY hKey = NULL;
  int cchKey;

  // A path without a drive letter (a network path) is not recorded.
  if (pszLink2[0] == '\0' || pszLink2[1] != ':') goto Exit;
  szKey[0] = '\0';
  cchKey = LoadStringA(g_hResourceModule, IDS_DESKTOP_LINK_KEY, szKey, sizeof(szKey));
  // A key name that filled the buffer may be cut, and would be another key.
  if (cchKey <= 0 || cchKey >= (int)sizeof(szKey) - 1) goto Exit;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, szKey, 0, KEY_ALL_ACCESS, &hKey) != ERROR_SUCCESS) {
    hKey = NULL;
    goto Exit;
  }
  RegSetValueExA(hKey, "DeskTopLink", 0, REG_SZ, (const BYTE*)(pszLink2 + 2), (DWORD)strlen(pszLink2 + 2) + 1);

Exit:
  if (hKey != NULL) RegCloseKey(hKey);
}

void ConvertDesktopShortcut(const char* pszBasePath) {
  static const char szClass2[] = "lnkfile2";
  char szLink[MIGRATE_CCH_PATH];
  char szLink2[MIGRATE_CCH_PATH];
  HKEY hShell = NULL;
  HKEY hCopy = NULL;
  BOOL bPresent;
  DWORD dwAttributes;

  if (pszBasePath == NULL || !MakeDesktopLinkNames(pszBasePath, szLink, sizeof(szLink), szLink2, sizeof(szLink2)))
    goto Exit;

  // ".lnk2": the shell's ".lnk" with the default value naming "lnkfile2".
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, ".lnk", 0, KEY_ALL_ACCESS, &hShell) != ERROR_SUCCESS) {
    hShell = NULL;
    goto Exit;
  }
  bPresent = CopyClassKey(hShell, ".lnk2", &hCopy);
  if (hCopy != NULL) {
    RegSetValueExA(hCopy, NULL, 0, REG_SZ, (const BYTE*)szClass2, sizeof(szClass2));
    RegCloseKey(hCopy);
    hCopy = NULL;
  }
  RegCloseKey(hShell);
  hShell = NULL;
  if (!bPresent) goto Exit;

  // "lnkfile2": the shell's "lnkfile" without the marker that makes the
  // shell treat the file as a shortcut.
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "lnkfile", 0, KEY_ALL_ACCESS, &hShell) != ERROR_SUCCESS) {
    hShell = NULL;
    goto Exit;
  }
  bPresent = CopyClassKey(hShell, szClass2, &hCopy);
  if (hCopy != NULL) {
    RegDeleteValueA(hCopy, "IsShortcut");
    RegCloseKey(hCopy);
    hCopy = NULL;
  }
  RegCloseKey(hShell);
  hShell = NULL;
  if (!bPresent) goto Exit;

  // The earlier ".lnk2" gives way only to a new shortcut: without one it
  // stays the desktop's shortcut.
  dwAttributes = GetFileAttributesA(szLink);
  if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    DeleteFileA(szLink2);
    MoveFileA(szLink, szLink2);
  }
  RecordDesktopLink(szLink2);

Exit:
  if (hCopy != NULL) RegCloseKey(hCopy);
  if (hShell != NULL) RegCloseKey(hShell);
}
