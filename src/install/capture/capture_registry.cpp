// Registry keys and values of the machine written into registry.reg in
// REGEDIT4 notation, and key security descriptors as [KeySecurity] lines.
#include <stdlib.h>
#include <string.h>

#include "capture.h"

#define CAPTURE_CCH_KEY_NAME 256      // a key name: at most 255 characters
#define CAPTURE_CCH_VALUE_START 256   // value names grow from this to ...
#define CAPTURE_CCH_VALUE_MAX 16384   // ... the longest a value name can be
#define CAPTURE_CB_DATA_START 1024
#define CAPTURE_MAX_TRIES 16          // a platform that keeps asking for more has stopped making sense
#define CAPTURE_MAX_KEY_DEPTH 32

static BOOL SameName(const char* pszFirst, size_t cchFirst, const char* pszSecond) {
  return strlen(pszSecond) == cchFirst && _strnicmp(pszFirst, pszSecond, cchFirst) == 0;
}

// The Classes keys that have a 32-bit view of their own on a Wow64 machine:
// CLSID, Interface, DirectShow, Media Type and MediaFoundation, and before
// Windows 7 also AppID and TypeLib, which it shares. Every other one (file
// types, ProgIDs, MIME types) is shared.
static BOOL IsRedirectedClassesKey(const CAPTURE* pCap, const char* pszName, size_t cch) {
  BOOL bWindows7 = pCap->dwMajor > 6 || (pCap->dwMajor == 6 && pCap->dwMinor >= 1);
  if (SameName(pszName, cch, "CLSID") || SameName(pszName, cch, "Interface") || SameName(pszName, cch, "DirectShow") ||
      SameName(pszName, cch, "Media Type") || SameName(pszName, cch, "MediaFoundation")) {
    return TRUE;
  }
  return !bWindows7 && (SameName(pszName, cch, "TypeLib") || SameName(pszName, cch, "AppID"));
}

BOOL ImageKeyName(const CAPTURE* pCap, HKEY hRoot, const char* pszKey, char* pszName, size_t cbName) {
  char szPath[CAPTURE_CCH_KEY];
  const char* pszRoot;
  if (hRoot == HKEY_LOCAL_MACHINE) {
    pszRoot = "HKEY_LOCAL_MACHINE";
  } else if (hRoot == HKEY_CURRENT_USER) {
    pszRoot = "HKEY_CURRENT_USER";
  } else if (hRoot == HKEY_CLASSES_ROOT) {
    pszRoot = "HKEY_LOCAL_MACHINE\\Software\\Classes";
  } else {
    return FALSE;
  }
  if (!CaptureJoin(szPath, sizeof(szPath), pszRoot, pszKey)) return FALSE;
  if (!pCap->bWow64 || _strnicmp(szPath, "HKEY_LOCAL_MACHINE\\Software\\", 28) != 0) {
    return CopyBounded(pszName, cbName, szPath);
  }
  // The 32-bit view of HKLM\Software\X is HKLM\Software\Wow6432Node\X; of
  // the Classes keys only those with a view of their own.
  const char* pszRest = szPath + 28;
  const char* pszEnd = NextBackslash(pszRest);
  size_t cchFirst = pszEnd != NULL ? (size_t)(pszEnd - pszRest) : strlen(pszRest);
  if (SameName(pszRest, cchFirst, "Wow6432Node")) return CopyBounded(pszName, cbName, szPath);
  if (SameName(pszRest, cchFirst, "Classes")) {
    if (pszEnd == NULL) return CopyBounded(pszName, cbName, szPath);
    const char* pszClass = pszEnd + 1;
    const char* pszClassEnd = NextBackslash(pszClass);
    size_t cchClass = pszClassEnd != NULL ? (size_t)(pszClassEnd - pszClass) : strlen(pszClass);
    if (!IsRedirectedClassesKey(pCap, pszClass, cchClass)) return CopyBounded(pszName, cbName, szPath);
    return FormatBounded(pszName, cbName, "HKEY_LOCAL_MACHINE\\Software\\Classes\\Wow6432Node\\%s", pszClass);
  }
  return FormatBounded(pszName, cbName, "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\%s", pszRest);
}

