/* The benchmark's baseline: the platform calls that the end state of a full
 * migration of a benchmark machine (tests/bench/make_machine.py) needs, each
 * value read once and each change written once, with the conversion's
 * bookkeeping kept in memory.
 *
 *   bench_baseline.exe INSTALLDIR
 *
 * It knows what the benchmark machines hold: old-format files without
 * earlier backups, no file in use, no error to handle, and (OtherSteps) the
 * demo image's shortcuts, uninstall entry and browser. What a program cannot
 * know of a machine it finds out all the same, with the fewest calls: the
 * profiles' versions and whether earlier backups are there; the shortcut
 * trees, each folder listed once and each shortcut loaded once (the two that
 * change are changed through it); the shortcut class, copied by listing its
 * keys and values; the uninstall entries; the other sources of plug-in
 * directories, each plug-in file and one listing of each language folder's
 * resource libraries; each obsolete file's delete; the client name. As a
 * program that also runs on Windows 9x must, it flushes the profiles before
 * they are renamed and looks the security calls up at run time.
 *
 * It is no second migration tool: it shows what the platform's calls cost
 * for this much work, as the floor the tool is measured against. The native
 * build runs it over winsim (bench_baseline, with the native command line of
 * migrate), which counts its calls. */
#include "win32.h"

#define CCH_PATH 300
#define CCH_VALUE 1024

/* A key or section list of a profile, read into a buffer that doubles while
 * the platform cuts the list (its result is then size - 2). */
static char* ReadList(const char* pszSection, const char* pszFile) {
  DWORD cb = 1024;
  for (;;) {
    char* p = (char*)malloc(cb);
    if (p == NULL) return NULL;
    DWORD cch = GetPrivateProfileStringA(pszSection, NULL, "", p, cb, pszFile);
    if (cch != cb - 2) {
      p[cch] = '\0';
      if (cch + 1 < cb) p[cch + 1] = '\0';
      return p;
    }
    free(p);
    cb *= 2;
  }
}

static void Join(char* pszOut, const char* pszDir, const char* pszName) {
  snprintf(pszOut, CCH_PATH, "%s\\%s", pszDir, pszName);
  pszOut[CCH_PATH - 1] = '\0';
}

static const char* const Aliases[][2] = {
    {"Serial Port", "Standard COM Port"},
    {"Microsoft WinSock TCP/IP", "TCP/IP"},
    {NULL, NULL},
};

/* One server entry as read. */
typedef struct ENTRY {
  const char* pszName;
  char szDriver[CCH_VALUE];
  char szDevice[CCH_VALUE];
  UINT uIconIndex;
} ENTRY;

/* One serial-port connection: its old name and, when kept, its new one. */
typedef struct PORT {
  const char* pszOld;
  char szNew[CCH_VALUE];
  BOOL bUsed;
} PORT;

static int CountList(const char* p) {
  int n = 0;
  for (; p != NULL && *p != '\0'; p += strlen(p) + 1) n++;
  return n;
}

static int CompareText(const void* a, const void* b) { return _stricmp(*(const char* const*)a, *(const char* const*)b); }
static int ComparePorts(const void* a, const void* b) {
  return _stricmp((*(const PORT* const*)a)->pszOld, (*(const PORT* const*)b)->pszOld);
}

/* Copies every entry of a section of one file into a section of another. */
static void CopySection(const char* pszSection, const char* pszFrom, const char* pszTarget, const char* pszTo) {
  char szValue[CCH_VALUE];
  char* pKeys = ReadList(pszSection, pszFrom);
  for (const char* k = pKeys; k != NULL && *k != '\0'; k += strlen(k) + 1) {
    GetPrivateProfileStringA(pszSection, k, "", szValue, sizeof(szValue), pszFrom);
    WritePrivateProfileStringA(pszTarget, k, szValue, pszTo);
  }
  free(pKeys);
}

/* ------------------------------------------------------------------ the other steps
 * The end state of the steps beside the profiles on a benchmark machine
 * (the demo image): the shortcut file class copied, the shortcuts changed,
 * made and deleted, the uninstall entry, the plug-in files, the MIME entry,
 * the engine's registration, the install marker and the obsolete files.
 * The baseline knows where everything is; it reads only the values the new
 * ones are made from. */

/* A registry text, read once; "" when it is not there. */
static void QueryText(HKEY hKey, const char* pszName, char* pszValue, DWORD cbValue) {
  DWORD dwType = 0;
  DWORD cb = cbValue - 1;
  pszValue[0] = '\0';
  if (RegQueryValueExA(hKey, pszName, NULL, &dwType, (BYTE*)pszValue, &cb) != ERROR_SUCCESS) cb = 0;
  pszValue[cb < cbValue ? cb : cbValue - 1] = '\0';
}

/* Copies a key of the classes that the program does not know into a key
 * made for it: its subkeys (each listed once), then its values (each read
 * once by the listing), all but the one named pszLeaveOut. */
