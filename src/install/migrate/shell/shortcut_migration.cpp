// Start-menu and desktop shortcuts: shortcuts to the former connection
// manager and help file are pointed at the new ones, the desktop shortcut
// is re-created with its own file class, and the uninstall entry extended.
#include "shell.h"

BOOL GetClientDirectory(const char* pszInstallDir, char* pszClientDir, size_t cchClientDir) {
  size_t cch;
  DWORD cchCurrent;

  if (pszClientDir == NULL || cchClientDir == 0) return FALSE;
  pszClientDir[0] = '\0';
  if (pszInstallDir == NULL) return FALSE;
  if (strcmp(pszInstallDir, ".\\") == 0) {
    // A directory that fills the buffer may be cut: unusable.
    cchCurrent = GetCurrentDirectoryA((DWORD)cchClientDir, pszClientDir);
    if (cchCurrent == 0 || cchCurrent >= cchClientDir) {
      pszClientDir[0] = '\0';
      return FALSE;
    }
    return TRUE;
  }
  // The install directory ends with its backslash, which goes.
  if (!EndsWithBackslash(pszInstallDir) || !CopyBounded(pszClientDir, cchClientDir, pszInstallDir)) {
    pszClientDir[0] = '\0';
    return FALSE;
  }
  cch = strlen(pszClientDir);
  pszClientDir[cch - 1] = '\0';
  return pszClientDir[0] != '\0';
}

BOOL MakeShortcutPaths(SHORTCUT_PATHS* pPaths, const char* pszClientDir, const char* pszItemTitle) {
  memset(pPaths, 0, sizeof(*pPaths));
  pPaths->pszItemTitle = pszItemTitle != NULL ? pszItemTitle : "";
  // The help paths go together: a new help path that did not fit would
  // point the rewritten shortcut at a cut name.
  if (!JoinPath(pPaths->szFormerHelp, sizeof(pPaths->szFormerHelp), pszClientDir, "hxcpub.hlp") ||
      !JoinPath(pPaths->szNewHelp, sizeof(pPaths->szNewHelp), pszClientDir, "lxguide.hlp")) {
    pPaths->szFormerHelp[0] = '\0';
    pPaths->szNewHelp[0] = '\0';
  }
  if (!JoinPath(pPaths->szFormerManager, sizeof(pPaths->szFormerManager), pszClientDir, "hxcmgr32.exe") ||
      !JoinPath(pPaths->szManager, sizeof(pPaths->szManager), pszClientDir, "lx.exe")) {
    memset(pPaths, 0, sizeof(*pPaths));
    return FALSE;
  }
  return TRUE;
}

// A path compared as the file system compares names: by character, case
// aside (a byte-wise comparison would fold the second byte of a
// double-byte character). An empty path matches nothing.
static BOOL SamePath(const char* pszPath, const char* pszOther) {
  return pszPath[0] != '\0' && pszOther[0] != '\0' &&
         _mbsicmp((const unsigned char*)pszPath, (const unsigned char*)pszOther) == 0;
}

// A text read into a buffer of MIGRATE_CCH_PATH that reaches its end may
// have been cut by the link object: no file path is that long, and a cut
// one would name another file.
static BOOL MayBeCut(const char* pszText) { return strlen(pszText) >= MIGRATE_CCH_PATH - 1; }

// One shortcut of a folder.
static void MigrateShortcut(const char* pszFolder, const char* pszLink, const SHORTCUT_PATHS* pPaths) {
  char szTarget[MIGRATE_CCH_PATH];
  char szWorkingDir[MIGRATE_CCH_PATH];
  char szName[MIGRATE_CCH_PATH];
  char szNewLink[MIGRATE_CCH_PATH];

  if (FAILED(ReadShortcutTarget(pszLink, szTarget, sizeof(szTarget), szWorkingDir, sizeof(szWorkingDir)))) return;
  if (MayBeCut(szTarget) || MayBeCut(szWorkingDir)) return;

  if (SamePath(szTarget, pPaths->szFormerManager)) {
    // The new shortcut takes the item title as its name; without a title
    // there is no name to give it.
    if (pPaths->pszItemTitle[0] == '\0') return;
    if (!FormatBounded(szName, sizeof(szName), "%s.lnk", pPaths->pszItemTitle)) return;
    if (!JoinPath(szNewLink, sizeof(szNewLink), pszFolder, szName)) return;
    // The old shortcut goes only once the new one is written, and only
    // when it is another file: one already named after the item title has
    // just been written over.
    if (FAILED(CreateShortcut(szNewLink, pPaths->szManager, szWorkingDir, NULL))) return;
    if (!SamePath(pszLink, szNewLink)) DeleteFileA(pszLink);
  } else if (SamePath(szTarget, pPaths->szFormerHelp)) {
    // The help shortcut keeps its name: it is written over, and nothing is
    // deleted.
    CreateShortcut(pszLink, pPaths->szNewHelp, szWorkingDir, NULL);
  }
}

