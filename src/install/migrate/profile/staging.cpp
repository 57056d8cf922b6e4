// Staging of the profile files: backups, installing the shipped copies, and
// replacing files that another process holds, now or at the next restart.
#include "profile.h"

BOOL g_bRestartNeeded = FALSE;
UINT g_uRenameCounter = 100;

// TRUE when the text ends with a backslash that is a character of its own
// (on code page 932 the byte 0x5C can be the second byte of a character).
static BOOL EndsWithBackslash(const char* pszText) {
  const char* pszLast = (const char*)_mbsrchr((const unsigned char*)pszText, '\\');
  return pszLast != NULL && pszLast[1] == '\0';
}

// The 8.3 form of an existing path into MIGRATE_CCH_PATH bytes; had only when
// the platform gives between 1 and 259 characters.
static BOOL GetShortForm(const char* pszPath, char* pszShort) {
  DWORD cch = GetShortPathNameA(pszPath, pszShort, MIGRATE_CCH_PATH);
  if (cch == 0 || cch > MIGRATE_CCH_PATH - 2) {
    pszShort[0] = '\0';
    return FALSE;
  }
  return TRUE;
}

// Clears the read-only attribute of a file that has it; others stay as they are.
static void ClearReadOnly(const char* pszPath) {
  DWORD dwAttributes = GetFileAttributesA(pszPath);
  if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesA(pszPath, dwAttributes & ~(DWORD)FILE_ATTRIBUTE_READONLY);
  }
}

// Creates an empty file where none is; an existing file is left as it is.
static BOOL CreateEmptyFile(const char* pszPath) {
  FILE* pFile = fopen(pszPath, "ab");
  if (pFile == NULL) return FALSE;
  fclose(pFile);
  return TRUE;
}

BOOL MakeSiblingName(char* pszName, size_t cchName, const char* pszPath, const char* pszExtension) {
  char* pszComponent;
  char* pszDot;

  if (pszName == NULL || cchName == 0) return FALSE;
  if (pszPath == NULL || !CopyBounded(pszName, cchName, pszPath)) goto Fail;
  // Only a dot in the last component starts an extension; a dot in a folder
  // name does not.
  pszComponent = (char*)_mbsrchr((unsigned char*)pszName, '\\');
  pszComponent = pszComponent != NULL ? pszComponent + 1 : pszName;
  pszDot = (char*)_mbsrchr((unsigned char*)pszComponent, '.');
  if (pszDot != NULL) *pszDot = '\0';
  if (!AppendBounded(pszName, cchName, pszExtension)) goto Fail;
  return TRUE;

Fail:
  pszName[0] = '\0';
  return FALSE;
}

BOOL StageFile(const char* pszFileName, const char* pszDirectory, DWORD dwFlags, char* pszPath) {
  return StageFileEx(pszFileName, pszDirectory, dwFlags, pszPath, NULL);
}

