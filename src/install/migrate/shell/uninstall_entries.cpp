// The installation's uninstall entry and its uninstaller shortcuts gain the
// option "-c" that names the uninstall extension in the current directory.
#include "shell.h"

#define UNINSTALL_KEY "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"

BOOL HasOption(const char* pszText, const char* pszOption) {
  const unsigned char* pszFound;
  const unsigned char* pszFrom;

  if (pszText == NULL || pszOption == NULL || pszOption[0] == '\0') return FALSE;
  // The search goes by character, so a match never starts on the second
  // byte of a double-byte character, and the byte before a match is a
  // whole character: a blank, or something else.
  for (pszFrom = (const unsigned char*)pszText;
       (pszFound = _mbsstr(pszFrom, (const unsigned char*)pszOption)) != NULL; pszFrom = pszFound + 1) {
    if (pszFound == (const unsigned char*)pszText || pszFound[-1] == ' ' || pszFound[-1] == '\t') return TRUE;
  }
  return FALSE;
}

// The current directory, in cchDirectory bytes; FALSE when it does not fit
// (a cut directory would name another extension).
static BOOL GetCurrentDir(char* pszDirectory, DWORD cchDirectory) {
  DWORD cch = GetCurrentDirectoryA(cchDirectory, pszDirectory);
  if (cch == 0 || cch >= cchDirectory) {
    pszDirectory[0] = '\0';
    return FALSE;
  }
  return TRUE;
}

// The uninstaller's arguments gain " -c" and the extension's path when they
// hold "-f" and no "-c" yet. Arguments that reach the end of the buffer may
// have been cut: writing them back would lose their end. Arguments that
// would grow past 260 characters are left as they are.
static BOOL AddExtensionOption(char* pszArguments, size_t cchArguments, const void* pContext) {
  const char* pszExtension = (const char*)pContext;
  if (strlen(pszArguments) >= cchArguments - 1) return FALSE;
  if (!HasOption(pszArguments, "-f") || HasOption(pszArguments, "-c")) return FALSE;
  return AppendBounded(pszArguments, cchArguments, " -c") && AppendBounded(pszArguments, cchArguments, pszExtension);
}

