// Profile reads and writes shared by the profile steps, section copies, and
// the format-version test of a profile file.
#include "messages.h"
#include "profile.h"

// The files a read or a write failed for during this run, each shown once.
#define PROFILE_MAX_FAILED_FILES 8
typedef struct FAILED_FILES {
  char aszFiles[PROFILE_MAX_FAILED_FILES][MIGRATE_CCH_PATH];
  int cFiles;
} FAILED_FILES;
static FAILED_FILES g_unreadFiles;
static FAILED_FILES g_unwrittenFiles;
static BOOL g_bReadFailed = FALSE;

static BOOL IsListed(const FAILED_FILES* pList, const char* pszFile) {
  for (int i = 0; i < pList->cFiles; i++) {
    if (_mbsicmp((const unsigned char*)pList->aszFiles[i], (const unsigned char*)TextOrEmpty(pszFile)) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

// A name that does not fit, or one past the eighth, is not noted: its
// failures go on being shown, which loses nothing.
static void List(FAILED_FILES* pList, const char* pszFile) {
  if (pList->cFiles < PROFILE_MAX_FAILED_FILES &&
      CopyBounded(pList->aszFiles[pList->cFiles], MIGRATE_CCH_PATH, TextOrEmpty(pszFile))) {
    pList->cFiles++;
  }
}

void ForgetProfileFailures(void) {
  g_unreadFiles.cFiles = 0;
  g_unwrittenFiles.cFiles = 0;
  g_bReadFailed = FALSE;
}

BOOL ProfileReadFailed(void) { return g_bReadFailed; }

// TRUE for the last error of a read that failed. A missing file holds no
// entries, which is a true answer; a list cut to its buffer is the caller's
// to read again.
static BOOL IsReadFailure(DWORD dwError) {
  return dwError != ERROR_SUCCESS && dwError != ERROR_FILE_NOT_FOUND && dwError != ERROR_MORE_DATA &&
         dwError != ERROR_INSUFFICIENT_BUFFER;
}

// Notes the outcome of a read whose last error was cleared before it.
static void NoteRead(const char* pszFile) {
  DWORD dwError = GetLastError();
  if (!IsReadFailure(dwError)) return;
  g_bReadFailed = TRUE;
  if (IsListed(&g_unreadFiles, pszFile)) return;
  ReportFileError(IDS_READ_FAILED, TextOrEmpty(pszFile), NULL, dwError);
  List(&g_unreadFiles, pszFile);
  SetLastError(dwError);
}

DWORD ReadProfileText(const char* pszSection, const char* pszKey, const char* pszDefault, char* pszBuffer,
                      DWORD cchBuffer, const char* pszFile) {
  SetLastError(ERROR_SUCCESS);
  DWORD cch = GetPrivateProfileStringA(pszSection, pszKey, pszDefault, pszBuffer, cchBuffer, pszFile);
  NoteRead(pszFile);
  return cch;
}

UINT ReadProfileInt(const char* pszSection, const char* pszKey, INT nDefault, const char* pszFile) {
  SetLastError(ERROR_SUCCESS);
  UINT uValue = GetPrivateProfileIntA(pszSection, pszKey, nDefault, pszFile);
  NoteRead(pszFile);
  return uValue;
}

char* ReadKeyList(const char* pszSection, const char* pszFile, BOOL* pbUnreadable) {
  char* pList = NULL;
  DWORD cbList = 1024;
  BOOL bUnreadable = FALSE;

  for (;;) {
    pList = (char*)malloc(cbList);
    if (pList == NULL) {
      ShowFormattedMessage(IDS_NO_MEMORY, (unsigned long)cbList);
      bUnreadable = TRUE;
      goto Exit;
    }
    DWORD cch = ReadProfileText(pszSection, NULL, "", pList, cbList, pszFile);
    if (IsReadFailure(GetLastError())) {
      // A file that cannot be read reads like a missing section; only the
      // error tells the two apart.
      bUnreadable = TRUE;
      free(pList);
      pList = NULL;
      goto Exit;
    }
    if (cch == 0) {
      free(pList);
      pList = NULL;
      goto Exit;
    }
    if (cch == cbList - 2) {
      // The list was cut: the platform gives size - 2. Read it again into a
      // buffer twice as large, so that a list of any length takes a few
      // reads (the test of a cut list is the same for every size).
      free(pList);
      pList = NULL;
      if (cbList > 0x7FFFFFFF / 2) {
        ShowFormattedMessage(IDS_NO_MEMORY, (unsigned long)cbList);
        bUnreadable = TRUE;
        goto Exit;
      }
      cbList *= 2;
      continue;
    }
    // Keep only what the list needs; if that fails the larger block, which
    // the platform already ended, serves as well.
    char* pShrunk = (char*)realloc(pList, cch + 1);
    if (pShrunk != NULL) pList = pShrunk;
    pList[cch] = '\0';
    goto Exit;
  }

Exit:
  if (pbUnreadable != NULL) *pbUnreadable = bUnreadable;
  return pList;
}

BOOL ReadProfileValue(const char* pszSection, const char* pszKey, const char* pszDefault, char* pszValue,
                      size_t cchValue, const char* pszFile) {
  // One byte more than the longest value, so that a longer value shows as
  // too long instead of coming back cut.
  char szProbe[MIGRATE_CCH_VALUE + 1];

  if (pszValue == NULL || cchValue == 0) return FALSE;
  if (cchValue > MIGRATE_CCH_VALUE) cchValue = MIGRATE_CCH_VALUE;
  DWORD cch = ReadProfileText(pszSection, pszKey, pszDefault, szProbe, sizeof(szProbe), pszFile);
  CopyBounded(pszValue, cchValue, szProbe);
  return cch < cchValue;
}

BOOL ProfileWriteFailed(const char* pszFile) { return IsListed(&g_unwrittenFiles, pszFile); }

BOOL WriteProfileEntry(const char* pszSection, const char* pszKey, const char* pszValue, const char* pszFile) {
  if (ProfileWriteFailed(pszFile)) return FALSE;
  BOOL bRet = WritePrivateProfileStringA(pszSection, pszKey, pszValue, pszFile);
  if (!bRet) {
    ShowFormattedMessage(IDS_WRITE_FAILED, TextOrEmpty(pszSection), TextOrEmpty(pszKey), TextOrEmpty(pszValue),
                         TextOrEmpty(pszFile));
    List(&g_unwrittenFiles, pszFile);
    return FALSE;
  }
  return bRet;
}

BOOL WriteEntryTable(const PROFILE_ENTRY* pTable, const char* pszFile) {
  BOOL bRet = TRUE;
  for (const PROFILE_ENTRY* pRow = pTable; pRow != NULL && pRow->pszSection != NULL; pRow++) {
    if (!WriteProfileEntry(pRow->pszSection, pRow->pszKey, pRow->pszValue, pszFile)) bRet = FALSE;
  }
  return bRet;
}

// Copies the non-empty entries of section pszSection of pszSourcePath into
// pszTargetSection of pszTargetPath: the work of both section copies.
static BOOL CopySectionEntries(const char* pszSection, const char* pszSourcePath, const char* pszTargetSection,
                               const char* pszTargetPath) {
  char szValue[MIGRATE_CCH_VALUE];
  char* pList = NULL;
  BOOL bRet = FALSE;

  pList = ReadKeyList(pszSection, pszSourcePath, NULL);
  if (pList == NULL) {
    ShowFormattedMessage(IDS_MISSING_SECTION, TextOrEmpty(pszSourcePath));
    goto Exit;
  }

  bRet = TRUE;
  for (const char* pszKey = pList; *pszKey != '\0'; pszKey += strlen(pszKey) + 1) {
    if (!ReadProfileValue(pszSection, pszKey, "", szValue, sizeof(szValue), pszSourcePath)) {
      // A value cut to the buffer would be another value: it is not copied.
      ShowFormattedMessage(IDS_WRITE_FAILED, TextOrEmpty(pszTargetSection), pszKey, szValue, pszTargetPath);
      bRet = FALSE;
      continue;
    }
    if (szValue[0] == '\0') continue;
    if (!WriteProfileEntry(pszTargetSection, pszKey, szValue, pszTargetPath)) bRet = FALSE;
  }

Exit:
  free(pList);
  return bRet;
}

BOOL CopyProfileSection(const char* pszSection, const char* pszFile, const char* pszTargetSection) {
  return CopySectionEntries(pszSection, pszFile, pszTargetSection, pszFile);
}

BOOL CopySectionToFile(const char* pszSection, const char* pszSourceFile, const char* pszTargetFile) {
  // A file that is not there holds no section: its list reads as missing.
  if (pszSourceFile == NULL || pszTargetFile == NULL) {
    ShowFormattedMessage(IDS_MISSING_SECTION, TextOrEmpty(pszSourceFile));
    return FALSE;
  }
  return CopySectionEntries(pszSection, pszSourceFile, pszSection, pszTargetFile);
}

BOOL HasProfileSections(const char* pszFile) {
  char szNames[16];
  // The start of the section list (a cut list still gives its length);
  // a file that cannot be read gives none.
  return ReadProfileText(NULL, NULL, "", szNames, sizeof(szNames), pszFile) > 0;
}

BOOL IsOldFormatProfile(const char* pszFile) {
  char szVersion[MIGRATE_CCH_VALUE];
  // Only the first character matters, so a cut value reads the same.
  DWORD cch = ReadProfileText("RAVarozu", "Version", "2", szVersion, sizeof(szVersion), pszFile);
  return cch == 0 || szVersion[0] == '1';
}
