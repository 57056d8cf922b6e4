// The browser plug-in directories that the registry records, in a fixed
// order of three sources, and the path join of the browser step.
#include "browser/browser.h"
#include "system/registry_text.h"

BOOL AppendPathComponent(char* pszPath, const char* pszComponent) {
  size_t cchPath;
  if (pszPath == NULL || pszComponent == NULL || pszPath[0] == '\0') return FALSE;
  cchPath = strnlen(pszPath, MAX_PATH);
  if (cchPath >= MAX_PATH) return FALSE;
  if (!EndsWithBackslash(pszPath)) {
    if (cchPath + 1 >= MAX_PATH) return FALSE;
    pszPath[cchPath++] = '\\';
    pszPath[cchPath] = '\0';
  }
  if (cchPath + strlen(pszComponent) >= MAX_PATH) return FALSE;
  return AppendBounded(pszPath, MAX_PATH, pszComponent);
}

// The directory value of a key, read by the registry-text rule into a buffer
// of MIGRATE_CCH_PATH bytes; only an absolute path counts.
static BOOL ReadDirectoryValue(HKEY hKey, const char* pszName, char* pszDirectory) {
  if (!ReadRegistryText(hKey, pszName, pszDirectory, MIGRATE_CCH_PATH, NULL)) return FALSE;
  if (IsAbsolutePath(pszDirectory)) return TRUE;
  pszDirectory[0] = '\0';
  return FALSE;
}

// Source 1: the current user's Navigator, its install directory with
// "program\plugins" appended.
static BOOL FindUserNavigatorDirectory(char* pszDirectory) {
  HKEY hKey = NULL;
  BOOL bRet = FALSE;

  if (RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Netscape\\Netscape Navigator\\Main", 0, KEY_QUERY_VALUE,
                    &hKey) != ERROR_SUCCESS) {
    hKey = NULL;
    goto Exit;
  }
  if (!ReadDirectoryValue(hKey, "Install Directory", pszDirectory)) goto Exit;
  bRet = AppendPathComponent(pszDirectory, "program\\plugins");

Exit:
  if (hKey != NULL) RegCloseKey(hKey);
  return bRet;
}

// Sources 2 and 3: a product key of the machine names its current version V;
// the key "V\Main" below it holds the directory value.
static BOOL FindVersionDirectory(const char* pszProductKey, const char* pszValue, char* pszDirectory) {
  char szVersion[BROWSER_CCH_VERSION];
  HKEY hProduct = NULL;
  HKEY hMain = NULL;
  BOOL bRet = FALSE;

  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, pszProductKey, 0, KEY_QUERY_VALUE, &hProduct) != ERROR_SUCCESS) {
    hProduct = NULL;
    goto Exit;
  }
  if (!ReadRegistryText(hProduct, "CurrentVersion", szVersion, sizeof(szVersion), NULL) || szVersion[0] == '\0') goto Exit;
  if (!JoinPath(szVersion, sizeof(szVersion), szVersion, "Main")) goto Exit;
  if (RegOpenKeyExA(hProduct, szVersion, 0, KEY_QUERY_VALUE, &hMain) != ERROR_SUCCESS) {
    hMain = NULL;
    goto Exit;
  }
  bRet = ReadDirectoryValue(hMain, pszValue, pszDirectory);

Exit:
  if (hProduct != NULL) RegCloseKey(hProduct);
  if (hMain != NULL) RegCloseKey(hMain);
  return bRet;
}

void VisitBrowserPluginDirectories(PLUGIN_DIRECTORY_ACTION pfnAction, void* pContext) {
  char szDirectory[MIGRATE_CCH_PATH];

  if (pfnAction == NULL) return;
  if (FindUserNavigatorDirectory(szDirectory)) pfnAction(szDirectory, pContext);
  // The machine's Navigator names its plug-in directory itself: used as
  // stored.
  if (FindVersionDirectory("SOFTWARE\\Netscape\\Netscape Navigator", "Plugins Directory", szDirectory)) {
    pfnAction(szDirectory, pContext);
  }
  if (FindVersionDirectory("SOFTWARE\\Netscape\\Netscape 6", "Install Directory", szDirectory) &&
      AppendPathComponent(szDirectory, "plugins")) {
    pfnAction(szDirectory, pContext);
  }
}