BOOL StageFileEx(const char* pszFileName, const char* pszDirectory, DWORD dwFlags, char* pszPath, BOOL* pbBackedUp) {
  char szTarget[MIGRATE_CCH_PATH];
  char szShipped[PROFILE_CCH_SIBLING];
  BOOL bExisted = FALSE;
  BOOL bRestore;
  DWORD dwError;

  pszPath[0] = '\0';
  if (pbBackedUp != NULL) *pbBackedUp = TRUE;
  // No name would stand for the directory itself, which is never backed up,
  // moved or replaced.
  if (pszFileName == NULL || pszFileName[0] == '\0' || pszDirectory == NULL) goto Exit;
  // A directory and name of more than 259 characters together would lose the
  // name: nothing is done, and a request to act on the file is reported as a
  // copy that failed for a name that is too long.
  if (strlen(pszDirectory) + strlen(pszFileName) > MIGRATE_CCH_PATH - 2) {
    if ((dwFlags & (STAGE_BACKUP | STAGE_RESTORE | STAGE_RESTORE_IF_MISSING)) != 0 && (dwFlags & STAGE_QUIET) == 0) {
      ReportFileError(IDS_COPY_FAILED, pszFileName, pszDirectory, ERROR_BUFFER_OVERFLOW);
    }
    goto Exit;
  }
  CopyBounded(szTarget, sizeof(szTarget), pszDirectory);
  AppendBounded(szTarget, sizeof(szTarget), pszFileName);
  MakeSiblingName(szShipped, sizeof(szShipped), szTarget, ".Src");  // at most 263 characters: fits

  bExisted = _access(szTarget, 0) == 0;
  bRestore = (dwFlags & STAGE_RESTORE) != 0 || ((dwFlags & STAGE_RESTORE_IF_MISSING) != 0 && !bExisted);

  if (bExisted) {
    if ((dwFlags & STAGE_BACKUP) != 0) {
      BOOL bByMove = (dwFlags & STAGE_BACKUP_BY_MOVE) != 0;
      // Moving the file away when no shipped copy is there to take its place
      // would leave the client without the file: back it up by copy instead.
      if (bByMove && bRestore && _access(szShipped, 0) != 0) bByMove = FALSE;
      // The shipped copy never replaces a file whose backup failed (the
      // failure is reported): the user's file would be lost with no copy.
      if (!BackupFile(szTarget, bByMove)) {
        bRestore = FALSE;
        if (pbBackedUp != NULL) *pbBackedUp = FALSE;
      }
    }
    CopyBounded(pszPath, MIGRATE_CCH_PATH, szTarget);
  }

  if (bRestore) {
    // A missing shipped copy installs nothing and is not reported.
    if (_access(szShipped, 0) != 0) goto Exit;
    if (!CopyFileA(szShipped, szTarget, FALSE)) {
      dwError = GetLastError();
      if (dwError == ERROR_SHARING_VIOLATION && ReplaceFileInUse(szShipped, szTarget)) goto Exit;
      if ((dwFlags & STAGE_QUIET) == 0) ReportFileError(IDS_COPY_FAILED, szShipped, szTarget, dwError);
    }
  }

Exit:
  return bExisted;
}

BOOL BackupFile(const char* pszPath, BOOL bByMove) {
  char szBackup[PROFILE_CCH_SIBLING];
  BOOL bRet = FALSE;
  DWORD dwError;

  // A path that is too long, or whose backup name would not fit, is not
  // backed up under a cut name.
  if (pszPath == NULL || strlen(pszPath) > MIGRATE_CCH_PATH - 1) goto Exit;
  if (!MakeSiblingName(szBackup, sizeof(szBackup), pszPath, ".Bak")) goto Exit;

  ClearReadOnly(pszPath);
  ClearReadOnly(szBackup);
  DeleteFileA(szBackup);

  if (bByMove) {
    if (MoveFileA(pszPath, szBackup)) {
      bRet = TRUE;
      goto Exit;
    }
    dwError = GetLastError();
    if (dwError == ERROR_SHARING_VIOLATION && ReplaceAtRestart(pszPath, szBackup)) {
      bRet = TRUE;
      goto Exit;
    }
    ReportFileError(IDS_MOVE_FAILED, pszPath, szBackup, dwError);
  } else {
    if (CopyFileA(pszPath, szBackup, FALSE)) {
      bRet = TRUE;
      goto Exit;
    }
    dwError = GetLastError();
    if (dwError == ERROR_SHARING_VIOLATION && ReplaceFileInUse(pszPath, szBackup)) {
      bRet = TRUE;
      goto Exit;
    }
    ReportFileError(IDS_COPY_FAILED, pszPath, szBackup, dwError);
  }

Exit:
  return bRet;
}