static void CopyTree(HKEY hFrom, HKEY hTo, const char* pszLeaveOut) {
  char szName[CCH_PATH];
  BYTE abData[CCH_VALUE];
  for (DWORD i = 0;; i++) {
    HKEY hSubFrom = NULL, hSubTo = NULL;
    DWORD cch = sizeof(szName);
    if (RegEnumKeyExA(hFrom, i, szName, &cch, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
    if (RegOpenKeyExA(hFrom, szName, 0, KEY_READ, &hSubFrom) != ERROR_SUCCESS) continue;
    if (RegCreateKeyExA(hTo, szName, 0, NULL, 0, KEY_WRITE, NULL, &hSubTo, NULL) == ERROR_SUCCESS) {
      CopyTree(hSubFrom, hSubTo, NULL);
      RegCloseKey(hSubTo);
    }
    RegCloseKey(hSubFrom);
  }
  for (DWORD i = 0;; i++) {
    DWORD cch = sizeof(szName), cb = sizeof(abData), dwType = 0;
    if (RegEnumValueA(hFrom, i, szName, &cch, NULL, &dwType, abData, &cb) != ERROR_SUCCESS) break;
    if (pszLeaveOut != NULL && _stricmp(szName, pszLeaveOut) == 0) continue;
    RegSetValueExA(hTo, szName, 0, dwType, abData, cb);
  }
}

/* A class key copied under a new name; pszDefault, when given, is the
 * copy's default value in place of the original's. */
static void CopyClass(const char* pszFrom, const char* pszTo, const char* pszLeaveOut, const char* pszDefault) {
  HKEY hFrom = NULL, hTo = NULL;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, pszFrom, 0, KEY_READ, &hFrom) != ERROR_SUCCESS) return;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, pszTo, 0, NULL, 0, KEY_WRITE, NULL, &hTo, NULL) == ERROR_SUCCESS) {
    CopyTree(hFrom, hTo, pszDefault != NULL ? "" : pszLeaveOut);
    if (pszDefault != NULL) RegSetValueExA(hTo, "", 0, REG_SZ, (const BYTE*)pszDefault, (DWORD)strlen(pszDefault) + 1);
    RegCloseKey(hTo);
  }
  RegCloseKey(hFrom);
}

/* Sets one value of a key made (or opened) for it. */
static void SetRegistryValue(HKEY hRoot, const char* pszKey, const char* pszName, DWORD dwType, const void* pData,
                             DWORD cbData) {
  HKEY hKey = NULL;
  if (RegCreateKeyExA(hRoot, pszKey, 0, NULL, 0, KEY_WRITE, NULL, &hKey, NULL) != ERROR_SUCCESS) return;
  RegSetValueExA(hKey, pszName, 0, dwType, (const BYTE*)pData, cbData);
  RegCloseKey(hKey);
}

/* A shortcut made anew, or an existing one loaded, changed and saved. */
static void SaveShortcut(const char* pszPath, const char* pszTarget, const char* pszWorkingDir,
                         const char* pszDescription) {
  WCHAR wszPath[CCH_PATH];
  IShellLinkA* pLink = NULL;
  IPersistFile* pFile = NULL;
  if (MultiByteToWideChar(CP_ACP, 0, pszPath, -1, wszPath, CCH_PATH) == 0) return;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void**)&pLink))) return;
  pLink->SetPath(pszTarget);
  pLink->SetWorkingDirectory(pszWorkingDir);
  if (pszDescription != NULL) pLink->SetDescription(pszDescription);
  if (SUCCEEDED(pLink->QueryInterface(IID_IPersistFile, (void**)&pFile))) {
    pFile->Save(wszPath, TRUE);
    pFile->Release();
  }
  pLink->Release();
}

/* What the shortcut step changes in the trees it walks: the help
 * shortcut's target and the uninstaller's arguments. */
typedef struct TREE_WORK {
  const char* pszHelpTarget;
  const char* pszArgumentsAdded;
} TREE_WORK;

/* Loads a shortcut found in a tree and reads its target, as a program must
 * to tell which shortcuts are the client's; the two that change are changed
 * and saved through the same object. */
static void VisitShortcut(const char* pszPath, const char* pszName, const TREE_WORK* pWork) {
  WCHAR wszPath[CCH_PATH];
  char szText[CCH_VALUE];
  IShellLinkA* pLink = NULL;
  IPersistFile* pFile = NULL;
  if (MultiByteToWideChar(CP_ACP, 0, pszPath, -1, wszPath, CCH_PATH) == 0) return;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void**)&pLink))) return;
  if (SUCCEEDED(pLink->QueryInterface(IID_IPersistFile, (void**)&pFile))) {
    if (SUCCEEDED(pFile->Load(wszPath, STGM_READWRITE))) {
      szText[0] = '\0';
      pLink->GetPath(szText, sizeof(szText), NULL, 0);
      if (_stricmp(pszName, "ZAD Client Help.lnk") == 0) {
        pLink->SetPath(pWork->pszHelpTarget);
        pFile->Save(wszPath, TRUE);
      } else if (_stricmp(pszName, "Uninstall ZAD Client.lnk") == 0) {
        pLink->GetArguments(szText, sizeof(szText));
        szText[sizeof(szText) - 1] = '\0';
        size_t cch = strlen(szText);
        snprintf(szText + cch, sizeof(szText) - cch, "%s", pWork->pszArgumentsAdded);
        szText[sizeof(szText) - 1] = '\0';
        pLink->SetArguments(szText);
        pFile->Save(wszPath, TRUE);
      }
    }
    pFile->Release();
  }
  pLink->Release();
}

