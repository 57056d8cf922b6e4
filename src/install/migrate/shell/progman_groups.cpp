// Program Manager groups (Windows NT before 4). As a DDE client of Program
// Manager the step lists the groups, reads each group's items and replaces
// the former connection manager's item, the former help file's item and the
// uninstaller item by sending commands; last it extends the uninstall entry.
//
// Program Manager's replies are read as bytes of a known size, never as
// texts that must end with a NUL: a reply may end in a bare CR, hold no CR
// or lack its NUL, and no search steps past it. A line is the text before a
// CR; the LF after the CR is skipped only when it is there.
#include "migrate.h"
#include "shell/progman_groups.h"
#include "shell/shell.h"
#include "steps.h"

#define PROGMAN_CB_GROUP_LIST 1024
#define PROGMAN_CB_GROUP_ITEMS 4096
#define PROGMAN_TIMEOUT_LIST 1000
#define PROGMAN_TIMEOUT_GROUP 5000
#define PROGMAN_TIMEOUT_COMMAND 5000

// The conversation, alive for one call of MigrateProgmanGroups.
static DWORD g_idInst = 0;
static HCONV g_hConv = NULL;
static HSZ g_hszProgman = NULL;

// The replacement set, computed once before the first group is visited.
// A text that does not fit in 259 characters is empty, and the case that
// needs it is not looked for: a cut path would name another file.
typedef struct {
  char szClientDir[PROGMAN_CCH_TEXT];    // D
  char szManagerPath[PROGMAN_CCH_TEXT];  // D\hxcmgr32.exe
  char szManagerCommand[PROGMAN_CCH_TEXT];  // "D\lx.exe"
  char szHelpPath[PROGMAN_CCH_TEXT];     // D\hxcpub.hlp
  char szHelpCommand[PROGMAN_CCH_TEXT];  // "D\lxguide.hlp"
  char szUninstallMarker[PROGMAN_CCH_TEXT];  // -f + short D + \Uninst.isu
  char szDefaultDir[PROGMAN_CCH_TEXT + 1];   // " + D (no closing quote)
} REPLACEMENTS;

static REPLACEMENTS g_replacements;

HDDEDATA CALLBACK ProgmanDdeCallback(UINT uType, UINT uFmt, HCONV hConv, HSZ hsz1, HSZ hsz2, HDDEDATA hData,
                                     ULONG_PTR dwData1, ULONG_PTR dwData2) {
  (void)uFmt;
  (void)hConv;
  (void)hsz1;
  (void)hsz2;
  (void)hData;
  (void)dwData1;
  (void)dwData2;
  if (uType == XTYP_ADVDATA) return (HDDEDATA)(ULONG_PTR)DDE_FACK;
  return NULL;
}

// Copies the cch bytes at pText into a buffer of cbBuffer bytes as a text.
// FALSE, with an empty buffer, when they do not fit or hold a NUL: the
// piece would be cut.
static BOOL CopyPiece(char* pszBuffer, size_t cbBuffer, const char* pText, size_t cch) {
  if (cbBuffer == 0) return FALSE;
  pszBuffer[0] = '\0';
  if (cch >= cbBuffer || memchr(pText, '\0', cch) != NULL) return FALSE;
  memcpy(pszBuffer, pText, cch);
  pszBuffer[cch] = '\0';
  return TRUE;
}

// The next line of the cbText bytes at pText from *pcbPos on: its start and
// length, *pcbPos moved past its CR (and past an LF right after it inside
// the text). FALSE when no CR follows: text after the last CR is no line.
static BOOL NextLine(const char* pText, DWORD cbText, DWORD* pcbPos, const char** ppLine, size_t* pcchLine) {
  const char* pCr;
  DWORD cbAfter;
  if (*pcbPos >= cbText) return FALSE;
  pCr = (const char*)memchr(pText + *pcbPos, '\r', cbText - *pcbPos);
  if (pCr == NULL) return FALSE;
  *ppLine = pText + *pcbPos;
  *pcchLine = (size_t)(pCr - *ppLine);
  cbAfter = (DWORD)(pCr - pText) + 1;
  if (cbAfter < cbText && pText[cbAfter] == '\n') cbAfter++;
  *pcbPos = cbAfter;
  return TRUE;
}

