// The plug-in files and their resource libraries, copied from the install
// directory into one browser plug-in directory in the same layout.
#include "browser/browser.h"
#include "replace.h"

#define BROWSER_CCH_WORK_PATH 263     // EnsureDirectory's working path
#define BROWSER_CCH_LIBRARY_NAME 13   // "%.6sUI.DLL"
#define BROWSER_CCH_LANGUAGE 5        // a language folder's name, at most 4 characters

static const char* const PluginFiles[] = {
    "npyrpn.dll", "ZADClObj.class", "yrplogon.dll", "tlskit_b.dll",
    "pgscript.dll", "gwxcfg.dll", "gwxcore.dll", "tcpxserv.dll",
};

static const char* const ResourceLanguages[] = {"en", "de", "fr", "es", "ja"};

// TRUE when the path, cut at the end of its last level, names a root that
// FindFirstFileA cannot find but that always exists: a drive ("C:") or a
// network share ("\\server\share").
static BOOL IsRootLevel(const char* pszLevel) {
  const char* pszShare;
  if (pszLevel[0] != '\0' && pszLevel[1] == ':' && pszLevel[2] == '\0') return TRUE;
  if (pszLevel[0] != '\\' || pszLevel[1] != '\\' || pszLevel[2] == '\0') return FALSE;
  pszShare = (const char*)_mbschr((const unsigned char*)pszLevel + 2, '\\');
  return pszShare != NULL && pszShare[1] != '\0' && _mbschr((const unsigned char*)pszShare + 1, '\\') == NULL;
}

// TRUE when the level exists: FindFirstFileA finds it followed by "\.".
static BOOL LevelExists(const char* pszLevel) {
  char szPattern[BROWSER_CCH_WORK_PATH + 2];
  WIN32_FIND_DATAA findData;
  HANDLE hFind;
  if (IsRootLevel(pszLevel)) return TRUE;
  if (!CopyBounded(szPattern, sizeof(szPattern), pszLevel) || !AppendBounded(szPattern, sizeof(szPattern), "\\.")) {
    return FALSE;
  }
  hFind = FindFirstFileA(szPattern, &findData);
  if (hFind == INVALID_HANDLE_VALUE) return FALSE;
  FindClose(hFind);
  return TRUE;
}

BOOL EnsureDirectory(const char* pszDirectory) {
  char szWork[BROWSER_CCH_WORK_PATH];
  size_t cchWork;
  size_t iEnd;
  char* pszLast;

  if (pszDirectory == NULL || pszDirectory[0] == '\0' || strnlen(pszDirectory, MAX_PATH) >= MAX_PATH) return FALSE;
  if (!JoinPath(szWork, sizeof(szWork), pszDirectory, "")) return FALSE;
  cchWork = strlen(szWork);

  // Walk up: each level is tested without its backslash, which is cut to a
  // NUL and put back on the way down.
  iEnd = cchWork - 1;
  for (;;) {
    szWork[iEnd] = '\0';
    if (LevelExists(szWork)) break;
    pszLast = FindLastBackslash(szWork);
    if (pszLast == NULL) return FALSE;
    iEnd = (size_t)(pszLast - szWork);
  }

  // Walk down: create each missing level below the one that exists.
  while (iEnd != cchWork - 1) {
    szWork[iEnd] = '\\';
    iEnd = strlen(szWork);
    if (!CreateDirectoryA(szWork, NULL)) return FALSE;
  }
  return TRUE;
}

// TRUE when two paths name the same existing file, whatever their spelling:
// their full paths in 8.3 form agree.
static BOOL IsSameFile(const char* pszFirst, const char* pszSecond) {
  char szFull[2][MIGRATE_CCH_PATH];
  char szShort[2][MIGRATE_CCH_PATH];
  const char* apszPaths[2] = {pszFirst, pszSecond};
  char* pszFilePart = NULL;
  DWORD cch;
  int i;

  for (i = 0; i < 2; i++) {
    cch = GetFullPathNameA(apszPaths[i], MIGRATE_CCH_PATH, szFull[i], &pszFilePart);
    if (cch == 0 || cch >= MIGRATE_CCH_PATH) return FALSE;
    cch = GetShortPathNameA(szFull[i], szShort[i], MIGRATE_CCH_PATH);
    if (cch == 0 || cch >= MIGRATE_CCH_PATH) return FALSE;
  }
  return _mbsicmp((const unsigned char*)szShort[0], (const unsigned char*)szShort[1]) == 0;
}