// TRUE when the name ends in ".lnk", case aside. The dot cannot be the
// second byte of a double-byte character, so the last four bytes are the
// last four characters when they are ".lnk".
static BOOL HasLinkExtension(const char* pszName) {
  size_t cch = strlen(pszName);
  return cch >= 4 && _mbsicmp((const unsigned char*)pszName + cch - 4, (const unsigned char*)".lnk") == 0;
}

// The subfolders of one folder, noted while it is listed: their names one
// after the other, each with its NUL.
typedef struct SUBFOLDERS {
  char* pNames;
  size_t cbUsed;
  size_t cbBuffer;
  BOOL bIncomplete;  // a name could not be noted (no memory)
} SUBFOLDERS;

static void NoteSubfolder(SUBFOLDERS* pSubfolders, const char* pszName) {
  size_t cbName = strlen(pszName) + 1;
  size_t cbNew;
  char* pNew;
  if (pSubfolders->bIncomplete) return;
  if (pSubfolders->cbBuffer - pSubfolders->cbUsed < cbName) {
    cbNew = pSubfolders->cbBuffer != 0 ? pSubfolders->cbBuffer * 2 : 1024;
    while (cbNew - pSubfolders->cbUsed < cbName) cbNew *= 2;
    pNew = (char*)realloc(pSubfolders->pNames, cbNew);
    if (pNew == NULL) {
      pSubfolders->bIncomplete = TRUE;
      return;
    }
    pSubfolders->pNames = pNew;
    pSubfolders->cbBuffer = cbNew;
  }
  memcpy(pSubfolders->pNames + pSubfolders->cbUsed, pszName, cbName);
  pSubfolders->cbUsed += cbName;
}