// One request: the reply copied into pBuffer from the byte after its first
// line when bItemsOnly. See RequestGroupList for the contract.
static BOOL RequestReply(const char* pszItem, DWORD dwTimeout, BOOL bItemsOnly, char* pBuffer, DWORD* pcbCapacity) {
  HSZ hszItem = NULL;
  HDDEDATA hData = NULL;
  LPBYTE pData = NULL;
  DWORD cbData = 0;
  DWORD cbStart = 0;
  DWORD cbCapacity = *pcbCapacity;
  BOOL bRet = TRUE;

  *pcbCapacity = 0;
  if (g_idInst == 0) goto Exit;
  hszItem = DdeCreateStringHandleA(g_idInst, pszItem, CP_WINANSI);
  if (hszItem == NULL) goto Exit;
  hData = DdeClientTransaction(NULL, 0, g_hConv, hszItem, CF_TEXT, XTYP_REQUEST, dwTimeout, NULL);
  DdeFreeStringHandle(g_idInst, hszItem);
  hszItem = NULL;
  if (hData == NULL) goto Exit;
  pData = DdeAccessData(hData, &cbData);
  if (pData == NULL) goto Exit;
  if (cbData > cbCapacity) {
    *pcbCapacity = cbData;
    bRet = FALSE;
    goto Exit;
  }
  if (bItemsOnly) {
    // The line that describes the group is dropped; without a CR the
    // reply holds no item line.
    const char* pCr = (const char*)memchr(pData, '\r', cbData);
    if (pCr == NULL) goto Exit;
    cbStart = (DWORD)(pCr - (const char*)pData) + 1;
    if (cbStart < cbData && pData[cbStart] == '\n') cbStart++;
  }
  if (cbData > cbStart) memcpy(pBuffer, pData + cbStart, cbData - cbStart);
  *pcbCapacity = cbData - cbStart;

Exit:
  if (pData != NULL) DdeUnaccessData(hData);
  if (hData != NULL) DdeFreeDataHandle(hData);
  return bRet;
}

BOOL RequestGroupList(char* pBuffer, DWORD* pcbCapacity) {
  return RequestReply("Groups", PROGMAN_TIMEOUT_LIST, FALSE, pBuffer, pcbCapacity);
}

BOOL RequestGroupItems(const char* pszGroup, char* pBuffer, DWORD* pcbCapacity) {
  return RequestReply(pszGroup, PROGMAN_TIMEOUT_GROUP, TRUE, pBuffer, pcbCapacity);
}

// Sends one command; TRUE when Program Manager accepted it.
static BOOL ExecuteCommand(const char* pszCommand) {
  return DdeClientTransaction((LPBYTE)pszCommand, (DWORD)strlen(pszCommand) + 1, g_hConv, NULL, 0, XTYP_EXECUTE,
                              PROGMAN_TIMEOUT_COMMAND, NULL) != NULL;
}

BOOL SendItemCommands(BOOL bReplace, const char* pszGroup, const char* pszName, const char* pszCommandLine,
                      const char* pszDefaultDir, const char* pszIconPath, int nIconIndex) {
  char szIcon[MIGRATE_CCH_PATH];
  char* pszCommand = NULL;
  BOOL bRet = FALSE;

  if (g_idInst == 0) goto Exit;
  if (!GetShortFormOrSame(pszIconPath, szIcon, sizeof(szIcon))) goto Exit;
  pszCommand = (char*)malloc(PROGMAN_CB_COMMAND);
  if (pszCommand == NULL) goto Exit;
  // A command that does not fit is not sent (the limits of the texts keep
  // every command within the buffer).
  if (!FormatBounded(pszCommand, PROGMAN_CB_COMMAND, "[CreateGroup(\"%s\")]", pszGroup) ||
      !ExecuteCommand(pszCommand))
    goto Exit;
  if (bReplace && (!FormatBounded(pszCommand, PROGMAN_CB_COMMAND, "[ReplaceItem(%s)]", pszName) ||
                   !ExecuteCommand(pszCommand)))
    goto Exit;
  if (!FormatBounded(pszCommand, PROGMAN_CB_COMMAND, "[AddItem(%s,\"%s\",\"%s\",%d,,,\"%s\")]", pszCommandLine,
                     pszName, szIcon, nIconIndex, pszDefaultDir))
    goto Exit;
  bRet = ExecuteCommand(pszCommand);

Exit:
  free(pszCommand);
  return bRet;
}