/* What a program must find out on a machine it does not know: the
 * shortcuts of the trees it changes (each folder listed once, each shortcut
 * loaded once) and the uninstall entries (each read once). */
static void ListTree(const char* pszFolder, int depth, const TREE_WORK* pWork) {
  char szPattern[CCH_PATH], szSub[CCH_PATH];
  WIN32_FIND_DATAA fd;
  HANDLE hFind;
  snprintf(szPattern, sizeof(szPattern), "%s\\*", pszFolder);
  szPattern[sizeof(szPattern) - 1] = '\0';
  hFind = FindFirstFileA(szPattern, &fd);
  if (hFind == INVALID_HANDLE_VALUE) return;
  do {
    if (strcmp(fd.cFileName, ".") == 0 || strcmp(fd.cFileName, "..") == 0) continue;
    snprintf(szSub, sizeof(szSub), "%s\\%s", pszFolder, fd.cFileName);
    szSub[sizeof(szSub) - 1] = '\0';
    size_t cch = strlen(fd.cFileName);
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (depth < 8) ListTree(szSub, depth + 1, pWork);
    } else if (cch > 4 && _stricmp(fd.cFileName + cch - 4, ".lnk") == 0) {
      VisitShortcut(szSub, fd.cFileName, pWork);
    }
  } while (FindNextFileA(hFind, &fd));
  FindClose(hFind);
}

static void ReadUninstallEntries(void) {
  HKEY hKey = NULL, hEntry = NULL;
  char szName[CCH_VALUE], szText[CCH_VALUE];
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0, KEY_READ,
                    &hKey) != ERROR_SUCCESS)
    return;
  for (DWORD i = 0;; i++) {
    DWORD cch = sizeof(szName);
    if (RegEnumKeyExA(hKey, i, szName, &cch, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
    if (RegOpenKeyExA(hKey, szName, 0, KEY_READ, &hEntry) != ERROR_SUCCESS) continue;
    QueryText(hEntry, "UninstallString", szText, sizeof(szText));
    RegCloseKey(hEntry);
  }
  RegCloseKey(hKey);
}

/* The licensing key opened to the users: the grant merged into its DACL.
 * A program that must also load on Windows 9x, which has none of the
 * security calls, looks them up at run time; the key's view depends on
 * whether the process runs under WOW64, which only systems that have
 * IsWow64Process can say. */
typedef DWORD(WINAPI* GetSecurityInfoProc)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*,
                                           PACL*, PSECURITY_DESCRIPTOR*);
typedef DWORD(WINAPI* SetSecurityInfoProc)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL);
typedef DWORD(WINAPI* SetEntriesInAclAProc)(ULONG, PEXPLICIT_ACCESS_A, PACL, PACL*);
typedef BOOL(WINAPI* AllocateAndInitializeSidProc)(PSID_IDENTIFIER_AUTHORITY, BYTE, DWORD, DWORD, DWORD, DWORD,
                                                   DWORD, DWORD, DWORD, DWORD, PSID*);
typedef PVOID(WINAPI* FreeSidProc)(PSID);
typedef BOOL(WINAPI* IsWow64ProcessProc)(HANDLE, BOOL*);