BOOL OpenMachineKey(CAPTURE* pCap, HKEY hRoot, const char* pszKey, HKEY* phKey) {
  *phKey = NULL;
  LONG lResult = RegOpenKeyExA(hRoot, pszKey, 0, KEY_READ, phKey);
  if (lResult == ERROR_SUCCESS) return TRUE;
  *phKey = NULL;
  if (lResult != ERROR_FILE_NOT_FOUND && lResult != ERROR_PATH_NOT_FOUND) {
    NoteUnread(pCap, "registry key", pszKey, (DWORD)lResult);
  }
  return FALSE;
}

// "[KEY]" once for a run of values of the same key.
static void WriteKeyLine(CAPTURE* pCap, const char* pszImageKey) {
  static char szLast[CAPTURE_CCH_KEY];
  if (_stricmp(szLast, pszImageKey) == 0) return;
  CopyBounded(szLast, sizeof(szLast), pszImageKey);
  fprintf(pCap->pRegistry, "\r\n[%s]\r\n", pszImageKey);
}

// A text in quotes, backslash and quote escaped.
static void WriteQuoted(FILE* pFile, const char* pText, size_t cch) {
  fputc('"', pFile);
  for (size_t i = 0; i < cch; i++) {
    if (pText[i] == '\\' || pText[i] == '"') fputc('\\', pFile);
    fputc(pText[i], pFile);
  }
  fputc('"', pFile);
}

// TRUE when REG_SZ data can be written as "text": one NUL, at the end, and
// no line break (a line of the file would end there).
static BOOL IsPlainText(const BYTE* pData, DWORD cbData) {
  if (cbData == 0 || pData[cbData - 1] != 0) return FALSE;
  for (DWORD i = 0; i + 1 < cbData; i++) {
    if (pData[i] == 0 || pData[i] == '\r' || pData[i] == '\n') return FALSE;
  }
  return TRUE;
}

static void WriteValueLine(CAPTURE* pCap, const char* pszName, DWORD dwType, const BYTE* pData, DWORD cbData) {
  FILE* pFile = pCap->pRegistry;
  if (pszName == NULL || pszName[0] == '\0') {
    fputc('@', pFile);
  } else {
    WriteQuoted(pFile, pszName, strlen(pszName));
  }
  fputc('=', pFile);
  if (dwType == REG_SZ && IsPlainText(pData, cbData)) {
    WriteQuoted(pFile, (const char*)pData, cbData - 1);
  } else if (dwType == REG_DWORD && cbData == 4) {
    DWORD dw = (DWORD)pData[0] | ((DWORD)pData[1] << 8) | ((DWORD)pData[2] << 16) | ((DWORD)pData[3] << 24);
    fprintf(pFile, "dword:%08lx", (unsigned long)dw);
  } else {
    // Any other data as its bytes: REG_SZ without its NUL (the install
    // marker's one byte "1") stays what it is.
    if (dwType == REG_BINARY) {
      fputs("hex:", pFile);
    } else {
      fprintf(pFile, "hex(%lx):", (unsigned long)dwType);
    }
    for (DWORD i = 0; i < cbData; i++) fprintf(pFile, i == 0 ? "%02x" : ",%02x", pData[i]);
  }
  fputs("\r\n", pFile);
}

// For a key that is not there, the nearest key above it that is: a run
// that makes the key then shows only the keys it made as new.
static void CaptureNearestKey(CAPTURE* pCap, HKEY hRoot, const char* pszKey) {
  char szParent[CAPTURE_CCH_KEY];
  char szImageKey[CAPTURE_CCH_KEY];
  HKEY hKey = NULL;
  if (!CopyBounded(szParent, sizeof(szParent), pszKey)) return;
  for (;;) {
    char* pszLast = NULL;
    for (const char* p = NextBackslash(szParent); p != NULL; p = NextBackslash(p + 1)) pszLast = (char*)p;
    if (pszLast == NULL) return;
    *pszLast = '\0';
    if (RegOpenKeyExA(hRoot, szParent, 0, KEY_READ, &hKey) == ERROR_SUCCESS) {
      RegCloseKey(hKey);
      if (ImageKeyName(pCap, hRoot, szParent, szImageKey, sizeof(szImageKey))) WriteKeyLine(pCap, szImageKey);
      return;
    }
  }
}

