// Profile reads and writes shared by the profile steps, the format-version
// test of a profile file, and the messages that report their failures.
#include "profile.h"

#include <stdarg.h>

#include "qvnmui.h"

char g_szMessage[MIGRATE_CCH_FORMAT] = "";

// A null text (a deletion, an absent path) shows as an empty one.
static const char* TextOrEmpty(const char* pszText) { return pszText != NULL ? pszText : ""; }

// Ends a message that did not fit its buffer on a whole character and marks
// the cut with "...": a long section, value or path is shown cut rather than
// the message not at all, and never with half a double-byte character.
static void MarkCutMessage(char* pszText, size_t cbText) {
  const size_t cchKeep = cbText - 4;  // room for "..." and the NUL
  size_t i = 0;
  while (pszText[i] != '\0') {
    size_t cchChar = (IsDBCSLeadByte((BYTE)pszText[i]) && pszText[i + 1] != '\0') ? 2 : 1;
    if (i + cchChar > cchKeep) break;
    i += cchChar;
  }
  pszText[i] = '\0';
  AppendBounded(pszText, cbText, "...");
}

// Loads the format text of uStringId, formats it with the arguments into a
// message of MIGRATE_CCH_MESSAGE bytes and shows it with MB_OK.
static void ShowFormattedMessage(UINT uStringId, ...) {
  char szText[MIGRATE_CCH_MESSAGE];
  va_list args;

  g_szMessage[0] = '\0';
  LoadStringA(g_hResourceModule, uStringId, g_szMessage, sizeof(g_szMessage));

  va_start(args, uStringId);
  int cch = vsnprintf(szText, sizeof(szText), g_szMessage, args);
  va_end(args);
  // Some runtimes give -1 for a cut text and leave it without its NUL.
  szText[sizeof(szText) - 1] = '\0';
  if (cch < 0 || (size_t)cch >= sizeof(szText)) MarkCutMessage(szText, sizeof(szText));
  QVNMUI_MessageBoxA(NULL, szText, g_szCaption, MB_OK);
}

char* ReadKeyListEx(const char* pszSection, const char* pszFile, BOOL* pbUnreadable) {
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
    SetLastError(ERROR_SUCCESS);
    DWORD cch = GetPrivateProfileStringA(pszSection, NULL, "", pList, cbList, pszFile);
    if (cch == 0) {
      // A file held by another process reads like a missing section; only
      // the error tells the two apart.
      if (GetLastError() == ERROR_SHARING_VIOLATION) bUnreadable = TRUE;
      free(pList);
      pList = NULL;
      goto Exit;
    }
    if (cch == cbList - 2) {
      // The list was cut: the platform gives size - 2. Read it again into a
      // larger buffer.
      free(pList);
      pList = NULL;
      cbList += 1024;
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

char* ReadKeyList(const char* pszSection, const char* pszFile) { return ReadKeyListEx(pszSection, pszFile, NULL); }

BOOL ReadProfileValue(const char* pszSection, const char* pszKey, const char* pszDefault, char* pszValue,
                      size_t cchValue, const char* pszFile) {
  // One byte more than the longest value, so that a longer value shows as
  // too long instead of coming back cut.
  char szProbe[MIGRATE_CCH_VALUE + 1];

  if (pszValue == NULL || cchValue == 0) return FALSE;
  if (cchValue > MIGRATE_CCH_VALUE) cchValue = MIGRATE_CCH_VALUE;
  DWORD cch = GetPrivateProfileStringA(pszSection, pszKey, pszDefault, szProbe, sizeof(szProbe), pszFile);
  CopyBounded(pszValue, cchValue, szProbe);
  return cch < cchValue;
}

BOOL WriteProfileEntry(const char* pszSection, const char* pszKey, const char* pszValue, const char* pszFile) {
  BOOL bRet = WritePrivateProfileStringA(pszSection, pszKey, pszValue, pszFile);
  if (!bRet) {
    ShowFormattedMessage(IDS_WRITE_FAILED, TextOrEmpty(pszSection), TextOrEmpty(pszKey), TextOrEmpty(pszValue),
                         TextOrEmpty(pszFile));
    return 0;
  }
  return bRet;
}

BOOL WriteEntryTable(const PROFILE_ENTRY* pTable, const char* pszFile) {
  for (const PROFILE_ENTRY* pRow = pTable; pRow != NULL && pRow->pszSection != NULL; pRow++) {
    WriteProfileEntry(pRow->pszSection, pRow->pszKey, pRow->pszValue, pszFile);
  }
  return TRUE;
}

BOOL CopyProfileSection(const char* pszSection, const char* pszFile, const char* pszTargetSection,
                        const char* pszDirectory) {
  char szTargetPath[MIGRATE_CCH_PATH];
  char szSourcePath[PROFILE_CCH_SIBLING];
  char szValue[MIGRATE_CCH_VALUE];
  const char* pszSourcePath = pszFile;
  const char* pszTargetPath = pszFile;
  char* pList = NULL;
  BOOL bRet = FALSE;

  if (pszDirectory != NULL) {
    // From the backup of a staged file into the file. A directory and name
    // that do not fit together name no file of ours: as a missing file.
    if (!CopyBounded(szTargetPath, sizeof(szTargetPath), pszDirectory) ||
        !AppendBounded(szTargetPath, sizeof(szTargetPath), pszFile) || _access(szTargetPath, 0) != 0 ||
        !MakeSiblingName(szSourcePath, sizeof(szSourcePath), szTargetPath, ".Bak")) {
      ShowFormattedMessage(IDS_MISSING_SECTION, TextOrEmpty(pszFile));
      goto Exit;
    }
    pszSourcePath = szSourcePath;
    pszTargetPath = szTargetPath;
    pszTargetSection = pszSection;
  }

  pList = ReadKeyList(pszSection, pszSourcePath);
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

BOOL IsOldFormatProfile(const char* pszFile) {
  char szVersion[MIGRATE_CCH_VALUE];
  // Only the first character matters, so a cut value reads the same.
  DWORD cch = GetPrivateProfileStringA("RAVarozu", "Version", "2", szVersion, sizeof(szVersion), pszFile);
  return cch == 0 || szVersion[0] == '1';
}

void ReportFileError(UINT uStringId, const char* pszFirstPath, const char* pszSecondPath, DWORD dwError) {
  char* pszSystemText = NULL;
  char* pszText = NULL;
  size_t cbText;

  g_szMessage[0] = '\0';
  LoadStringA(g_hResourceModule, uStringId, g_szMessage, sizeof(g_szMessage));
  QVNMUI_FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
                        NULL, dwError, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), (LPSTR)&pszSystemText, 0, NULL);

  // The format text with its four arguments and room for the number: the
  // message always fits.
  cbText = strlen(g_szMessage) + strlen(TextOrEmpty(pszFirstPath)) + strlen(TextOrEmpty(pszSecondPath)) +
           strlen(TextOrEmpty(pszSystemText)) + 15;
  pszText = (char*)malloc(cbText);
  if (pszText == NULL) goto Exit;
  FormatBounded(pszText, cbText, g_szMessage, (unsigned long)dwError, TextOrEmpty(pszFirstPath),
                TextOrEmpty(pszSecondPath), TextOrEmpty(pszSystemText));
  QVNMUI_MessageBoxA(NULL, pszText, g_szCaption, MB_OK | MB_ICONEXCLAMATION);

Exit:
  free(pszText);
  if (pszSystemText != NULL) LocalFree(pszSystemText);
}