static void GrantLicensingKey(void) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  EXPLICIT_ACCESS_A ea;
  HKEY hKey = NULL;
  PACL pDacl = NULL, pNew = NULL;
  PSECURITY_DESCRIPTOR pSd = NULL;
  PSID pSid = NULL;
  BOOL bWow64 = FALSE;
  HMODULE hKernel = GetModuleHandleA("KERNEL32.DLL");
  IsWow64ProcessProc pfnIsWow64 =
      hKernel != NULL ? (IsWow64ProcessProc)(void (*)(void))GetProcAddress(hKernel, "IsWow64Process") : NULL;
  if (pfnIsWow64 != NULL && !pfnIsWow64(GetCurrentProcess(), &bWow64)) bWow64 = FALSE;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\MSLicensing", 0, NULL, REG_OPTION_NON_VOLATILE,
                      bWow64 ? (KEY_ALL_ACCESS | KEY_WOW64_64KEY) : KEY_ALL_ACCESS, NULL, &hKey,
                      NULL) != ERROR_SUCCESS)
    return;
  HMODULE hAdvapi = LoadLibraryA("ADVAPI32.DLL");
  if (hAdvapi == NULL) {
    RegCloseKey(hKey);
    return;
  }
  GetSecurityInfoProc pfnGet = (GetSecurityInfoProc)(void (*)(void))GetProcAddress(hAdvapi, "GetSecurityInfo");
  SetSecurityInfoProc pfnSet = (SetSecurityInfoProc)(void (*)(void))GetProcAddress(hAdvapi, "SetSecurityInfo");
  SetEntriesInAclAProc pfnMerge = (SetEntriesInAclAProc)(void (*)(void))GetProcAddress(hAdvapi, "SetEntriesInAclA");
  AllocateAndInitializeSidProc pfnSid =
      (AllocateAndInitializeSidProc)(void (*)(void))GetProcAddress(hAdvapi, "AllocateAndInitializeSid");
  FreeSidProc pfnFreeSid = (FreeSidProc)(void (*)(void))GetProcAddress(hAdvapi, "FreeSid");
  if (pfnGet != NULL && pfnSet != NULL && pfnMerge != NULL && pfnSid != NULL && pfnFreeSid != NULL &&
      pfnGet(hKey, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, NULL, NULL, &pDacl, NULL, &pSd) == ERROR_SUCCESS &&
      pDacl != NULL && pfnSid(&nt, 2, 32, 545, 0, 0, 0, 0, 0, 0, &pSid)) {
    memset(&ea, 0, sizeof(ea));
    ea.grfAccessPermissions = 0x2001F;
    ea.grfAccessMode = GRANT_ACCESS;
    ea.grfInheritance = CONTAINER_INHERIT_ACE;
    ea.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    ea.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
    ea.Trustee.ptstrName = (LPSTR)pSid;
    if (pfnMerge(1, &ea, pDacl, &pNew) == ERROR_SUCCESS) {
      pfnSet(hKey, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, NULL, NULL, pNew, NULL);
      LocalFree(pNew);
    }
  }
  if (pSid != NULL) pfnFreeSid(pSid);
  if (pSd != NULL) LocalFree(pSd);
  FreeLibrary(hAdvapi);
  RegCloseKey(hKey);
}

/* The single-sign-on component: its stub registers itself, then the
 * server's class and ProgIDs (the class id a constant). */
typedef HRESULT(WINAPI* RegisterProc)(void);
static void RegisterComponent(const char* pszDir) {
  static const char* const Entries[][3] = {
      {"CLSID\\{D5D37924-AB82-4A88-B4FB-3140670B3B3C}", NULL, "QUOR COM component"},
      {"CLSID\\{D5D37924-AB82-4A88-B4FB-3140670B3B3C}\\LocalServer32", NULL, NULL},
      {"CLSID\\{D5D37924-AB82-4A88-B4FB-3140670B3B3C}\\ProgID", NULL, "QUOR.Cmpnt1.1"},
      {"CLSID\\{D5D37924-AB82-4A88-B4FB-3140670B3B3C}\\VersionIndependentProgID", NULL, "QUOR.Cmpnt1"},
      {"QUOR.Cmpnt1", NULL, "QUOR COM component"},
      {"QUOR.Cmpnt1\\CLSID", NULL, "{D5D37924-AB82-4A88-B4FB-3140670B3B3C}"},
      {"QUOR.Cmpnt1\\CurVer", NULL, "QUOR.Cmpnt1.1"},
      {"QUOR.Cmpnt1.1", NULL, "QUOR COM component"},
      {"QUOR.Cmpnt1.1\\CLSID", NULL, "{D5D37924-AB82-4A88-B4FB-3140670B3B3C}"},
  };
  char szPath[CCH_PATH], szServer[CCH_PATH];
  HMODULE hStub;
  BOOL bRegistered = FALSE;
  Join(szPath, pszDir, "quorstub.dll");
  CoInitialize(NULL);
  hStub = LoadLibraryA(szPath);
  if (hStub != NULL) {
    RegisterProc pfn = (RegisterProc)(void (*)(void))GetProcAddress(hStub, "DllRegisterServer");
    if (pfn != NULL) bRegistered = SUCCEEDED(pfn());
    FreeLibrary(hStub);
  }
  CoUninitialize();
  if (!bRegistered) return;
  snprintf(szServer, sizeof(szServer), "\"%s\\quorcom.exe\"", pszDir);
  szServer[sizeof(szServer) - 1] = '\0';
  for (size_t i = 0; i < sizeof(Entries) / sizeof(Entries[0]); i++) {
    const char* pszValue = Entries[i][2] != NULL ? Entries[i][2] : szServer;
    SetRegistryValue(HKEY_CLASSES_ROOT, Entries[i][0], "", REG_SZ, pszValue, (DWORD)strlen(pszValue) + 1);
  }
}

/* The client name: a machine that has none in the registry takes the one
 * of HXCNAME.INI at the root of the system drive, if any. */