BOOL ReplaceFileInUse(const char* pszSource, const char* pszTarget) {
  char szDirectory[MIGRATE_CCH_PATH];
  char szTemp[MIGRATE_CCH_PATH];
  char szShortTemp[MIGRATE_CCH_PATH];
  char szShortTarget[MIGRATE_CCH_PATH];
  const char* pszLast;
  size_t cchDirectory;
  BOOL bMovedAside = FALSE;
  BOOL bRet = FALSE;

  if (pszSource == NULL || pszTarget == NULL) goto Exit;
  if (CopyFileA(pszSource, pszTarget, FALSE)) {
    bRet = TRUE;
    goto Exit;
  }

  // The temporary file goes into the target's own directory, which must
  // leave room for its name.
  pszLast = (const char*)_mbsrchr((const unsigned char*)pszTarget, '\\');
  if (pszLast == NULL) goto Exit;
  cchDirectory = (size_t)(pszLast - pszTarget) + 1;
  if (cchDirectory > 246) goto Exit;
  memcpy(szDirectory, pszTarget, cchDirectory);
  szDirectory[cchDirectory] = '\0';
  if (GetTempFileNameA(szDirectory, "QVN", 0, szTemp) == 0) goto Exit;

  // Move the target aside onto the temporary name. NT renames a module that
  // is running; Windows 9x has no MoveFileExA and renames by 8.3 names.
  if (IsWindowsNT() && MoveFileExA(pszTarget, szTemp, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    bMovedAside = TRUE;
  } else if (IsWindows9x() && GetShortForm(szTemp, szShortTemp) && GetShortForm(pszTarget, szShortTarget)) {
    DeleteFileA(szShortTemp);
    bMovedAside = MoveFileA(szShortTarget, szShortTemp);
  }

  if (bMovedAside) {
    if (CopyFileA(pszSource, pszTarget, FALSE)) {
      // The old content is deleted at the restart; the copy is what counts.
      ReplaceAtRestart(szTemp, NULL);
      bRet = TRUE;
    } else {
      // The old content now lives only under the temporary name: put it
      // back instead of having it deleted at the restart.
      DeleteFileA(pszTarget);
      MoveFileA(szTemp, pszTarget);
    }
    goto Exit;
  }

  // The target cannot be moved: the new content waits under the temporary
  // name and takes the target's place at the restart.
  DeleteFileA(szTemp);
  if (!CopyFileA(pszSource, szTemp, FALSE)) goto Exit;
  bRet = ReplaceAtRestart(szTemp, pszTarget);
  if (!bRet) DeleteFileA(szTemp);

Exit:
  return bRet;
}

BOOL ReplaceAtRestart(const char* pszSource, const char* pszTarget) {
  char szShortSource[MIGRATE_CCH_PATH];
  char szShortTarget[MIGRATE_CCH_PATH];
  char szRenameFile[MIGRATE_CCH_PATH];
  char szKey[MIGRATE_CCH_PATH];
  UINT cchWindowsDir;
  BOOL bPlaceholder = FALSE;
  BOOL bRet = FALSE;

  if (pszSource == NULL) goto Exit;

  if (IsWindowsNT()) {
    if (pszTarget != NULL) {
      if (MoveFileExA(pszTarget, NULL, MOVEFILE_DELAY_UNTIL_REBOOT) &&
          MoveFileExA(pszSource, pszTarget, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        bRet = TRUE;
      } else {
        bRet = MoveFileExA(pszSource, pszTarget, MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH);
      }
    } else {
      bRet = MoveFileExA(pszSource, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
    if (bRet) g_bRestartNeeded = TRUE;
    goto Exit;
  }

  if (!IsWindows9x()) goto Exit;

  // wininit.ini renames by 8.3 names only, and a target that does not exist
  // yet has none: it is created empty so that it has one. The rename at the
  // restart replaces it; if scheduling fails it is removed again.
  if (pszTarget != NULL && !GetShortForm(pszTarget, szShortTarget)) {
    if (GetFileAttributesA(pszTarget) != INVALID_FILE_ATTRIBUTES || !CreateEmptyFile(pszTarget)) goto Exit;
    bPlaceholder = TRUE;
    if (!GetShortForm(pszTarget, szShortTarget)) goto Exit;
  }
  if (!GetShortForm(pszSource, szShortSource)) goto Exit;

  cchWindowsDir = GetWindowsDirectoryA(szRenameFile, sizeof(szRenameFile));
  if (cchWindowsDir == 0 || cchWindowsDir > 248) goto Exit;
  if (!EndsWithBackslash(szRenameFile)) AppendBounded(szRenameFile, sizeof(szRenameFile), "\\");
  AppendBounded(szRenameFile, sizeof(szRenameFile), "wininit.ini");

  if (pszTarget != NULL) {
    CopyBounded(szKey, sizeof(szKey), szShortTarget);
  } else {
    // Deletions all go to "NUL", but a profile key can hold one value only:
    // each gets a key of its own.
    g_uRenameCounter = (g_uRenameCounter + 1) % 0xFFFF;
    FormatBounded(szKey, 11, "NULQVN%.4X", g_uRenameCounter);
  }
  if (WritePrivateProfileStringA("Rename", szKey, szShortSource, szRenameFile)) {
    g_bRestartNeeded = TRUE;
    bRet = TRUE;
  }

Exit:
  if (!bRet && bPlaceholder) DeleteFileA(pszTarget);
  return bRet;
}