BOOL ItemRefersTo(const char* pszLine, const char* pszPath) {
  char szField[PROGMAN_CCH_FIELD];
  char szShortField[PROGMAN_CCH_FIELD];
  char szShortPath[PROGMAN_CCH_FIELD];
  const char* pComma;
  const char* pText;
  const char* pEnd;
  size_t cch;
  char* pszField = szField;

  pComma = strchr(pszLine, ',');
  if (pComma == NULL) return FALSE;
  // Past the comma and the opening double quote of the command field.
  if (pComma[1] == '\0') return FALSE;
  pText = pComma + 2;
  if (strlen(pText) >= PROGMAN_CCH_FIELD) return FALSE;
  pEnd = strchr(pText, ',');
  if (pEnd == NULL) return FALSE;
  cch = (size_t)(pEnd - pText);
  if (!CopyPiece(szField, sizeof(szField), pText, cch)) return FALSE;
  // The closing double quote; a field quoted twice loses both pairs.
  if (cch > 0) szField[--cch] = '\0';
  if (pszField[0] == '"') {
    pszField++;
    cch--;
    if (cch > 0) pszField[--cch] = '\0';
  }
  if (!GetShortFormOrSame(pszPath, szShortPath, sizeof(szShortPath))) return FALSE;
  if (!GetShortFormOrSame(pszField, szShortField, sizeof(szShortField))) return FALSE;
  return _stricmp(szShortPath, szShortField) == 0;
}

// The text from pStart up to the next cDelimiter, into a buffer of
// PROGMAN_CCH_TEXT bytes; the delimiter's position in *ppEnd. FALSE when
// there is no delimiter or the text does not fit.
static BOOL TakeField(const char* pStart, char cDelimiter, char* pszField, const char** ppEnd) {
  const char* pEnd = strchr(pStart, cDelimiter);
  if (pEnd == NULL) return FALSE;
  *ppEnd = pEnd;
  return CopyPiece(pszField, PROGMAN_CCH_TEXT, pStart, (size_t)(pEnd - pStart));
}

void RewriteUninstallItem(const char* pszGroup, const char* pszLine) {
  char szName[PROGMAN_CCH_TEXT];
  char szCommandLine[PROGMAN_CCH_TEXT];
  char szNewCommandLine[PROGMAN_CCH_TEXT];
  char szDefaultDir[PROGMAN_CCH_TEXT];
  char szIconPath[PROGMAN_CCH_TEXT];
  char szCurrentDir[MIGRATE_CCH_PATH];
  char szShortCurrentDir[MIGRATE_CCH_PATH - 2];
  const char* pEnd = NULL;
  const char* pNext;
  DWORD cch;

  if (pszLine[0] == '\0') return;
  if (!TakeField(pszLine + 1, '"', szName, &pEnd)) return;
  // Past the double quote, the comma and the opening double quote.
  pNext = pEnd;
  for (int i = 0; i < 3; i++) {
    if (*pNext == '\0') return;
    pNext++;
  }
  if (!TakeField(pNext, '"', szCommandLine, &pEnd)) return;
  if (HasOption(szCommandLine, "-c")) return;  // rewritten before

  cch = GetCurrentDirectoryA(sizeof(szCurrentDir), szCurrentDir);
  if (cch == 0 || cch >= sizeof(szCurrentDir)) return;
  if (!GetShortFormOrSame(szCurrentDir, szShortCurrentDir, sizeof(szShortCurrentDir))) return;
  if (!FormatBounded(szNewCommandLine, sizeof(szNewCommandLine), "\"%s -c%s\\uninstlx.dll\"", szCommandLine,
                     szShortCurrentDir))
    return;

  // Past the closing double quote and the comma.
  pNext = pEnd;
  for (int i = 0; i < 2; i++) {
    if (*pNext == '\0') return;
    pNext++;
  }
  if (!TakeField(pNext, ',', szDefaultDir, &pEnd)) return;
  if (!TakeField(pEnd + 1, ',', szIconPath, &pEnd)) return;

  SendItemCommands(TRUE, pszGroup, szName, "", "", "", 0);
  SendItemCommands(FALSE, pszGroup, szName, szNewCommandLine, szDefaultDir, szIconPath, 0);
}

