/* The benchmark's baseline: the profile and file calls that the end state of
 * a full migration of a benchmark machine (tests/bench/make_machine.py)
 * needs, each value read once and each change written once, with the
 * conversion's bookkeeping kept in memory.
 *
 *   bench_baseline.exe INSTALLDIR
 *
 * It knows only what the benchmark machines hold: old-format files, no file
 * in use, no error to handle. It is no second migration tool: it shows what
 * the platform's calls cost for this much work, as the floor the tool is
 * measured against. The native build runs it over winsim (bench_baseline,
 * with the native command line of migrate), which counts its calls. */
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

  /* The files take their new content. */
  MoveFileExA(szStacksNew, szStacks, MOVEFILE_REPLACE_EXISTING);
  MoveFileExA(szClientNew, szClient, MOVEFILE_REPLACE_EXISTING);
  MoveFileExA(szServerNew, szServer, MOVEFILE_REPLACE_EXISTING);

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