// Lists the folder once: each shortcut in it is migrated as it is found
// (what "*.lnk" finds: a file whose name, long or 8.3, ends in ".lnk"), and
// each subfolder is noted in *pSubfolders when that is given. A folder whose
// "*.lnk" pattern would not fit has none of its shortcuts touched: a cut
// pattern would name another folder.
static void ListFolder(const char* pszFolder, const SHORTCUT_PATHS* pPaths, SUBFOLDERS* pSubfolders) {
  char szPattern[MIGRATE_CCH_PATH];
  char szLink[MIGRATE_CCH_PATH];
  WIN32_FIND_DATAA find;
  HANDLE hFind = INVALID_HANDLE_VALUE;
  BOOL bLinks;

  bLinks = JoinPath(szPattern, sizeof(szPattern), pszFolder, "*.lnk");
  if (!bLinks && pSubfolders == NULL) goto Exit;
  if (!JoinPath(szPattern, sizeof(szPattern), pszFolder, "*")) goto Exit;
  hFind = FindFirstFileA(szPattern, &find);
  if (hFind == INVALID_HANDLE_VALUE) goto Exit;
  do {
    find.cFileName[sizeof(find.cFileName) - 1] = '\0';
    find.cAlternateFileName[sizeof(find.cAlternateFileName) - 1] = '\0';
    if ((find.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      // A folder named like a shortcut is no shortcut.
      if (pSubfolders != NULL && strcmp(find.cFileName, ".") != 0 && strcmp(find.cFileName, "..") != 0) {
        NoteSubfolder(pSubfolders, find.cFileName);
      }
      continue;
    }
    if (!bLinks || (!HasLinkExtension(find.cFileName) && !HasLinkExtension(find.cAlternateFileName))) continue;
    if (!JoinPath(szLink, sizeof(szLink), pszFolder, find.cFileName)) continue;
    MigrateShortcut(pszFolder, szLink, pPaths);
  } while (FindNextFileA(hFind, &find));

Exit:
  if (hFind != INVALID_HANDLE_VALUE) FindClose(hFind);
}

void MigrateFolderShortcuts(const char* pszFolder, const SHORTCUT_PATHS* pPaths) { ListFolder(pszFolder, pPaths, NULL); }

// Walks the subfolders of a folder by listing it again: the way when their
// names could not all be noted.
static void WalkSubfoldersByListing(const char* pszFolder, const SHORTCUT_PATHS* pPaths) {
  char szPattern[MIGRATE_CCH_PATH];
  char szSubfolder[MIGRATE_CCH_PATH];
  WIN32_FIND_DATAA find;
  HANDLE hFind = INVALID_HANDLE_VALUE;

  if (!JoinPath(szPattern, sizeof(szPattern), pszFolder, "*")) goto Exit;
  hFind = FindFirstFileA(szPattern, &find);
  if (hFind == INVALID_HANDLE_VALUE) goto Exit;
  do {
    if ((find.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) continue;
    find.cFileName[sizeof(find.cFileName) - 1] = '\0';
    if (strcmp(find.cFileName, ".") == 0 || strcmp(find.cFileName, "..") == 0) continue;
    // A subfolder whose path does not fit is skipped with its tree.
    if (!JoinPath(szSubfolder, sizeof(szSubfolder), pszFolder, find.cFileName)) continue;
    MigrateShortcutTree(szSubfolder, pPaths);
  } while (FindNextFileA(hFind, &find));

Exit:
  if (hFind != INVALID_HANDLE_VALUE) FindClose(hFind);
}

void MigrateShortcutTree(const char* pszFolder, const SHORTCUT_PATHS* pPaths) {
  char szSubfolder[MIGRATE_CCH_PATH];
  SUBFOLDERS subfolders = {NULL, 0, 0, FALSE};
  size_t iName;

  // One listing finds the folder's shortcuts and its subfolders; the
  // shortcuts are migrated first, then the subfolders walked in the order
  // the listing gave them.
  ListFolder(pszFolder, pPaths, &subfolders);
  if (subfolders.bIncomplete) {
    WalkSubfoldersByListing(pszFolder, pPaths);
    goto Exit;
  }
  for (iName = 0; iName < subfolders.cbUsed; iName += strlen(subfolders.pNames + iName) + 1) {
    // A subfolder whose path does not fit is skipped with its tree.
    if (!JoinPath(szSubfolder, sizeof(szSubfolder), pszFolder, subfolders.pNames + iName)) continue;
    MigrateShortcutTree(szSubfolder, pPaths);
  }

Exit:
  free(subfolders.pNames);
}

void RecreateDesktopShortcut(const char* pszDesktop, const char* pszClientDir, const SHORTCUT_PATHS* pPaths) {
  char szBase[MIGRATE_CCH_PATH];
  char szLink[MIGRATE_CCH_PATH];
  char szLink2[MIGRATE_CCH_PATH];

  // Without a title, or with names that do not fit, the desktop is left as
  // it is: a cut name would be another file.
  if (pPaths->pszItemTitle[0] == '\0') return;
  if (!JoinPath(szBase, sizeof(szBase), pszDesktop, pPaths->pszItemTitle)) return;
  if (!MakeDesktopLinkNames(szBase, szLink, sizeof(szLink), szLink2, sizeof(szLink2))) return;
  if (_access(pPaths->szManager, 0) == 0) {
    // Saving writes over the old shortcut: when it fails, the old one is
    // still there.
    CreateShortcut(szLink, pPaths->szManager, pszClientDir, pPaths->pszItemTitle);
  } else {
    // A shortcut to a program that is not there is not left behind.
    DeleteFileA(szLink);
  }
  ConvertDesktopShortcut(szBase);
}

void MigrateShellShortcuts(const char* pszInstallDir, const char* pszItemTitle) {
  char szClientDir[MIGRATE_CCH_PATH];
  char szFolder[MIGRATE_CCH_PATH];
  SHORTCUT_PATHS paths;
  BOOL bPaths;
  HRESULT hrInit;

  bPaths = GetClientDirectory(pszInstallDir, szClientDir, sizeof(szClientDir)) &&
           MakeShortcutPaths(&paths, szClientDir, pszItemTitle);
  hrInit = CoInitialize(NULL);
  // Paths that could not be had leave the shortcuts alone; the uninstall
  // entry does not depend on them.
  if (bPaths) {
    if (FindShellFolder("Start Menu", szFolder, sizeof(szFolder))) MigrateShortcutTree(szFolder, &paths);
    if (FindShellFolder("Desktop", szFolder, sizeof(szFolder))) {
      MigrateShortcutTree(szFolder, &paths);
      RecreateDesktopShortcut(szFolder, szClientDir, &paths);
    }
  }
  UpdateUninstallEntries();
  if (SUCCEEDED(hrInit)) CoUninitialize();
}