BOOL CopyPluginFile(const char* pszName, const char* pszSourceDir, const char* pszTargetDir) {
  char szSource[MIGRATE_CCH_PATH];
  char szTarget[MIGRATE_CCH_PATH];
  WIN32_FIND_DATAA findData;
  HANDLE hFind;

  if (pszName == NULL || pszSourceDir == NULL || pszTargetDir == NULL) return FALSE;
  if (!CopyBounded(szSource, sizeof(szSource), pszSourceDir) || !AppendPathComponent(szSource, pszName)) return FALSE;
  // A file that the install directory does not hold is no error.
  hFind = FindFirstFileA(szSource, &findData);
  if (hFind == INVALID_HANDLE_VALUE) return TRUE;
  FindClose(hFind);

  if (!EnsureDirectory(pszTargetDir)) return FALSE;
  if (!CopyBounded(szTarget, sizeof(szTarget), pszTargetDir) || !AppendPathComponent(szTarget, pszName)) return FALSE;
  // A plug-in directory that is the install directory itself: the file is
  // in place already. Copying it onto itself would fail, and the in-use
  // replacement would then move it aside and delete it at the restart.
  if (GetFileAttributesA(szTarget) != INVALID_FILE_ATTRIBUTES && IsSameFile(szSource, szTarget)) return TRUE;
  return ReplaceFileInUse(szSource, szTarget);
}

// Writes a language over the last part of a resource path.
static void SetLanguage(char* pszPath, size_t cbPath, const char* pszLanguage) {
  char* pszLast = FindLastBackslash(pszPath);
  size_t cbLeft;
  if (pszLast == NULL) return;
  pszLast++;
  cbLeft = cbPath - (size_t)(pszLast - pszPath);
  CopyBounded(pszLast, cbLeft < BROWSER_CCH_LANGUAGE ? cbLeft : BROWSER_CCH_LANGUAGE, pszLanguage);
}

void DeployPluginFiles(const char* pszInstallDir, const char* pszPluginDir) {
  char szSourceResources[MIGRATE_CCH_PATH];
  char szTargetResources[MIGRATE_CCH_PATH];
  char szLibrary[BROWSER_CCH_LIBRARY_NAME];
  size_t iFile, iLanguage;

  if (pszInstallDir == NULL || pszPluginDir == NULL || pszInstallDir[0] == '\0' || pszPluginDir[0] == '\0') return;
  if (strnlen(pszInstallDir, MIGRATE_CCH_PATH) >= MIGRATE_CCH_PATH) return;
  if (strnlen(pszPluginDir, MIGRATE_CCH_PATH) >= MIGRATE_CCH_PATH) return;
  if (!CopyBounded(szSourceResources, sizeof(szSourceResources), pszInstallDir) ||
      !AppendPathComponent(szSourceResources, "Resource\\en")) {
    return;
  }
  if (!CopyBounded(szTargetResources, sizeof(szTargetResources), pszPluginDir) ||
      !AppendPathComponent(szTargetResources, "Resource\\en")) {
    return;
  }

  for (iFile = 0; iFile < sizeof(PluginFiles) / sizeof(PluginFiles[0]); iFile++) {
    CopyPluginFile(PluginFiles[iFile], pszInstallDir, pszPluginDir);
    FormatBounded(szLibrary, sizeof(szLibrary), "%.6sUI.DLL", PluginFiles[iFile]);
    for (iLanguage = 0; iLanguage < sizeof(ResourceLanguages) / sizeof(ResourceLanguages[0]); iLanguage++) {
      SetLanguage(szSourceResources, sizeof(szSourceResources), ResourceLanguages[iLanguage]);
      SetLanguage(szTargetResources, sizeof(szTargetResources), ResourceLanguages[iLanguage]);
      CopyPluginFile(szLibrary, szSourceResources, szTargetResources);
    }
  }
}
