// The plug-in files and their resource libraries, copied from the install
// directory into one browser plug-in directory in the same layout. Each
// plug-in file is looked for by its name; the libraries of a language are
// found by one listing of its folder, and each target folder is made sure of
// once per deployment.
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

#define BROWSER_PLUGIN_FILES (sizeof(PluginFiles) / sizeof(PluginFiles[0]))
#define BROWSER_LANGUAGES (sizeof(ResourceLanguages) / sizeof(ResourceLanguages[0]))
// Every resource library's name ends so: one search of a language folder
// finds them all.
#define BROWSER_LIBRARY_PATTERN "*UI.DLL"

// What the search of one language folder of the install directory told.
typedef struct {
  // The search ran to its end (or found the folder missing or without a
  // match): a library it did not give is not there. Otherwise the libraries
  // it did not give are probed one by one.
  BOOL bComplete;
  BOOL abFound[BROWSER_PLUGIN_FILES];  // the library of each plug-in file
} LIBRARY_LISTING;

// What one deployment knows, so that it asks the platform nothing twice:
// the libraries each language folder holds, and the target folders made
// sure of.
typedef struct {
  char aszLibraries[BROWSER_PLUGIN_FILES][BROWSER_CCH_LIBRARY_NAME];
  LIBRARY_LISTING aListings[BROWSER_LANGUAGES];
  BOOL bPluginDirMade;
  BOOL abResourceDirMade[BROWSER_LANGUAGES];
  // The deepest level above the language folders known to exist, as the
  // walk of EnsureDirectory spells it: the plug-in directory once it was
  // made sure of, "...\Resource" once a language folder was; "" for none.
  char szKnownLevel[BROWSER_CCH_WORK_PATH];
} PLUGIN_DEPLOYMENT;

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