// TRUE for the uninstaller item of this installation: the text from the
// line's first "-" up to the next double quote (or the line's end) is the
// uninstaller marker.
static BOOL IsUninstallItem(const char* pszLine) {
  char szOption[PROGMAN_CCH_LINE];
  const char* pDash;
  const char* pQuote;
  if (g_replacements.szUninstallMarker[0] == '\0') return FALSE;
  pDash = (const char*)_mbschr((const unsigned char*)pszLine, '-');
  if (pDash == NULL) return FALSE;
  pQuote = strchr(pDash + 1, '"');
  if (!CopyPiece(szOption, sizeof(szOption), pDash, pQuote != NULL ? (size_t)(pQuote - pDash) : strlen(pDash)))
    return FALSE;
  return _mbsicmp((const unsigned char*)szOption, (const unsigned char*)g_replacements.szUninstallMarker) == 0;
}

// The manager and help cases: the old item (N, the line up to its first
// comma) is replaced, then the new one added.
static void ReplaceItem(const char* pszGroup, const char* pszLine, BOOL bManager, const char* pszItemTitle,
                        const char* pszManagerCommand) {
  char szItem[PROGMAN_CCH_FIELD];
  char szName[PROGMAN_CCH_FIELD];
  const char* pComma = strchr(pszLine, ',');
  char* pLastQuote;

  if (pComma == NULL || !CopyPiece(szItem, sizeof(szItem), pszLine, (size_t)(pComma - pszLine))) return;
  if (bManager) {
    SendItemCommands(TRUE, pszGroup, szItem, "", "", "", 0);
    SendItemCommands(FALSE, pszGroup, pszItemTitle, pszManagerCommand, g_replacements.szDefaultDir,
                     pszManagerCommand, 0);
    return;
  }
  // The item's name without its double quotes.
  CopyBounded(szName, sizeof(szName), szItem[0] != '\0' ? szItem + 1 : szItem);
  pLastQuote = strrchr(szName, '"');
  if (pLastQuote != NULL) *pLastQuote = '\0';
  SendItemCommands(TRUE, pszGroup, szItem, "", "", "", 0);
  SendItemCommands(FALSE, pszGroup, szName, g_replacements.szHelpCommand, g_replacements.szDefaultDir,
                   g_replacements.szHelpCommand, 0);
}

void MigrateGroup(const char* pszGroup, const char* pszManagerPath, const char* pszManagerCommand,
                  const char* pszItemTitle) {
  char szLine[PROGMAN_CCH_LINE];
  char* pItems = NULL;
  char* pGrown;
  DWORD cbItems = PROGMAN_CB_GROUP_ITEMS;
  DWORD cbPos = 0;
  const char* pLine;
  size_t cchLine;
  const char* pComma;

  pItems = (char*)malloc(cbItems);
  if (pItems == NULL) goto Exit;
  if (!RequestGroupItems(pszGroup, pItems, &cbItems)) {
    pGrown = (char*)realloc(pItems, cbItems);
    if (pGrown == NULL) goto Exit;
    pItems = pGrown;
    if (!RequestGroupItems(pszGroup, pItems, &cbItems)) goto Exit;
  }

  while (NextLine(pItems, cbItems, &cbPos, &pLine, &cchLine)) {
    // Too long a line, or one whose command field is too long, is skipped.
    if (!CopyPiece(szLine, sizeof(szLine), pLine, cchLine)) continue;
    pComma = strchr(szLine, ',');
    if (pComma != NULL && pComma[1] != '\0' && strlen(pComma + 2) >= PROGMAN_CCH_FIELD) continue;

    if (pszManagerPath[0] != '\0' && pszManagerCommand[0] != '\0' && ItemRefersTo(szLine, pszManagerPath)) {
      ReplaceItem(pszGroup, szLine, TRUE, pszItemTitle, pszManagerCommand);
    } else if (g_replacements.szHelpPath[0] != '\0' && g_replacements.szHelpCommand[0] != '\0' &&
               ItemRefersTo(szLine, g_replacements.szHelpPath)) {
      ReplaceItem(pszGroup, szLine, FALSE, pszItemTitle, pszManagerCommand);
    } else if (IsUninstallItem(szLine)) {
      RewriteUninstallItem(pszGroup, szLine);
    }
  }

Exit:
  free(pItems);
}