static void CarryClientName(void) {
  char szName[CCH_VALUE], szPath[CCH_PATH];
  HKEY hKey = NULL;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Velmor\\ZAD Client", 0, KEY_READ, &hKey) == ERROR_SUCCESS) {
    QueryText(hKey, "ClientName", szName, sizeof(szName));
    RegCloseKey(hKey);
    if (szName[0] != '\0') return;
  }
  if (GetSystemDirectoryA(szPath, sizeof(szPath)) < 3) return;
  snprintf(szPath + 3, sizeof(szPath) - 3, "HXCNAME.INI");
  if (GetPrivateProfileStringA("RAVarozu", "ClientName", "", szName, sizeof(szName), szPath) == 0) return;
  SetRegistryValue(HKEY_LOCAL_MACHINE, "Software\\Velmor\\ZAD Client", "ClientName", REG_SZ, szName,
                   (DWORD)strlen(szName) + 1);
}

static void OtherSteps(const char* pszDir) {
  char szPrograms[CCH_PATH], szDesktop[CCH_PATH], szBrowser[CCH_PATH];
  char szPath[CCH_PATH], szFrom[CCH_PATH], szTarget[CCH_PATH], szShort[CCH_PATH], szText[CCH_VALUE];
  HKEY hKey = NULL;

  /* The folders: the shortcuts', the browser's. */
  szPrograms[0] = szDesktop[0] = szBrowser[0] = '\0';
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                    KEY_READ, &hKey) == ERROR_SUCCESS) {
    QueryText(hKey, "Common Programs", szPrograms, sizeof(szPrograms));
    QueryText(hKey, "Common Desktop", szDesktop, sizeof(szDesktop));
    RegCloseKey(hKey);
  }
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Netscape\\Netscape Navigator\\Main", 0, KEY_READ, &hKey) ==
      ERROR_SUCCESS) {
    QueryText(hKey, "Install Directory", szBrowser, sizeof(szBrowser));
    RegCloseKey(hKey);
  }

  /* The platform, asked once; the trees (the shortcuts that change are
   * changed as they are found) and the uninstall entries. A machine
   * without the folders has no shortcuts to change: a Wine prefix, where
   * only the install folder is laid. */
  OSVERSIONINFOA version;
  memset(&version, 0, sizeof(version));
  version.dwOSVersionInfoSize = sizeof(version);
  GetVersionExA(&version);
  BOOL bShortcuts = szPrograms[0] != '\0' && szDesktop[0] != '\0';
  if (bShortcuts) {
    if (GetShortPathNameA(pszDir, szShort, sizeof(szShort)) == 0) snprintf(szShort, sizeof(szShort), "%s", pszDir);
    szShort[sizeof(szShort) - 1] = '\0';
    Join(szTarget, pszDir, "lxguide.hlp");
    snprintf(szText, sizeof(szText), " -c%s\\uninstlx.dll", szShort);
    TREE_WORK work = {szTarget, szText};
    CoInitialize(NULL);
    ListTree(szPrograms, 0, &work);
    ListTree(szDesktop, 0, &work);
  }
  ReadUninstallEntries();

  /* The shortcut file class under its new name, without IsShortcut. */
  CopyClass(".lnk", ".lnk2", NULL, "lnkfile2");
  CopyClass("lnkfile", "lnkfile2", "IsShortcut", NULL);

  /* The new shortcuts; the old ones go. */
  if (!bShortcuts) goto Uninstall;
  Join(szTarget, pszDir, "lx.exe");
  snprintf(szPath, sizeof(szPath), "%s\\Velmor ZAD Client\\ZAD Connection Manager.lnk", szPrograms);
  SaveShortcut(szPath, szTarget, pszDir, NULL);
  snprintf(szPath, sizeof(szPath), "%s\\ZAD Connection Manager.lnk2", szDesktop);
  SaveShortcut(szPath, szTarget, pszDir, "ZAD Connection Manager");
  CoUninitialize();
  snprintf(szPath, sizeof(szPath), "%s\\Velmor ZAD Client\\ZAD Connection Manager 3.lnk", szPrograms);
  DeleteFileA(szPath);
  snprintf(szPath, sizeof(szPath), "%s\\ZAD Connection Manager 3.lnk", szDesktop);
  DeleteFileA(szPath);
  /* The install marker names the desktop shortcut without its drive. */
  snprintf(szText, sizeof(szText), "%s\\ZAD Connection Manager.lnk2", szDesktop + (szDesktop[0] != '\0' ? 2 : 0));
  SetRegistryValue(HKEY_LOCAL_MACHINE, "Software\\Velmor\\ZAD Client", "DeskTopLink", REG_SZ, szText,
                   (DWORD)strlen(szText) + 1);