// EnsureDirectory's work, with one more end to the walk up: the level
// pszKnown ("" for none), which this deployment made sure of already, counts
// as existing without a question.
static BOOL EnsureDirectoryBelow(const char* pszDirectory, const char* pszKnown) {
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
    if (pszKnown[0] != '\0' && strcmp(szWork, pszKnown) == 0) break;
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

BOOL EnsureDirectory(const char* pszDirectory) { return EnsureDirectoryBelow(pszDirectory, ""); }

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

// TRUE when the directory holds the file (or a directory of that name):
// FindFirstFileA finds it by its long or its 8.3 name.
static BOOL SourceExists(const char* pszSource) {
  WIN32_FIND_DATAA findData;
  HANDLE hFind = FindFirstFileA(pszSource, &findData);
  if (hFind == INVALID_HANDLE_VALUE) return FALSE;
  FindClose(hFind);
  return TRUE;
}

// The rest of a copy once the source was found and the target directory
// made: a target that is the source itself is left alone, any other is
// replaced, in use or not.
static BOOL ReplacePluginFile(const char* pszName, const char* pszSource, const char* pszTargetDir) {
  char szTarget[MIGRATE_CCH_PATH];
  if (!CopyBounded(szTarget, sizeof(szTarget), pszTargetDir) || !AppendPathComponent(szTarget, pszName)) return FALSE;
  // A plug-in directory that is the install directory itself: the file is
  // in place already. Copying it onto itself would fail, and the in-use
  // replacement would then move it aside and delete it at the restart.
  if (GetFileAttributesA(szTarget) != INVALID_FILE_ATTRIBUTES && IsSameFile(pszSource, szTarget)) return TRUE;
  return ReplaceFileInUse(pszSource, szTarget);
}

BOOL CopyPluginFile(const char* pszName, const char* pszSourceDir, const char* pszTargetDir) {
  char szSource[MIGRATE_CCH_PATH];

  if (pszName == NULL || pszSourceDir == NULL || pszTargetDir == NULL) return FALSE;
  if (!CopyBounded(szSource, sizeof(szSource), pszSourceDir) || !AppendPathComponent(szSource, pszName)) return FALSE;
  // A file that the install directory does not hold is no error.
  if (!SourceExists(szSource)) return TRUE;
  if (!EnsureDirectory(pszTargetDir)) return FALSE;
  return ReplacePluginFile(pszName, szSource, pszTargetDir);
}

// Reads the libraries of one language folder of the install directory with
// one search. An entry counts by its long or its 8.3 name, as a probe by
// the library's name finds a file by either; directories count as a probe
// finds them too. A folder that is missing or holds no match costs the one
// failed call and is a complete answer; any other failure, of the search or
// of its end, leaves the answer incomplete (nothing is skipped on a doubt).
static void ListLibraries(const char* pszFolder, const PLUGIN_DEPLOYMENT* pDeployment, LIBRARY_LISTING* pListing) {
  char szPattern[MIGRATE_CCH_PATH];
  WIN32_FIND_DATAA findData;
  HANDLE hFind = INVALID_HANDLE_VALUE;
  DWORD dwError;
  size_t iFile;

  memset(pListing, 0, sizeof(*pListing));
  // A pattern that does not fit: no library's name fits either (each is
  // longer), and each probe gives up before it asks.
  if (!CopyBounded(szPattern, sizeof(szPattern), pszFolder) || !AppendPathComponent(szPattern, BROWSER_LIBRARY_PATTERN)) {
    goto Exit;
  }
  hFind = FindFirstFileA(szPattern, &findData);
  if (hFind == INVALID_HANDLE_VALUE) {
    dwError = GetLastError();
    pListing->bComplete = dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND;
    goto Exit;
  }
  do {
    // The platform ends both names; cut them anyway, so that a comparison
    // never reads past them.
    findData.cFileName[sizeof(findData.cFileName) - 1] = '\0';
    findData.cAlternateFileName[sizeof(findData.cAlternateFileName) - 1] = '\0';
    for (iFile = 0; iFile < BROWSER_PLUGIN_FILES; iFile++) {
      const unsigned char* pszLibrary = (const unsigned char*)pDeployment->aszLibraries[iFile];
      if (_mbsicmp((const unsigned char*)findData.cFileName, pszLibrary) == 0 ||
          (findData.cAlternateFileName[0] != '\0' &&
           _mbsicmp((const unsigned char*)findData.cAlternateFileName, pszLibrary) == 0)) {
        pListing->abFound[iFile] = TRUE;
      }
    }
  } while (FindNextFileA(hFind, &findData));
  pListing->bComplete = GetLastError() == ERROR_NO_MORE_FILES;

Exit:
  if (hFind != INVALID_HANDLE_VALUE) FindClose(hFind);
}

// Makes sure of a target folder once per deployment: the plug-in directory
// (iLanguage BROWSER_LANGUAGES) or one of its language folders. A failure is
// tried again at the next file. The walk up ends at the deepest level known
// to exist.
static BOOL MakeTargetFolder(PLUGIN_DEPLOYMENT* pDeployment, size_t iLanguage, const char* pszFolder) {
  char* pszLast;

  if (iLanguage == BROWSER_LANGUAGES) {
    if (pDeployment->bPluginDirMade) return TRUE;
    if (!EnsureDirectoryBelow(pszFolder, "")) return FALSE;
    pDeployment->bPluginDirMade = TRUE;
    // The plug-in directory as the walk of a language folder meets it: the
    // path without its one trailing backslash.
    if (pDeployment->szKnownLevel[0] == '\0' &&
        CopyBounded(pDeployment->szKnownLevel, sizeof(pDeployment->szKnownLevel), pszFolder) &&
        EndsWithBackslash(pDeployment->szKnownLevel)) {
      FindLastBackslash(pDeployment->szKnownLevel)[0] = '\0';
    }
    return TRUE;
  }
  if (pDeployment->abResourceDirMade[iLanguage]) return TRUE;
  if (!EnsureDirectoryBelow(pszFolder, pDeployment->szKnownLevel)) return FALSE;
  pDeployment->abResourceDirMade[iLanguage] = TRUE;
  // "...\Resource" exists now: the folder's parent.
  if (CopyBounded(pDeployment->szKnownLevel, sizeof(pDeployment->szKnownLevel), pszFolder)) {
    pszLast = FindLastBackslash(pDeployment->szKnownLevel);
    if (pszLast != NULL) {
      pszLast[0] = '\0';
    } else {
      pDeployment->szKnownLevel[0] = '\0';
    }
  }
  return TRUE;
}

// One file of the deployment, as CopyPluginFile copies it: probed first
// unless bFound (a listing found it), the target folder made once.
static void DeployFile(PLUGIN_DEPLOYMENT* pDeployment, const char* pszName, const char* pszSourceDir, BOOL bFound,
                       size_t iLanguage, const char* pszTargetDir) {
  char szSource[MIGRATE_CCH_PATH];

  if (!CopyBounded(szSource, sizeof(szSource), pszSourceDir) || !AppendPathComponent(szSource, pszName)) return;
  if (!bFound && !SourceExists(szSource)) return;
  if (!MakeTargetFolder(pDeployment, iLanguage, pszTargetDir)) return;
  ReplacePluginFile(pszName, szSource, pszTargetDir);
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
  PLUGIN_DEPLOYMENT deployment;
  char szSourceResources[MIGRATE_CCH_PATH];
  char szTargetResources[MIGRATE_CCH_PATH];
  const LIBRARY_LISTING* pListing;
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

  memset(&deployment, 0, sizeof(deployment));
  for (iFile = 0; iFile < BROWSER_PLUGIN_FILES; iFile++) {
    FormatBounded(deployment.aszLibraries[iFile], sizeof(deployment.aszLibraries[iFile]), "%.6sUI.DLL",
                  PluginFiles[iFile]);
  }
  // Every language folder is read once, before anything is copied: no copy
  // can add a library to one (a target that is a source is left alone).
  for (iLanguage = 0; iLanguage < BROWSER_LANGUAGES; iLanguage++) {
    SetLanguage(szSourceResources, sizeof(szSourceResources), ResourceLanguages[iLanguage]);
    ListLibraries(szSourceResources, &deployment, &deployment.aListings[iLanguage]);
  }

  for (iFile = 0; iFile < BROWSER_PLUGIN_FILES; iFile++) {
    DeployFile(&deployment, PluginFiles[iFile], pszInstallDir, FALSE, BROWSER_LANGUAGES, pszPluginDir);
    for (iLanguage = 0; iLanguage < BROWSER_LANGUAGES; iLanguage++) {
      pListing = &deployment.aListings[iLanguage];
      if (!pListing->abFound[iFile] && pListing->bComplete) continue;
      SetLanguage(szSourceResources, sizeof(szSourceResources), ResourceLanguages[iLanguage]);
      SetLanguage(szTargetResources, sizeof(szTargetResources), ResourceLanguages[iLanguage]);
      DeployFile(&deployment, deployment.aszLibraries[iFile], szSourceResources, pListing->abFound[iFile], iLanguage,
                 szTargetResources);
    }
  }
}
