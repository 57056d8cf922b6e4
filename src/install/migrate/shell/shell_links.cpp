// Shell shortcut files through the platform's shell link object, and the
// shell folders that the registry names.
#include "shell.h"

// Room for the link file's path in UTF-16: Save is given at most 258
// characters, the other calls 260.
#define SHELL_CCH_SAVE_PATH 259
#define SHELL_CCH_LOAD_PATH 261

// The link file's path in UTF-16 (ANSI code page, the whole text with its
// NUL). A path that does not fit fails here, before any object exists:
// the conversion's result is the only word on whether the buffer holds
// the whole path.
static HRESULT ToWidePath(const char* pszPath, WCHAR* pwszPath, int cchPath) {
  if (pszPath == NULL || pszPath[0] == '\0') return E_INVALIDARG;
  if (MultiByteToWideChar(GetACP(), 0, pszPath, -1, pwszPath, cchPath) > 0) return S_OK;
  pwszPath[0] = 0;
  DWORD dwError = GetLastError();
  return dwError != ERROR_SUCCESS ? HRESULT_FROM_WIN32(dwError) : E_INVALIDARG;
}

static HRESULT CreateLinkObject(IShellLinkA** ppLink) {
  *ppLink = NULL;
  return CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void**)ppLink);
}

static void ReleaseLink(IShellLinkA** ppLink) {
  if (*ppLink != NULL) (*ppLink)->Release();
  *ppLink = NULL;
}

static void ReleaseFile(IPersistFile** ppFile) {
  if (*ppFile != NULL) (*ppFile)->Release();
  *ppFile = NULL;
}

// The link object with the file loaded (dwMode STGM_READ or STGM_WRITE).
static HRESULT LoadLink(const WCHAR* pwszPath, DWORD dwMode, IShellLinkA** ppLink, IPersistFile** ppFile) {
  HRESULT hr;

  *ppFile = NULL;
  hr = CreateLinkObject(ppLink);
  if (FAILED(hr)) goto Exit;
  hr = (*ppLink)->QueryInterface(IID_IPersistFile, (void**)ppFile);
  if (FAILED(hr)) {
    *ppFile = NULL;
    goto Exit;
  }
  hr = (*ppFile)->Load(pwszPath, dwMode);

Exit:
  if (FAILED(hr)) {
    ReleaseFile(ppFile);
    ReleaseLink(ppLink);
  }
  return hr;
}

HRESULT CreateShortcut(const char* pszLinkPath, const char* pszTarget, const char* pszWorkingDir,
                       const char* pszDescription) {
  WCHAR wszPath[SHELL_CCH_SAVE_PATH];
  IShellLinkA* pLink = NULL;
  IPersistFile* pFile = NULL;
  HRESULT hr;

  hr = ToWidePath(pszLinkPath, wszPath, SHELL_CCH_SAVE_PATH);
  if (FAILED(hr)) goto Exit;
  hr = CreateLinkObject(&pLink);
  if (FAILED(hr)) goto Exit;
  // What the fields say is checked by the one who reads the shortcut; but a
  // field the object refuses to take fails the shortcut, which is then not
  // saved: a file written without its target would replace a working
  // shortcut (the help shortcut is written over) with one that points
  // nowhere. No description is an empty one.
  hr = pLink->SetPath(pszTarget);
  if (FAILED(hr)) goto Exit;
  hr = pLink->SetWorkingDirectory(pszWorkingDir);
  if (FAILED(hr)) goto Exit;
  hr = pLink->SetDescription(pszDescription != NULL ? pszDescription : "");
  if (FAILED(hr)) goto Exit;
  hr = pLink->QueryInterface(IID_IPersistFile, (void**)&pFile);
  if (FAILED(hr)) {
    pFile = NULL;
    goto Exit;
  }
  hr = pFile->Save(wszPath, TRUE);

Exit:
  ReleaseFile(&pFile);
  ReleaseLink(&pLink);
  return hr;
}

HRESULT ReadShortcutTarget(const char* pszLinkPath, char* pszTarget, int cchTarget, char* pszWorkingDir,
                           int cchWorkingDir) {
  WCHAR wszPath[SHELL_CCH_LOAD_PATH];
  IShellLinkA* pLink = NULL;
  IPersistFile* pFile = NULL;
  HRESULT hr;

  if (pszTarget == NULL || cchTarget <= 0 || pszWorkingDir == NULL || cchWorkingDir <= 0) return E_INVALIDARG;
  pszTarget[0] = '\0';
  pszWorkingDir[0] = '\0';
  hr = ToWidePath(pszLinkPath, wszPath, SHELL_CCH_LOAD_PATH);
  if (FAILED(hr)) goto Exit;
  hr = LoadLink(wszPath, STGM_READ, &pLink, &pFile);
  if (FAILED(hr)) goto Exit;
  pLink->GetPath(pszTarget, cchTarget, NULL, 0);
  hr = pLink->GetWorkingDirectory(pszWorkingDir, cchWorkingDir);
  // Whatever a getter leaves behind, the texts end within their buffers.
  pszTarget[cchTarget - 1] = '\0';
  pszWorkingDir[cchWorkingDir - 1] = '\0';

Exit:
  ReleaseFile(&pFile);
  ReleaseLink(&pLink);
  return hr;
}