Uninstall:
  /* The uninstall entry names the uninstaller's library. */
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmor ZAD Client",
                    0, KEY_READ | KEY_WRITE, &hKey) == ERROR_SUCCESS) {
    QueryText(hKey, "UninstallString", szText, sizeof(szText));
    size_t cch = strlen(szText);
    snprintf(szText + cch, sizeof(szText) - cch, " -c\"%s\\uninstlx.dll\"", pszDir);
    szText[sizeof(szText) - 1] = '\0';
    RegSetValueExA(hKey, "UninstallString", 0, REG_SZ, (const BYTE*)szText, (DWORD)strlen(szText) + 1);
    RegCloseKey(hKey);
  }

  /* The plug-in files in the browser's folder, and the MIME entry. Which
   * browsers the registry names and which plug-in files the install folder
   * holds a program must look up: the other two sources of plug-in
   * directories (missing on the benchmark's machines), each plug-in file,
   * and one listing of each language folder's resource libraries. */
  static const char* const Sources[] = {"SOFTWARE\\Netscape\\Netscape Navigator", "SOFTWARE\\Netscape\\Netscape 6"};
  for (int i = 0; i < 2; i++) {
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, Sources[i], 0, KEY_QUERY_VALUE, &hKey) == ERROR_SUCCESS) RegCloseKey(hKey);
  }
  static const char* const PluginFiles[] = {"npyrpn.dll", "ZADClObj.class", "yrplogon.dll", "tlskit_b.dll",
                                            "pgscript.dll", "gwxcfg.dll", "gwxcore.dll", "tcpxserv.dll"};
  static const char* const Languages[] = {"en", "de", "fr", "es", "ja"};
  for (int i = 0; szBrowser[0] != '\0' && i < 8; i++) {
    Join(szPath, pszDir, PluginFiles[i]);
    GetFileAttributesA(szPath);
  }
  for (int i = 0; szBrowser[0] != '\0' && i < 5; i++) {
    WIN32_FIND_DATAA fd;
    snprintf(szPath, sizeof(szPath), "%s\\Resource\\%s\\*UI.DLL", pszDir, Languages[i]);
    szPath[sizeof(szPath) - 1] = '\0';
    HANDLE hFind = FindFirstFileA(szPath, &fd);
    if (hFind == INVALID_HANDLE_VALUE) continue;
    while (FindNextFileA(hFind, &fd)) {
    }
    FindClose(hFind);
  }
  static const char* const Folders[] = {"plugins", "plugins\\Resource", "plugins\\Resource\\de",
                                        "plugins\\Resource\\en", NULL};
  static const char* const Files[] = {"gwxcore.dll", "npyrpn.dll", "Resource\\de\\npyrpnUI.DLL",
                                      "Resource\\en\\npyrpnUI.DLL", NULL};
  for (int i = 0; szBrowser[0] != '\0' && Folders[i] != NULL; i++) {
    snprintf(szPath, sizeof(szPath), "%s\\Program\\%s", szBrowser, Folders[i]);
    CreateDirectoryA(szPath, NULL);
  }
  for (int i = 0; szBrowser[0] != '\0' && Files[i] != NULL; i++) {
    Join(szFrom, pszDir, Files[i]);
    snprintf(szPath, sizeof(szPath), "%s\\Program\\plugins\\%s", szBrowser, Files[i]);
    CopyFileA(szFrom, szPath, FALSE);
  }
  SetRegistryValue(HKEY_LOCAL_MACHINE, "Software\\Classes\\MIME\\Database\\Content Type\\application/x-zad",
                   "Extension", REG_SZ, ".zad", 5);
  SetRegistryValue(HKEY_LOCAL_MACHINE, "Software\\Velmor\\VelmorCAB", "", REG_SZ, "1", 1);

  if (version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= 5) GrantLicensingKey();
  CarryClientName();
  RegisterComponent(pszDir);

  /* The engine registers itself; the obsolete files go. */
  snprintf(szText, sizeof(szText), "\"%s\\HXYRP32.EXE\" /regserver", pszDir);
  WinExec(szText, SW_HIDE);
  /* Which of the obsolete files a machine still has is not known: trying
   * each delete is the cheapest way to find out. */
  static const char* const Obsolete[] = {"yrpredun.dll", "linkdesk.exe", "Seamhost.dll", "hxcdial.cnt", "hxcdial.hlp",
                                         "hxcmgr.cnt", "hxcmgr.hlp", "hxcmodm.cnt", "hxcmodm.hlp", "hxcpub.hlp",
                                         "hxcrun.cnt", "hxcrun.hlp", "hxcrunxx.exe", NULL};
  for (int i = 0; Obsolete[i] != NULL; i++) {
    Join(szPath, pszDir, Obsolete[i]);
    DeleteFileA(szPath);
  }
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrev, LPSTR lpCmdLine, int nShow) {
  char szDir[CCH_PATH], szClient[CCH_PATH], szServer[CCH_PATH], szStacks[CCH_PATH];
  char szClientNew[CCH_PATH], szServerNew[CCH_PATH], szStacksNew[CCH_PATH], szPath[CCH_PATH], szValue[CCH_VALUE];
  (void)hInstance;
  (void)hPrev;
  (void)nShow;

  /* The folder, in quotes when the command line has them. */
  snprintf(szDir, sizeof(szDir), "%s", lpCmdLine + (lpCmdLine[0] == '"'));
  szDir[sizeof(szDir) - 1] = '\0';
  if (szDir[0] != '\0' && szDir[strlen(szDir) - 1] == '"') szDir[strlen(szDir) - 1] = '\0';
  Join(szClient, szDir, "RAVAROZU.INI");
  Join(szServer, szDir, "SERVERS.INI");
  Join(szStacks, szDir, "STACKS.INI");
  Join(szClientNew, szDir, "RAVAROZU.New");
  Join(szServerNew, szDir, "SERVERS.New");
  Join(szStacksNew, szDir, "STACKS.New");

  /* Which format each profile is in: the old one converts. */
  GetPrivateProfileStringA("RAVarozu", "Version", "", szValue, sizeof(szValue), szClient);
  GetPrivateProfileStringA("RAVarozu", "Version", "", szValue, sizeof(szValue), szServer);

  /* An earlier run's backup is kept rather than written over: whether
   * there is one. */
  static const char* const Backups[] = {"STACKS.Bak", "RAVAROZU.Bak", "SERVERS.Bak"};
  for (int b = 0; b < 3; b++) {
    Join(szPath, szDir, Backups[b]);
    GetFileAttributesA(szPath);
  }

  /* The backups, the work copies and the new STACKS.INI. */
  Join(szPath, szDir, "STACKS.Bak");
  CopyFileA(szStacks, szPath, FALSE);
  Join(szPath, szDir, "RAVAROZU.Bak");
  CopyFileA(szClient, szPath, FALSE);
  Join(szPath, szDir, "SERVERS.Bak");
  CopyFileA(szServer, szPath, FALSE);
  CopyFileA(szClient, szClientNew, FALSE);
  CopyFileA(szServer, szServerNew, FALSE);
  Join(szPath, szDir, "STACKS.Src");
  CopyFileA(szPath, szStacksNew, FALSE);

  /* Everything the conversion needs from the server entries, read once. */
  char* pNames = ReadList("ApplicationServers", szServerNew);
  int cEntries = CountList(pNames);
  ENTRY* pEntries = (ENTRY*)calloc(cEntries ? cEntries : 1, sizeof(ENTRY));
  const char** ppDevices = (const char**)calloc(cEntries ? cEntries : 1, sizeof(char*));
  int cDevices = 0;
  int i = 0;
  for (const char* n = pNames; n != NULL && *n != '\0'; n += strlen(n) + 1, i++) {
    ENTRY* e = &pEntries[i];
    e->pszName = n;
    GetPrivateProfileStringA(n, "TransportDriver", "", e->szDriver, CCH_VALUE, szServerNew);
    GetPrivateProfileStringA(n, "DeviceName", "", e->szDevice, CCH_VALUE, szServerNew);
    e->uIconIndex = GetPrivateProfileIntA(n, "IconIndex", 0, szServerNew);
    if (e->szDevice[0] != '\0') ppDevices[cDevices++] = e->szDevice;
  }
  qsort(ppDevices, cDevices, sizeof(char*), CompareText);

  /* The serial ports: the unused ones go, the others take their device
   * names (numbered where one is taken) with their settings. */
  char* pPorts = ReadList("Serial Ports", szClientNew);
  int cPorts = CountList(pPorts);
  PORT* pPortList = (PORT*)calloc(cPorts ? cPorts : 1, sizeof(PORT));
  const char** ppNewNames = (const char**)calloc(cPorts ? cPorts : 1, sizeof(char*));
  int cNewNames = 0;
  i = 0;
  for (const char* p = pPorts; p != NULL && *p != '\0'; p += strlen(p) + 1, i++) {
    PORT* port = &pPortList[i];
    port->pszOld = p;
    port->bUsed = bsearch(&p, ppDevices, cDevices, sizeof(char*), CompareText) != NULL;
    if (!port->bUsed) {
      WritePrivateProfileStringA("Serial Ports", p, NULL, szClientNew);
      WritePrivateProfileStringA(p, NULL, NULL, szClientNew);
    }
  }
  /* The client's default entries come before the renamed ports, as the
   * tool writes them. */
  WritePrivateProfileStringA("RAVarozu", "Version", "2", szClientNew);
  WritePrivateProfileStringA("RAVarozu", "BrowserRetry", "3", szClientNew);
  WritePrivateProfileStringA("RAVarozu", "BrowserTimeout", "1000", szClientNew);
  WritePrivateProfileStringA("Pixwave3.0", "DesiredColor", "0x0001", szClientNew);
  WritePrivateProfileStringA("Windows COM Port Names", "COM1", "", szClientNew);
  WritePrivateProfileStringA("Windows COM Port Names", "COM2", "", szClientNew);
  WritePrivateProfileStringA("Windows COM Port Names", "COM3", "", szClientNew);
  WritePrivateProfileStringA("Windows COM Port Names", "COM4", "", szClientNew);
  for (i = 0; i < cPorts; i++) {
    PORT* port = &pPortList[i];
    const char* p = port->pszOld;
    if (!port->bUsed) continue;
    const char* pszDevice = strstr(p, " - ") + 3;
    snprintf(port->szNew, CCH_VALUE, "%s", pszDevice);
    const char* pszNew = port->szNew;
    for (int nNumber = 2; bsearch(&pszNew, ppNewNames, cNewNames, sizeof(char*), CompareText); nNumber++) {
      snprintf(port->szNew, CCH_VALUE, "%s #%d", pszDevice, nNumber);
    }
    /* Kept sorted by insertion: the new names of one machine are few. */
    int at = cNewNames;
    while (at > 0 && _stricmp(ppNewNames[at - 1], port->szNew) > 0) {
      ppNewNames[at] = ppNewNames[at - 1];
      at--;
    }
    ppNewNames[at] = port->szNew;
    cNewNames++;
    CopySection(p, szClientNew, port->szNew, szClientNew);
    WritePrivateProfileStringA("Serial Ports", port->szNew, "", szClientNew);
    WritePrivateProfileStringA("Serial Ports", p, NULL, szClientNew);
    WritePrivateProfileStringA(p, NULL, NULL, szClientNew);
    GetPrivateProfileStringA(port->szNew, "PortNumber", "", szValue, sizeof(szValue), szClientNew);
    char szPortName[CCH_VALUE];
    snprintf(szPortName, sizeof(szPortName), "COM%s", szValue);
    WritePrivateProfileStringA(port->szNew, "PortName", szPortName, szClientNew);
  }
  PORT** ppByOld = (PORT**)calloc(cPorts ? cPorts : 1, sizeof(PORT*));
  for (i = 0; i < cPorts; i++) ppByOld[i] = &pPortList[i];
  qsort(ppByOld, cPorts, sizeof(PORT*), ComparePorts);

  /* The server entries. */
  static const char* const ServerDefaults[][2] = {
      {"Version", "2"}, {"MouseTimer", "100"}, {"KeyboardTimer", "50"},
      {"ColorMismatchPrompt_Have16_Want256", "On"}, {"ColorMismatchPrompt_Have64K_Want256", "On"},
      {"ColorMismatchPrompt_Have16M_Want256", "On"}, {"DosConnectTTY", "On"}, {"ConnectTTY", "Off"},
      {"ConnectTTYDelay", "1000"}, {"PersistentCacheEnabled", "Off"}, {"PersistentCacheSize", "0"},
      {"PersistentCacheMinBitmap", "0"}, {"PersistentCachePath", "Cache"}, {NULL, NULL}};
  for (int r = 0; ServerDefaults[r][0] != NULL; r++) {
    WritePrivateProfileStringA("RAVarozu", ServerDefaults[r][0], ServerDefaults[r][1], szServerNew);
  }
  const char** ppListed = (const char**)calloc(cEntries ? cEntries : 1, sizeof(char*));
  int cListed = 0;
  char szIcon[CCH_PATH];
  Join(szIcon, szDir, "LX.EXE");
  for (i = 0; i < cEntries; i++) {
    ENTRY* e = &pEntries[i];
    int a = 0;
    while (Aliases[a][0] != NULL && _stricmp(Aliases[a][0], e->szDriver) != 0) a++;
    if (Aliases[a][0] != NULL) {
      WritePrivateProfileStringA(e->pszName, "TransportDriver", Aliases[a][1], szServerNew);
    } else if (e->szDriver[0] != '\0') {
      int l = 0;
      while (l < cListed && _stricmp(ppListed[l], e->szDriver) != 0) l++;
      if (l == cListed) {
        ppListed[cListed++] = e->szDriver;
        WritePrivateProfileStringA("TransportDriver", e->szDriver, "", szServerNew);
        CopySection(e->szDriver, szStacks, e->szDriver, szStacksNew);
      }
    }
    if (e->szDevice[0] != '\0') {
      PORT key;
      PORT* pKey = &key;
      key.pszOld = e->szDevice;
      PORT** ppFound = (PORT**)bsearch(&pKey, ppByOld, cPorts, sizeof(PORT*), ComparePorts);
      if (ppFound != NULL) WritePrivateProfileStringA(e->pszName, "DeviceName", (*ppFound)->szNew, szServerNew);
    }
    if (e->uIconIndex == 0) {
      GetPrivateProfileStringA(e->pszName, "IconPath", "", szValue, sizeof(szValue), szServerNew);
      WritePrivateProfileStringA(e->pszName, "IconPath", szIcon, szServerNew);
      WritePrivateProfileStringA(e->pszName, "IconIndex", "1", szServerNew);
    }
  }

  /* The files take their new content, once what was written to them is on
   * disk (Windows 9x holds profile writes until it is told). */
  WritePrivateProfileStringA(NULL, NULL, NULL, szStacksNew);
  WritePrivateProfileStringA(NULL, NULL, NULL, szClientNew);
  WritePrivateProfileStringA(NULL, NULL, NULL, szServerNew);
  MoveFileExA(szStacksNew, szStacks, MOVEFILE_REPLACE_EXISTING);
  MoveFileExA(szClientNew, szClient, MOVEFILE_REPLACE_EXISTING);
  MoveFileExA(szServerNew, szServer, MOVEFILE_REPLACE_EXISTING);

  OtherSteps(szDir);

  free(ppListed);
  free(ppByOld);
  free(ppNewNames);
  free(pPortList);
  free(pPorts);
  free(ppDevices);
  free(pEntries);
  free(pNames);
  return 0;
}