void CaptureValue(CAPTURE* pCap, HKEY hRoot, const char* pszKey, const char* pszValue) {
  char szImageKey[CAPTURE_CCH_KEY];
  HKEY hKey = NULL;
  BYTE* pData = NULL;
  DWORD cbData = 0;
  DWORD dwType = REG_NONE;
  LONG lResult;

  if (!ImageKeyName(pCap, hRoot, pszKey, szImageKey, sizeof(szImageKey))) {
    NoteUnread(pCap, "(name too long for the image) registry key", pszKey, ERROR_BUFFER_OVERFLOW);
    goto Exit;
  }
  if (!OpenMachineKey(pCap, hRoot, pszKey, &hKey)) {
    CaptureNearestKey(pCap, hRoot, pszKey);
    goto Exit;
  }
  // The key itself: the tool tests some keys for being there.
  WriteKeyLine(pCap, szImageKey);
  for (int nTry = 0; nTry < CAPTURE_MAX_TRIES; nTry++) {
    DWORD cbAsked = cbData;
    lResult = RegQueryValueExA(hKey, pszValue, NULL, &dwType, pData, &cbData);
    if (lResult == ERROR_SUCCESS && (pData != NULL || cbData == 0)) {
      WriteValueLine(pCap, pszValue, dwType, pData, cbData);
      goto Exit;
    }
    if (lResult != ERROR_SUCCESS && lResult != ERROR_MORE_DATA) {
      if (lResult != ERROR_FILE_NOT_FOUND) NoteUnread(pCap, "registry value", pszValue, (DWORD)lResult);
      goto Exit;
    }
    // The size it needs, and a byte more for a platform that counts short.
    if (cbData <= cbAsked) cbData = cbAsked * 2 + 16;
    BYTE* pNew = (BYTE*)realloc(pData, cbData + 1);
    if (pNew == NULL) {
      NoteUnread(pCap, "(no memory for) registry value", pszValue, ERROR_NOT_ENOUGH_MEMORY);
      goto Exit;
    }
    pData = pNew;
  }
  NoteUnread(pCap, "registry value", pszValue, ERROR_MORE_DATA);

Exit:
  free(pData);
  if (hKey != NULL) RegCloseKey(hKey);
}