void UpdateUninstallShortcuts(const char* pszProgramFolder) {
  char szCurrent[MIGRATE_CCH_PATH];
  char szShort[MIGRATE_CCH_PATH];
  char szExtension[MIGRATE_CCH_PATH];
  char szFolder[MIGRATE_CCH_PATH];
  char szPattern[MIGRATE_CCH_PATH];
  char szLink[MIGRATE_CCH_PATH];
  WIN32_FIND_DATAA find;
  HANDLE hFind = INVALID_HANDLE_VALUE;

  if (pszProgramFolder == NULL || pszProgramFolder[0] == '\0') goto Exit;
  if (!GetCurrentDir(szCurrent, sizeof(szCurrent))) goto Exit;
  // The short form keeps the arguments free of blanks; the long one serves
  // when there is no short one.
  if (!GetShortFormOrSame(szCurrent, szShort, sizeof(szShort))) goto Exit;
  if (!JoinPath(szExtension, sizeof(szExtension), szShort, "uninstlx.dll")) goto Exit;

  if (!FindShellFolder("Programs", szFolder, sizeof(szFolder))) goto Exit;
  // A folder or pattern that does not fit would name another folder.
  if (!JoinPath(szFolder, sizeof(szFolder), szFolder, pszProgramFolder)) goto Exit;
  if (!JoinPath(szPattern, sizeof(szPattern), szFolder, "*.lnk")) goto Exit;
  hFind = FindFirstFileA(szPattern, &find);
  if (hFind == INVALID_HANDLE_VALUE) goto Exit;
  do {
    if ((find.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    find.cFileName[sizeof(find.cFileName) - 1] = '\0';
    if (!JoinPath(szLink, sizeof(szLink), szFolder, find.cFileName)) continue;
    EditShortcutArguments(szLink, AddExtensionOption, szExtension);
  } while (FindNextFileA(hFind, &find));

Exit:
  if (hFind != INVALID_HANDLE_VALUE) FindClose(hFind);
}

// TRUE when the command names the folder pszFolder itself: an occurrence
// followed by a backslash, a quote or the end (found by character). Another
// folder whose name only starts with it ("ZAD Client Tools" beside "ZAD
// Client": a blank follows) is another installation, whose entry must not
// change.
static BOOL NamesFolder(const char* pszCommand, const char* pszFolder) {
  const unsigned char* pszFound;
  const unsigned char* pszFrom;
  size_t cchFolder = strlen(pszFolder);
  unsigned char chAfter;

  if (cchFolder == 0) return FALSE;
  for (pszFrom = (const unsigned char*)pszCommand;
       (pszFound = _mbsstr(pszFrom, (const unsigned char*)pszFolder)) != NULL; pszFrom = pszFound + 1) {
    chAfter = pszFound[cchFolder];
    if (pszFolder[cchFolder - 1] == '\\' || chAfter == '\\' || chAfter == '"' || chAfter == '\0') return TRUE;
  }
  return FALSE;
}

// Extends the uninstall command of one entry whose command names the
// current directory; TRUE when the entry is the installation's (the
// command names the directory), whether or not it changed.
static BOOL UpdateUninstallEntry(HKEY hEntry, const char* pszCurrent) {
  char szCommand[MIGRATE_CCH_PATH];
  char szOption[MIGRATE_CCH_PATH];
  DWORD dwType = REG_NONE;

  // Only text can be a command; a value that does not fit whole is not
  // this installation's as far as anyone can tell.
  if (!ReadRegistryText(hEntry, "UninstallString", szCommand, sizeof(szCommand), &dwType)) return FALSE;
  if (dwType != REG_SZ && dwType != REG_EXPAND_SZ) return FALSE;
  if (!NamesFolder(szCommand, pszCurrent)) return FALSE;
  if (HasOption(szCommand, "-c")) return TRUE;
  // A command that would grow past 260 characters is left as it is; the
  // type it had stays (an expandable command keeps its variables).
  if (!FormatBounded(szOption, sizeof(szOption), " -c\"%s\\uninstlx.dll\"", pszCurrent)) return TRUE;
  if (!AppendBounded(szCommand, sizeof(szCommand), szOption)) return TRUE;
  RegSetValueExA(hEntry, "UninstallString", 0, dwType, (const BYTE*)szCommand, (DWORD)strlen(szCommand) + 1);
  return TRUE;
}

void UpdateUninstallEntries(void) {
  char szCurrent[MAX_PATH];
  char szName[MAX_PATH];
  HKEY hUninstall = NULL;
  HKEY hEntry = NULL;
  DWORD dwIndex;
  DWORD cchName;
  BOOL bFound = FALSE;

  if (!GetCurrentDir(szCurrent, sizeof(szCurrent))) goto Exit;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, 0, KEY_ALL_ACCESS, &hUninstall) != ERROR_SUCCESS) {
    hUninstall = NULL;
    goto Exit;
  }
  // Only the first entry whose command names the directory is the
  // installation's.
  for (dwIndex = 0; !bFound; dwIndex++) {
    cchName = sizeof(szName);
    if (RegEnumKeyExA(hUninstall, dwIndex, szName, &cchName, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
    szName[sizeof(szName) - 1] = '\0';
    if (RegOpenKeyExA(hUninstall, szName, 0, KEY_ALL_ACCESS, &hEntry) != ERROR_SUCCESS) {
      hEntry = NULL;
      continue;
    }
    bFound = UpdateUninstallEntry(hEntry, szCurrent);
    RegCloseKey(hEntry);
    hEntry = NULL;
  }
  // The entry's name is the installation's folder under Programs. NT before
  // 4 has no Start Menu, and its callers no COM.
  if (bFound && !IsNTBefore4()) UpdateUninstallShortcuts(szName);

Exit:
  if (hEntry != NULL) RegCloseKey(hEntry);
  if (hUninstall != NULL) RegCloseKey(hUninstall);
}
