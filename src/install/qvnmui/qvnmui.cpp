// The client's message library: finds the resource module of the user's
// language for the program, and shows the program's messages, or records them
// when nobody is there to close a message box.
#include "qvnmui.h"
#include "ui_language.h"

// Name of the environment variable that sends message boxes to a file.
#define QVNMUI_LOG_VARIABLE "QVNMUI_MESSAGE_LOG"
// Bytes of the module-name prefix of a resource module ("migrat" + "UI.DLL":
// an 8.3 name).
#define QVNMUI_CCH_PREFIX 6
// Debugger output of one message: caption, ": ", text. Longer texts are cut.
#define QVNMUI_CCH_DEBUG 1024

// "/quiet" was on the command line: no message boxes, texts go to the
// debugger output.
static BOOL s_bQuiet = FALSE;

// Appends pszText to the NUL-terminated text in pszBuffer (cbBuffer bytes).
// Never writes past the buffer and always leaves it terminated; TRUE when all
// of pszText fitted.
static BOOL AppendText(char* pszBuffer, size_t cbBuffer, const char* pszText) {
  size_t cch = 0;
  while (cch < cbBuffer && pszBuffer[cch] != '\0') ++cch;
  if (cch >= cbBuffer) return FALSE;
  for (; *pszText != '\0'; ++pszText) {
    if (cch + 1 >= cbBuffer) {
      pszBuffer[cch] = '\0';
      return FALSE;
    }
    pszBuffer[cch++] = *pszText;
  }
  pszBuffer[cch] = '\0';
  return TRUE;
}

// The last backslash of a path, or NULL. Multibyte-aware: in code page 932
// the second byte of a double-byte character can be 0x5C.
static char* FindLastBackslash(char* pszPath) {
  return (char*)_mbsrchr((unsigned char*)pszPath, '\\');
}

// A drive path ("C:\...") or a UNC path ("\\server\..."): LoadLibraryA takes
// such a path as it is and never searches for it.
static BOOL IsFullPath(const char* pszPath) {
  if (pszPath[0] == '\\' && pszPath[1] == '\\') return TRUE;
  return ((pszPath[0] >= 'A' && pszPath[0] <= 'Z') || (pszPath[0] >= 'a' && pszPath[0] <= 'z')) &&
         pszPath[1] == ':' && pszPath[2] == '\\';
}

// Converts a caller's wide text to the ANSI code page; FALSE (and the
// converter's last error) when it does not fit the buffer.
static BOOL WideToAnsi(LPCWSTR pszWide, char* pszBuffer, int cbBuffer) {
  pszBuffer[0] = '\0';
  return WideCharToMultiByte(CP_ACP, 0, pszWide, -1, pszBuffer, cbBuffer, NULL, NULL) > 0;
}

// The resource-module prefix of a module's file name: at most six bytes of the
// name before its extension, never ending inside a double-byte character
// ("migrate.exe" gives "migrat", "setup.exe" gives "setup").
static void GetNamePrefix(const char* pszFileName, char szPrefix[QVNMUI_CCH_PREFIX + 1]) {
  const char* pszEnd = (const char*)_mbsrchr((const unsigned char*)pszFileName, '.');
  if (pszEnd == NULL) pszEnd = pszFileName + strlen(pszFileName);
  size_t cch = 0;
  const char* p = pszFileName;
  while (p < pszEnd) {
    size_t cb = (IsDBCSLeadByte((BYTE)*p) && p + 1 < pszEnd) ? 2 : 1;
    if (cch + cb > QVNMUI_CCH_PREFIX) break;
    for (size_t i = 0; i < cb; ++i) szPrefix[cch++] = *p++;
  }
  szPrefix[cch] = '\0';
}

// <folder>Resource\<lang>\<prefix>UI.DLL into a MAX_PATH buffer; FALSE when it
// does not fit.
static BOOL BuildModulePath(char* pszPath, size_t cbPath, const char* pszFolder, const char* pszLanguage,
                            const char* pszPrefix) {
  pszPath[0] = '\0';
  return AppendText(pszPath, cbPath, pszFolder) && AppendText(pszPath, cbPath, "Resource\\") &&
         AppendText(pszPath, cbPath, pszLanguage) && AppendText(pszPath, cbPath, "\\") &&
         AppendText(pszPath, cbPath, pszPrefix) && AppendText(pszPath, cbPath, "UI.DLL");
}

// Loads the resource module of one language by its full path; NULL with the
// last error set when it is missing or the path is too long.
static HMODULE LoadResourceModule(const char* pszFolder, const char* pszLanguage, const char* pszPrefix) {
  char szPath[MAX_PATH];
  if (!BuildModulePath(szPath, sizeof(szPath), pszFolder, pszLanguage, pszPrefix)) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return NULL;
  }
  return LoadLibraryA(szPath);
}

BOOL WINAPI QVNMUI_ParseCommandLineA(LPCSTR pszCommandLine) {
  s_bQuiet = (pszCommandLine != NULL && strstr(pszCommandLine, "/quiet") != NULL);
  return TRUE;
}