BOOL EnumSubkeyName(HKEY hKey, DWORD dwIndex, char* pszName, DWORD cbName) {
  DWORD cch = cbName;
  if (RegEnumKeyExA(hKey, dwIndex, pszName, &cch, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) return FALSE;
  pszName[cbName - 1] = '\0';
  return TRUE;
}

// Every value of an open key.
static void WriteKeyValues(CAPTURE* pCap, HKEY hKey, const char* pszKey) {
  char* pszName = NULL;
  BYTE* pData = NULL;
  DWORD cchNameBuffer = CAPTURE_CCH_VALUE_START;
  DWORD cbDataBuffer = CAPTURE_CB_DATA_START;
  DWORD dwIndex = 0;
  int nTries = 0;

  pszName = (char*)malloc(cchNameBuffer);
  pData = (BYTE*)malloc(cbDataBuffer);
  if (pszName == NULL || pData == NULL) {
    NoteUnread(pCap, "(no memory for) the values of", pszKey, ERROR_NOT_ENOUGH_MEMORY);
    goto Exit;
  }
  for (;;) {
    DWORD cchName = cchNameBuffer;
    DWORD cbData = cbDataBuffer;
    DWORD dwType = REG_NONE;
    LONG lResult = RegEnumValueA(hKey, dwIndex, pszName, &cchName, NULL, &dwType, pData, &cbData);
    if (lResult == ERROR_MORE_DATA) {
      void* pNew;
      if (++nTries > CAPTURE_MAX_TRIES) {
        NoteUnread(pCap, "a value of", pszKey, ERROR_MORE_DATA);
        goto Exit;
      }
      if (cbData > cbDataBuffer) {
        pNew = realloc(pData, cbData);
        if (pNew == NULL) goto NoMemory;
        pData = (BYTE*)pNew;
        cbDataBuffer = cbData;
      } else {
        if (cchNameBuffer >= CAPTURE_CCH_VALUE_MAX) {
          NoteUnread(pCap, "a value of", pszKey, ERROR_MORE_DATA);
          goto Exit;
        }
        pNew = realloc(pszName, cchNameBuffer * 2);
        if (pNew == NULL) goto NoMemory;
        pszName = (char*)pNew;
        cchNameBuffer *= 2;
      }
      continue;
    }
    if (lResult == ERROR_NO_MORE_ITEMS) goto Exit;
    if (lResult != ERROR_SUCCESS) {
      NoteUnread(pCap, "the values of", pszKey, (DWORD)lResult);
      goto Exit;
    }
    pszName[cchNameBuffer - 1] = '\0';
    WriteValueLine(pCap, pszName, dwType, pData, cbData);
    dwIndex++;
    nTries = 0;
  }

NoMemory:
  NoteUnread(pCap, "(no memory for) the values of", pszKey, ERROR_NOT_ENOUGH_MEMORY);
Exit:
  free(pData);
  free(pszName);
}

static void CaptureKeyAt(CAPTURE* pCap, HKEY hRoot, const char* pszKey, BOOL bTree, int nDepth) {
  char szImageKey[CAPTURE_CCH_KEY];
  char szName[CAPTURE_CCH_KEY_NAME];
  char szSubkey[CAPTURE_CCH_KEY];
  HKEY hKey = NULL;

  if (!ImageKeyName(pCap, hRoot, pszKey, szImageKey, sizeof(szImageKey))) {
    NoteUnread(pCap, "(name too long for the image) registry key", pszKey, ERROR_BUFFER_OVERFLOW);
    goto Exit;
  }
  if (!OpenMachineKey(pCap, hRoot, pszKey, &hKey)) {
    if (nDepth == 0) CaptureNearestKey(pCap, hRoot, pszKey);
    goto Exit;
  }
  WriteKeyLine(pCap, szImageKey);
  WriteKeyValues(pCap, hKey, pszKey);
  if (!bTree) goto Exit;
  if (nDepth >= CAPTURE_MAX_KEY_DEPTH) {
    NoteUnread(pCap, "(too deep) registry key", pszKey, ERROR_BUFFER_OVERFLOW);
    goto Exit;
  }
  for (DWORD dwIndex = 0; EnumSubkeyName(hKey, dwIndex, szName, sizeof(szName)); dwIndex++) {
    if (!CaptureJoin(szSubkey, sizeof(szSubkey), pszKey, szName)) {
      NoteUnread(pCap, "(name too long) a subkey of", pszKey, ERROR_BUFFER_OVERFLOW);
      continue;
    }
    CaptureKeyAt(pCap, hRoot, szSubkey, bTree, nDepth + 1);
  }

Exit:
  if (hKey != NULL) RegCloseKey(hKey);
}

void CaptureKey(CAPTURE* pCap, HKEY hRoot, const char* pszKey, BOOL bTree) { CaptureKeyAt(pCap, hRoot, pszKey, bTree, 0); }

BOOL CaptureTextValue(CAPTURE* pCap, HKEY hRoot, const char* pszKey, const char* pszValue, char* pszText,
                      size_t cbText) {
  HKEY hKey = NULL;
  DWORD cbData = (DWORD)cbText;
  DWORD dwType = REG_NONE;
  BOOL bRet = FALSE;

  CaptureValue(pCap, hRoot, pszKey, pszValue);
  memset(pszText, 0, cbText);
  if (!OpenMachineKey(pCap, hRoot, pszKey, &hKey)) goto Exit;
  if (RegQueryValueExA(hKey, pszValue, NULL, &dwType, (LPBYTE)pszText, &cbData) != ERROR_SUCCESS) goto Exit;
  // As the tool reads it: a text that fills the buffer without its end is none.
  if (cbData == 0 || cbData > cbText || (cbData == cbText && memchr(pszText, '\0', cbText) == NULL)) goto Exit;
  bRet = TRUE;

Exit:
  if (!bRet) memset(pszText, 0, cbText);
  if (hKey != NULL) RegCloseKey(hKey);
  return bRet;
}

// advapi32's security calls of NT 5 and later, looked up at run time.
typedef DWORD(WINAPI* GetSecurityInfoProc)(HANDLE, int, DWORD, void**, void**, void**, void**, void**);
typedef BOOL(WINAPI* ConvertToSddlProc)(void*, DWORD, DWORD, char**, ULONG*);
#define CAPTURE_SE_REGISTRY_KEY 4   // SE_OBJECT_TYPE
#define CAPTURE_DACL_INFORMATION 4  // DACL_SECURITY_INFORMATION
#define CAPTURE_SDDL_REVISION 1

void CaptureKeySecurity(CAPTURE* pCap, HKEY hRoot, const char* pszKey) {
  char szImageKey[CAPTURE_CCH_KEY];
  HKEY hKey = NULL;
  void* pDescriptor = NULL;
  void* pDacl = NULL;
  char* pszSddl = NULL;
  ULONG cchSddl = 0;
  HMODULE hAdvapi = GetModuleHandleA("advapi32.dll");
  GetSecurityInfoProc pfnGet = NULL;
  ConvertToSddlProc pfnConvert = NULL;
  DWORD dwResult;

  if (hAdvapi == NULL) goto Exit;
  pfnGet = (GetSecurityInfoProc)(void (*)(void))GetProcAddress(hAdvapi, "GetSecurityInfo");
  pfnConvert = (ConvertToSddlProc)(void (*)(void))GetProcAddress(
      hAdvapi, "ConvertSecurityDescriptorToStringSecurityDescriptorA");
  // Before NT 5 the platform has no text form of a descriptor: none is written.
  if (pfnGet == NULL || pfnConvert == NULL) goto Exit;
  if (!ImageKeyName(pCap, hRoot, pszKey, szImageKey, sizeof(szImageKey))) goto Exit;
  if (!OpenMachineKey(pCap, hRoot, pszKey, &hKey)) goto Exit;
  dwResult = pfnGet((HANDLE)hKey, CAPTURE_SE_REGISTRY_KEY, CAPTURE_DACL_INFORMATION, NULL, NULL, &pDacl, NULL,
                    &pDescriptor);
  if (dwResult != ERROR_SUCCESS) {
    pDescriptor = NULL;
    NoteUnread(pCap, "the security of registry key", pszKey, dwResult);
    goto Exit;
  }
  // A NULL DACL (everyone has every access) is written in its own words:
  // some converters give "D:" for it, which reads back as an empty list (no
  // access for anyone).
  if (pDacl == NULL) {
    if (!AddSectionLine(&pCap->keySecurity, szImageKey, "D:NO_ACCESS_CONTROL"))
      NoteUnread(pCap, "(no memory for) the security of registry key", pszKey, ERROR_NOT_ENOUGH_MEMORY);
    goto Exit;
  }
  if (!pfnConvert(pDescriptor, CAPTURE_SDDL_REVISION, CAPTURE_DACL_INFORMATION, &pszSddl, &cchSddl)) {
    pszSddl = NULL;
    NoteUnread(pCap, "the security of registry key", pszKey, GetLastError());
    goto Exit;
  }
  if (!AddSectionLine(&pCap->keySecurity, szImageKey, pszSddl)) {
    NoteUnread(pCap, "(no memory for) the security of registry key", pszKey, ERROR_NOT_ENOUGH_MEMORY);
  }

Exit:
  if (pszSddl != NULL) LocalFree(pszSddl);
  if (pDescriptor != NULL) LocalFree(pDescriptor);
  if (hKey != NULL) RegCloseKey(hKey);
}
