// Helpers shared by the migration steps.
#include "migrate.h"

#include <stdarg.h>

HINSTANCE g_hInstance = NULL;
HMODULE g_hResourceModule = NULL;

BOOL ReadRegistryText(HKEY hKey, const char* pszName, char* pszText, size_t cbText, DWORD* pdwType) {
  DWORD dwType = REG_NONE;
  DWORD cbData = (DWORD)cbText;
  BOOL bRet = FALSE;

  if (pdwType != NULL) *pdwType = REG_NONE;
  if (pszText == NULL || cbText == 0 || cbText > 0xFFFFFFFFu) goto Exit;
  // Zeroed first, so that data stored without a NUL end within the buffer.
  memset(pszText, 0, cbText);
  if (RegQueryValueExA(hKey, pszName, NULL, &dwType, (LPBYTE)pszText, &cbData) != ERROR_SUCCESS) goto Exit;
  // A zero-length value holds no text; the platform may also leave the
  // buffer as it was for one.
  if (cbData == 0 || cbData > cbText) goto Exit;
  // Data that fill the whole buffer without a NUL would be a text without
  // its end.
  if (cbData == cbText && memchr(pszText, '\0', cbText) == NULL) goto Exit;
  if (pdwType != NULL) *pdwType = dwType;
  bRet = TRUE;

Exit:
  if (!bRet && pszText != NULL && cbText > 0) memset(pszText, 0, cbText);
  return bRet;
}

// The platform cannot change while the program runs: inside a run's scope
// its first answer is kept. Outside one (a step called on its own) every
// question asks again. A failed question is not kept, so that a later one
// may still get the answer.
static BOOL g_bKeepPlatform = FALSE;
static BOOL g_bPlatformKnown = FALSE;
static DWORD g_dwPlatformId = 0;
static DWORD g_dwMajorVersion = 0;

void BeginPlatformScope(void) {
  g_bKeepPlatform = TRUE;
  g_bPlatformKnown = FALSE;
}

void EndPlatformScope(void) {
  g_bKeepPlatform = FALSE;
  g_bPlatformKnown = FALSE;
}

BOOL GetPlatformVersion(DWORD* pdwPlatform, DWORD* pdwMajor) {
  OSVERSIONINFOA info;
  if (!g_bPlatformKnown) {
    memset(&info, 0, sizeof(info));
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionExA(&info)) return FALSE;
    g_dwPlatformId = info.dwPlatformId;
    g_dwMajorVersion = info.dwMajorVersion;
    g_bPlatformKnown = g_bKeepPlatform;
  }
  *pdwPlatform = g_dwPlatformId;
  *pdwMajor = g_dwMajorVersion;
  return TRUE;
}

BOOL IsWindowsNT(void) {
  DWORD dwPlatform = 0, dwMajor = 0;
  return GetPlatformVersion(&dwPlatform, &dwMajor) && dwPlatform == VER_PLATFORM_WIN32_NT;
}

BOOL IsWindows9x(void) {
  DWORD dwPlatform = 0, dwMajor = 0;
  return GetPlatformVersion(&dwPlatform, &dwMajor) && dwPlatform == VER_PLATFORM_WIN32_WINDOWS;
}

BOOL IsNTBefore4(void) {
  DWORD dwPlatform = 0, dwMajor = 0;
  return GetPlatformVersion(&dwPlatform, &dwMajor) && dwPlatform == VER_PLATFORM_WIN32_NT && dwMajor < 4;
}