HRESULT ReadShortcutArguments(const char* pszLinkPath, char* pszArguments, int cchArguments) {
  WCHAR wszPath[SHELL_CCH_LOAD_PATH];
  IShellLinkA* pLink = NULL;
  IPersistFile* pFile = NULL;
  HRESULT hr;

  if (pszArguments == NULL || cchArguments <= 0) return E_INVALIDARG;
  pszArguments[0] = '\0';
  hr = ToWidePath(pszLinkPath, wszPath, SHELL_CCH_LOAD_PATH);
  if (FAILED(hr)) goto Exit;
  hr = LoadLink(wszPath, STGM_READ, &pLink, &pFile);
  if (FAILED(hr)) goto Exit;
  hr = pLink->GetArguments(pszArguments, cchArguments);
  pszArguments[cchArguments - 1] = '\0';

Exit:
  ReleaseFile(&pFile);
  ReleaseLink(&pLink);
  return hr;
}

HRESULT SetShortcutArguments(const char* pszLinkPath, const char* pszArguments) {
  WCHAR wszPath[SHELL_CCH_LOAD_PATH];
  IShellLinkA* pLink = NULL;
  IPersistFile* pFile = NULL;
  HRESULT hr;

  hr = ToWidePath(pszLinkPath, wszPath, SHELL_CCH_LOAD_PATH);
  if (FAILED(hr)) goto Exit;
  hr = LoadLink(wszPath, STGM_WRITE, &pLink, &pFile);
  if (FAILED(hr)) goto Exit;
  hr = pLink->SetArguments(pszArguments);
  if (FAILED(hr)) goto Exit;
  hr = pFile->Save(wszPath, TRUE);

Exit:
  ReleaseFile(&pFile);
  ReleaseLink(&pLink);
  return hr;
}

HRESULT EditShortcutArguments(const char* pszLinkPath, SHORTCUT_ARGUMENTS_EDIT pfnEdit, const void* pContext) {
  WCHAR wszPath[SHELL_CCH_LOAD_PATH];
  char szArguments[MIGRATE_CCH_PATH];
  IShellLinkA* pLink = NULL;
  IPersistFile* pFile = NULL;
  HRESULT hr;

  if (pfnEdit == NULL) return E_INVALIDARG;
  szArguments[0] = '\0';
  hr = ToWidePath(pszLinkPath, wszPath, SHELL_CCH_LOAD_PATH);
  if (FAILED(hr)) goto Exit;
  // Read and written through one object: the file is loaded once.
  hr = LoadLink(wszPath, STGM_READWRITE, &pLink, &pFile);
  if (FAILED(hr)) goto Exit;
  hr = pLink->GetArguments(szArguments, sizeof(szArguments));
  szArguments[sizeof(szArguments) - 1] = '\0';
  if (FAILED(hr) || !pfnEdit(szArguments, sizeof(szArguments), pContext)) goto Exit;
  hr = pLink->SetArguments(szArguments);
  if (FAILED(hr)) goto Exit;
  hr = pFile->Save(wszPath, TRUE);

Exit:
  ReleaseFile(&pFile);
  ReleaseLink(&pLink);
  return hr;
}

#define SHELL_FOLDERS_KEY "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"

BOOL FindShellFolder(const char* pszFolderName, char* pszPath, size_t cchPath) {
  char szValueName[MIGRATE_CCH_PATH];
  HKEY hKey = NULL;
  HKEY hRoot;
  DWORD dwType = REG_NONE;
  BOOL bRet = FALSE;

  if (pszPath == NULL || cchPath == 0) return FALSE;
  pszPath[0] = '\0';
  if (pszFolderName == NULL) goto Exit;
  // The current user's folders on Windows 9x, the all users' on NT 4 and
  // later; NT before 4 has Program Manager and no shell folders.
  if (IsWindows9x()) {
    hRoot = HKEY_CURRENT_USER;
    if (!CopyBounded(szValueName, sizeof(szValueName), pszFolderName)) goto Exit;
  } else if (IsWindowsNT() && !IsNTBefore4()) {
    hRoot = HKEY_LOCAL_MACHINE;
    if (!FormatBounded(szValueName, sizeof(szValueName), "Common %s", pszFolderName)) goto Exit;
  } else {
    goto Exit;
  }
  if (RegOpenKeyExA(hRoot, SHELL_FOLDERS_KEY, 0, KEY_READ, &hKey) != ERROR_SUCCESS) {
    hKey = NULL;
    goto Exit;
  }
  // An empty or relative value, or one too long to end within the buffer,
  // names no folder: walking it would start at the current drive's root or
  // the current directory.
  if (!ReadRegistryText(hKey, szValueName, pszPath, cchPath, &dwType) || !IsAbsolutePath(pszPath)) {
    pszPath[0] = '\0';
    goto Exit;
  }
  bRet = TRUE;

Exit:
  if (hKey != NULL) RegCloseKey(hKey);
  return bRet;
}