BOOL WINAPI QVNMUI_LoadResourceLibraryW(HINSTANCE hInstance, LPCWSTR pszFolder, LPCWSTR pszModuleName,
                                        HMODULE* phModule) {
  char szFolder[MAX_PATH];
  char szModule[MAX_PATH];
  char szPrefix[QVNMUI_CCH_PREFIX + 1];
  const char* pszFileName = NULL;
  const char* pszLanguage = NULL;
  HMODULE hModule = NULL;

  if (phModule == NULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *phModule = NULL;
  szFolder[0] = '\0';
  szModule[0] = '\0';

  if (pszFolder == NULL || pszModuleName == NULL) {
    // The program's own path. A path that fills the buffer was cut (and on
    // older systems left without a NUL), so it is not used.
    DWORD cch = GetModuleFileNameA(hInstance, szModule, sizeof(szModule));
    if (cch == 0) return FALSE;
    if (cch >= sizeof(szModule)) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return FALSE;
    }
    szModule[cch] = '\0';
    char* pszSlash = FindLastBackslash(szModule);
    if (pszSlash == NULL) {
      SetLastError(ERROR_BAD_PATHNAME);
      return FALSE;
    }
    pszFileName = pszSlash + 1;
    if (pszFolder == NULL) {
      size_t cchFolder = (size_t)(pszFileName - szModule);
      memcpy(szFolder, szModule, cchFolder);
      szFolder[cchFolder] = '\0';
    }
  }

  if (pszFolder != NULL) {
    if (!WideToAnsi(pszFolder, szFolder, sizeof(szFolder))) return FALSE;
    if (!IsFullPath(szFolder)) {
      SetLastError(ERROR_BAD_PATHNAME);
      return FALSE;
    }
    char* pszSlash = FindLastBackslash(szFolder);
    if ((pszSlash == NULL || pszSlash[1] != '\0') && !AppendText(szFolder, sizeof(szFolder), "\\")) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return FALSE;
    }
  }

  if (pszModuleName != NULL) {
    if (!WideToAnsi(pszModuleName, szModule, sizeof(szModule))) return FALSE;
    char* pszSlash = FindLastBackslash(szModule);
    pszFileName = (pszSlash != NULL) ? pszSlash + 1 : szModule;
  }

  GetNamePrefix(pszFileName, szPrefix);
  pszLanguage = GetUiLanguageFolder();
  hModule = LoadResourceModule(szFolder, pszLanguage, szPrefix);
  if (hModule == NULL && strcmp(pszLanguage, "en") != 0) hModule = LoadResourceModule(szFolder, "en", szPrefix);
  *phModule = hModule;
  return hModule != NULL;
}

DWORD WINAPI QVNMUI_FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                                   LPSTR lpBuffer, DWORD nSize, va_list* Arguments) {
  return FormatMessageA(dwFlags, lpSource, dwMessageId, dwLanguageId, lpBuffer, nSize, Arguments);
}

// Writes a text of the message log: backslash, tab, CR and LF as \\ \t \r \n.
// Bytes are escaped one by one, so a double-byte character whose second byte
// is 0x5C has that byte doubled; reading the line back byte by byte restores it.
static void WriteEscaped(FILE* pFile, const char* pszText) {
  for (; *pszText != '\0'; ++pszText) {
    switch (*pszText) {
      case '\\':
        fputs("\\\\", pFile);
        break;
      case '\t':
        fputs("\\t", pFile);
        break;
      case '\r':
        fputs("\\r", pFile);
        break;
      case '\n':
        fputs("\\n", pFile);
        break;
      default:
        fputc(*pszText, pFile);
        break;
    }
  }
}

// Appends "0xSTYLE<TAB>caption<TAB>text<CR><LF>" to the message log.
static BOOL AppendToMessageLog(const char* pszLog, UINT uType, const char* pszCaption, const char* pszText) {
  static const char kHex[] = "0123456789ABCDEF";
  char szStyle[11];
  FILE* pFile = fopen(pszLog, "ab");
  if (pFile == NULL) return FALSE;
  szStyle[0] = '0';
  szStyle[1] = 'x';
  for (int i = 0; i < 8; ++i) szStyle[2 + i] = kHex[((DWORD)uType >> (28 - 4 * i)) & 0xF];
  szStyle[10] = '\0';
  fputs(szStyle, pFile);
  fputc('\t', pFile);
  WriteEscaped(pFile, pszCaption);
  fputc('\t', pFile);
  WriteEscaped(pFile, pszText);
  fputs("\r\n", pFile);
  BOOL bRet = !ferror(pFile);
  if (fclose(pFile) != 0) bRet = FALSE;
  return bRet;
}

// Sends "caption: text" to the debugger output.
static void OutputMessage(const char* pszCaption, const char* pszText) {
  char szOutput[QVNMUI_CCH_DEBUG];
  szOutput[0] = '\0';
  AppendText(szOutput, sizeof(szOutput), pszCaption);
  AppendText(szOutput, sizeof(szOutput), ": ");
  AppendText(szOutput, sizeof(szOutput), pszText);
  OutputDebugStringA(szOutput);
}

int WINAPI QVNMUI_MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  char szLog[MAX_PATH];
  const char* pszText = (lpText != NULL) ? lpText : "";
  const char* pszCaption = (lpCaption != NULL) ? lpCaption : "";
  BOOL bUnattended = s_bQuiet;

  DWORD cchLog = GetEnvironmentVariableA(QVNMUI_LOG_VARIABLE, szLog, sizeof(szLog));
  if (cchLog > 0) {
    // Set: this run is watched by nobody. A log name that does not fit, or a
    // log that cannot be written, leaves the text in the debugger output
    // rather than in a box that nobody closes.
    bUnattended = TRUE;
    BOOL bLogged = cchLog < sizeof(szLog) && AppendToMessageLog(szLog, uType, pszCaption, pszText);
    if (!bLogged && !s_bQuiet) OutputMessage(pszCaption, pszText);
  }
  if (s_bQuiet) OutputMessage(pszCaption, pszText);
  if (bUnattended) return IDOK;
  return MessageBoxA(hWnd, lpText, lpCaption, uType);
}