// Fills the replacement set from the install directory. A text that does
// not fit stays empty.
static void ComputeReplacements(const char* pszInstallDir) {
  REPLACEMENTS* r = &g_replacements;
  char szShortDir[MIGRATE_CCH_PATH];
  DWORD cch;

  memset(r, 0, sizeof(*r));
  if (strcmp(pszInstallDir, ".\\") == 0) {
    char szCurrent[MIGRATE_CCH_PATH - 1];
    cch = GetCurrentDirectoryA(sizeof(szCurrent), szCurrent);
    if (cch == 0 || cch >= sizeof(szCurrent)) return;
    if (!CopyBounded(r->szClientDir, sizeof(r->szClientDir), szCurrent)) return;
  } else {
    size_t cchDir = strlen(pszInstallDir);
    if (cchDir == 0 || !CopyPiece(r->szClientDir, sizeof(r->szClientDir), pszInstallDir, cchDir - 1)) return;
  }
  const char* pszD = r->szClientDir;
  FormatBounded(r->szDefaultDir, sizeof(r->szDefaultDir), "\"%s", pszD);
  if (!FormatBounded(r->szManagerPath, sizeof(r->szManagerPath), "%s\\hxcmgr32.exe", pszD)) r->szManagerPath[0] = '\0';
  if (!FormatBounded(r->szManagerCommand, sizeof(r->szManagerCommand), "\"%s\\lx.exe\"", pszD))
    r->szManagerCommand[0] = '\0';
  if (!FormatBounded(r->szHelpPath, sizeof(r->szHelpPath), "%s\\hxcpub.hlp", pszD)) r->szHelpPath[0] = '\0';
  if (!FormatBounded(r->szHelpCommand, sizeof(r->szHelpCommand), "\"%s\\lxguide.hlp\"", pszD))
    r->szHelpCommand[0] = '\0';
  if (!GetShortFormOrSame(pszD, szShortDir, sizeof(szShortDir)) ||
      !FormatBounded(r->szUninstallMarker, sizeof(r->szUninstallMarker), "-f%s\\Uninst.isu", szShortDir))
    r->szUninstallMarker[0] = '\0';
}

// Opens the conversation; on any failure nothing is left of it and the
// instance identifier is 0.
static void OpenConversation(void) {
  g_idInst = 0;
  g_hConv = NULL;
  g_hszProgman = NULL;
  if (DdeInitializeA(&g_idInst, ProgmanDdeCallback, APPCMD_CLIENTONLY | CBF_SKIP_ALLNOTIFICATIONS, 0) !=
      DMLERR_NO_ERROR)
    goto Fail;
  g_hszProgman = DdeCreateStringHandleA(g_idInst, "PROGMAN", CP_WINANSI);
  if (g_hszProgman == NULL) goto Fail;
  g_hConv = DdeConnect(g_idInst, g_hszProgman, g_hszProgman, NULL);
  if (g_hConv == NULL) goto Fail;
  return;

Fail:
  if (g_hszProgman != NULL) DdeFreeStringHandle(g_idInst, g_hszProgman);
  g_hszProgman = NULL;
  if (g_idInst != 0) DdeUninitialize(g_idInst);
  g_idInst = 0;
}

static void CloseConversation(void) {
  if (g_idInst == 0) return;
  if (g_hConv != NULL) DdeDisconnect(g_hConv);
  if (g_hszProgman != NULL) DdeFreeStringHandle(g_idInst, g_hszProgman);
  DdeUninitialize(g_idInst);
  g_hConv = NULL;
  g_hszProgman = NULL;
  g_idInst = 0;
}

void MigrateProgmanGroups(const char* pszInstallDir, const char* pszItemTitle) {
  char szGroup[PROGMAN_CCH_GROUP];
  char* pList = NULL;
  char* pGrown;
  DWORD cbList = PROGMAN_CB_GROUP_LIST;
  DWORD cbPos = 0;
  const char* pLine;
  size_t cchLine;

  OpenConversation();

  pList = (char*)malloc(cbList);
  if (pList == NULL) goto Exit;
  if (!RequestGroupList(pList, &cbList)) {
    pGrown = (char*)realloc(pList, cbList);
    if (pGrown == NULL) goto Exit;
    pList = pGrown;
    // A list that grew again between the two requests: the step ends.
    if (!RequestGroupList(pList, &cbList)) goto Exit;
  }

  ComputeReplacements(pszInstallDir);
  while (NextLine(pList, cbList, &cbPos, &pLine, &cchLine)) {
    // A group name too long, or holding a NUL, is skipped: a cut name
    // would create another group.
    if (!CopyPiece(szGroup, sizeof(szGroup), pLine, cchLine)) continue;
    MigrateGroup(szGroup, g_replacements.szManagerPath, g_replacements.szManagerCommand, pszItemTitle);
  }

  UpdateUninstallEntries();

Exit:
  CloseConversation();
  free(pList);
}
