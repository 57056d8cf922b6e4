// capture.exe INSTALL_DIR OUT_DIR: writes a machine image of this machine
// into OUT_DIR (which must not exist yet, or be empty): machine.ini,
// registry.reg, the drive folders and progman/, holding what the migration
// tool reads and writes and nothing more. Like the tool it opens no window:
// what could not be read is written, one line each, to OUT_DIR.log beside
// the image (and to standard error, when the caller gave it one). The exit
// code is 0 when everything was read, 1 when something could not be, 2 when
// no image could be written.
//
// The table below is the list of what the tool reads: one row per key,
// value, file or folder, each naming the step that reads it. When a step
// reads something new, its row goes here.
#include <stdlib.h>
#include <string.h>

#include "capture.h"
#include "ui_language.h"

#define SHELL_FOLDERS_KEY "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"
#define UNINSTALL_KEY "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
#define CAPTURE_MAX_PLUGIN_DIRS 3
#define CAPTURE_CCH_VERSION 80

// When a row applies: the tool reads some things only on some platforms.
enum CAPTURE_WHEN { ALWAYS, ON_9X, ON_NT, ON_NT4_UP, ON_NT3, WITH_SHELL /* 9x, and NT 4 on */ };

enum CAPTURE_KIND {
  ROW_VALUE,          // one value of a key (and the key, when it exists)
  ROW_KEY,            // a key with all its values
  ROW_TREE,           // a key with its values and every subkey below it
  ROW_SECURITY,       // the key's security descriptor ([KeySecurity])
  ROW_SHELL_TREE,     // a shell-folder value, and the shortcuts of the tree below the folder it names
  ROW_UNINSTALL,      // the value of every subkey of a key
  ROW_PROGRAM_LINKS,  // a shell-folder value, and the shortcuts of its subfolder named by each uninstall entry
  ROW_PLUGIN_DIR,     // a plug-in directory that the registry names (pszExtra appended), and the value
  ROW_PLUGIN_DIR_VERSION,  // the same where the key names its "CurrentVersion" and "<version>\Main" holds the value
  ROW_PLUGIN_FILE,    // a plug-in file: in the install directory and in each plug-in directory, with its
                      // resource libraries ("Resource\<lang>\<first six>UI.DLL")
  ROW_INSTALL_FILE,   // a file of the install directory
  ROW_PROGRAM_FILE,   // a file beside the program (ProgramPath's folder)
  ROW_WINDOWS_FILE,   // a file of the Windows folder
  ROW_SYSTEM_FILE,    // a file of the system folder
  ROW_CURRENT_FILE,   // a file of the current directory
  ROW_SYSTEM_ROOT_FILE,  // a file at the root of the system folder's drive
  ROW_VALUE_FOLDER,   // the folder that a value names (made in the image when it exists)
  ROW_PROGMAN,        // Program Manager's groups and items
};

typedef struct CAPTURE_ROW {
  CAPTURE_WHEN when;
  CAPTURE_KIND kind;
  HKEY hRoot;
  const char* pszKey;    // a key, or a file name
  const char* pszName;   // a value name
  const char* pszExtra;  // what a plug-in directory row appends to the value
} CAPTURE_ROW;

static const CAPTURE_ROW CaptureRows[] = {
    // --- profile steps (profile/profile_steps.cpp, staging.cpp): the three
    // profiles, their shipped copies, backups and leftover work copies.
    {ALWAYS, ROW_INSTALL_FILE, NULL, "STACKS.INI", NULL, NULL},
    {ALWAYS, ROW_INSTALL_FILE, NULL, "STACKS.Src", NULL, NULL},
    {ALWAYS, ROW_INSTALL_FILE, NULL, "STACKS.Bak", NULL, NULL},
    {ALWAYS, ROW_INSTALL_FILE, NULL, "STACKS.New", NULL, NULL},
    {ALWAYS, ROW_INSTALL_FILE, NULL, "RAVAROZU.INI", NULL, NULL},
    {ALWAYS, ROW_INSTALL_FILE, NULL, "RAVAROZU.Src", NULL, NULL},
    {ALWAYS, ROW_INSTALL_FILE, NULL, "RAVAROZU.Bak", NULL, NULL},
    {ALWAYS, ROW_INSTALL_FILE, NULL, "RAVAROZU.New", NULL, NULL},
    {ALWAYS, ROW_INSTALL_FILE, NULL, "SERVERS.INI", NULL, NULL},
    {ALWAYS, ROW_INSTALL_FILE, NULL, "SERVERS.Src", NULL, NULL},
    {ALWAYS, ROW_INSTALL_FILE, NULL, "SERVERS.Bak", NULL, NULL},
    {ALWAYS, ROW_INSTALL_FILE, NULL, "SERVERS.New", NULL, NULL},
    // The replacement of files in use (replace.cpp): wininit.ini's [Rename]
    // on Windows 9x, the pending renames on NT (MoveFileExA adds to them).
    {ON_9X, ROW_WINDOWS_FILE, NULL, "wininit.ini", NULL, NULL},
    {ON_NT, ROW_VALUE, HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager",
     "PendingFileRenameOperations", NULL},

    // --- shell shortcuts (shell/shell_links.cpp FindShellFolder,
    // shortcut_migration.cpp): the Start Menu and Desktop trees, the current
    // user's on 9x, all users' on NT 4 and later; the desktop shortcut's
    // ".lnk2" is in the Desktop tree; the new manager must be there for it.
    {ON_9X, ROW_SHELL_TREE, HKEY_CURRENT_USER, SHELL_FOLDERS_KEY, "Start Menu", NULL},
    {ON_9X, ROW_SHELL_TREE, HKEY_CURRENT_USER, SHELL_FOLDERS_KEY, "Desktop", NULL},
    {ON_NT4_UP, ROW_SHELL_TREE, HKEY_LOCAL_MACHINE, SHELL_FOLDERS_KEY, "Common Start Menu", NULL},
    {ON_NT4_UP, ROW_SHELL_TREE, HKEY_LOCAL_MACHINE, SHELL_FOLDERS_KEY, "Common Desktop", NULL},
    {ALWAYS, ROW_INSTALL_FILE, NULL, "lx.exe", NULL, NULL},
    // The desktop shortcut's class (shortcut_classes.cpp): ".lnk" and
    // "lnkfile" copied whole to ".lnk2" and "lnkfile2", which an earlier run
    // may have left; "DeskTopLink" of the key of string ID 12.
    {WITH_SHELL, ROW_TREE, HKEY_CLASSES_ROOT, ".lnk", NULL, NULL},
    {WITH_SHELL, ROW_TREE, HKEY_CLASSES_ROOT, "lnkfile", NULL, NULL},
    {WITH_SHELL, ROW_TREE, HKEY_CLASSES_ROOT, ".lnk2", NULL, NULL},
    {WITH_SHELL, ROW_TREE, HKEY_CLASSES_ROOT, "lnkfile2", NULL, NULL},
    {ALWAYS, ROW_VALUE, HKEY_LOCAL_MACHINE, "Software\\Velmor\\ZAD Client", "DeskTopLink", NULL},
    // The uninstall entry (shell/uninstall_entries.cpp): every entry's
    // command, and the uninstaller shortcuts in Programs\<entry name>.
    {ALWAYS, ROW_UNINSTALL, HKEY_LOCAL_MACHINE, UNINSTALL_KEY, "UninstallString", NULL},
    {ON_9X, ROW_PROGRAM_LINKS, HKEY_CURRENT_USER, SHELL_FOLDERS_KEY, "Programs", NULL},
    {ON_NT4_UP, ROW_PROGRAM_LINKS, HKEY_LOCAL_MACHINE, SHELL_FOLDERS_KEY, "Common Programs", NULL},
    // Program Manager's groups on NT before 4 (shell/progman_groups.cpp).
    {ON_NT3, ROW_PROGMAN, NULL, NULL, NULL, NULL},

    // --- browser step (browser/): the MIME entry, the three plug-in
    // directory sources in their order, the plug-in files of the install
    // directory and of each plug-in directory, and the engine it starts.
    {ALWAYS, ROW_TREE, HKEY_CLASSES_ROOT, "MIME\\Database\\Content Type\\application/x-zad", NULL, NULL},
    {ALWAYS, ROW_PLUGIN_DIR, HKEY_CURRENT_USER, "SOFTWARE\\Netscape\\Netscape Navigator\\Main", "Install Directory",
     "program\\plugins"},
    {ALWAYS, ROW_PLUGIN_DIR_VERSION, HKEY_LOCAL_MACHINE, "SOFTWARE\\Netscape\\Netscape Navigator",
     "Plugins Directory", ""},
    {ALWAYS, ROW_PLUGIN_DIR_VERSION, HKEY_LOCAL_MACHINE, "SOFTWARE\\Netscape\\Netscape 6", "Install Directory",
     "plugins"},
    {ALWAYS, ROW_PLUGIN_FILE, NULL, "npyrpn.dll", NULL, NULL},
    {ALWAYS, ROW_PLUGIN_FILE, NULL, "ZADClObj.class", NULL, NULL},
    {ALWAYS, ROW_PLUGIN_FILE, NULL, "yrplogon.dll", NULL, NULL},
    {ALWAYS, ROW_PLUGIN_FILE, NULL, "tlskit_b.dll", NULL, NULL},
    {ALWAYS, ROW_PLUGIN_FILE, NULL, "pgscript.dll", NULL, NULL},
    {ALWAYS, ROW_PLUGIN_FILE, NULL, "gwxcfg.dll", NULL, NULL},
    {ALWAYS, ROW_PLUGIN_FILE, NULL, "gwxcore.dll", NULL, NULL},
    {ALWAYS, ROW_PLUGIN_FILE, NULL, "tcpxserv.dll", NULL, NULL},
    {ALWAYS, ROW_INSTALL_FILE, NULL, "HXYRP32.EXE", NULL, NULL},

    // --- obsolete files (system/obsolete_files.cpp): their presence.
    {ALWAYS, ROW_INSTALL_FILE, NULL, "yrpredun.dll", NULL, NULL},
    {ALWAYS, ROW_INSTALL_FILE, NULL, "linkdesk.exe", NULL, NULL},
    {ALWAYS, ROW_INSTALL_FILE, NULL, "Seamhost.dll", NULL, NULL},
    {ALWAYS, ROW_INSTALL_FILE, NULL, "hxcdial.cnt", NULL, NULL},
    {ALWAYS, ROW_INSTALL_FILE, NULL, "hxcdial.hlp", NULL, NULL},
    {ALWAYS, ROW_INSTALL_FILE, NULL, "hxcmgr.cnt", NULL, NULL},
    {ALWAYS, ROW_INSTALL_FILE, NULL, "hxcmgr.hlp", NULL, NULL},
    {ALWAYS, ROW_INSTALL_FILE, NULL, "hxcmodm.cnt", NULL, NULL},
    {ALWAYS, ROW_INSTALL_FILE, NULL, "hxcmodm.hlp", NULL, NULL},
    {ALWAYS, ROW_INSTALL_FILE, NULL, "hxcpub.hlp", NULL, NULL},
    {ALWAYS, ROW_INSTALL_FILE, NULL, "hxcrun.cnt", NULL, NULL},
    {ALWAYS, ROW_INSTALL_FILE, NULL, "hxcrun.hlp", NULL, NULL},
    {ALWAYS, ROW_INSTALL_FILE, NULL, "hxcrunxx.exe", NULL, NULL},

    // --- licensing key (system/licensing_key.cpp): the key whose security
    // the step changes, with its descriptor.
    {ALWAYS, ROW_KEY, HKEY_LOCAL_MACHINE, "Software\\Microsoft\\MSLicensing", NULL, NULL},
    {ALWAYS, ROW_SECURITY, HKEY_LOCAL_MACHINE, "Software\\Microsoft\\MSLicensing", NULL, NULL},
    // --- client name (system/client_name.cpp): the registry's, or
    // HXCNAME.INI at the root of the system folder's drive.
    {ALWAYS, ROW_VALUE, HKEY_LOCAL_MACHINE, "Software\\Velmor\\ZAD Client", "ClientName", NULL},
    {ALWAYS, ROW_SYSTEM_ROOT_FILE, NULL, "HXCNAME.INI", NULL, NULL},
    // --- install marker (system/install_marker.cpp): the machine's, or the
    // user's where the machine's cannot be written.
    {ALWAYS, ROW_VALUE, HKEY_LOCAL_MACHINE, "Software\\Velmor\\VelmorCAB", "", NULL},
    {ALWAYS, ROW_VALUE, HKEY_CURRENT_USER, "Software\\Velmor\\VelmorCAB", "", NULL},
    // --- network tuning of /thinclientinstall (system/network_tuning.cpp).
    {ALWAYS, ROW_VALUE, HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", "TcpWindowSize",
     NULL},
    {ALWAYS, ROW_VALUE, HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters",
     "VelmorBackupTcpWindowSize", NULL},
    {ALWAYS, ROW_VALUE, HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\AFD\\Parameters",
     "DefaultSendWindow", NULL},
    {ALWAYS, ROW_VALUE, HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\AFD\\Parameters",
     "VelmorBackupDefaultSendWindow", NULL},
    // --- the C runtime copy of NT 3.x (system/install_marker.cpp): the
    // current directory's msvcrt.dll and msvcrt20.dll, the system folder's.
    {ON_NT3, ROW_CURRENT_FILE, NULL, "msvcrt.dll", NULL, NULL},
    {ON_NT3, ROW_CURRENT_FILE, NULL, "msvcrt20.dll", NULL, NULL},
    {ON_NT3, ROW_SYSTEM_FILE, NULL, "msvcrt.dll", NULL, NULL},

    // --- single sign-on (com/): the stub beside the program, the class
    // and ProgID keys the registration writes into.
    {ALWAYS, ROW_PROGRAM_FILE, NULL, "quorstub.dll", NULL, NULL},
    {ALWAYS, ROW_TREE, HKEY_CLASSES_ROOT, "CLSID\\{D5D37924-AB82-4A88-B4FB-3140670B3B3C}", NULL, NULL},
    {ALWAYS, ROW_TREE, HKEY_CLASSES_ROOT, "QUOR.Cmpnt1", NULL, NULL},
    {ALWAYS, ROW_TREE, HKEY_CLASSES_ROOT, "QUOR.Cmpnt1.1", NULL, NULL},
    // The trace of the registration (trace/trace.cpp): its switch, and the
    // folder of its files.
    {ALWAYS, ROW_VALUE, HKEY_LOCAL_MACHINE, "Software\\Velmor\\Install\\QUOR", "DebugEnabled", NULL},
    {ALWAYS, ROW_VALUE_FOLDER, HKEY_LOCAL_MACHINE, "Software\\Velmor\\Install\\QUOR", "LogPath", NULL},
};

// The languages of the plug-in files' resource libraries
// (browser/plugin_files.cpp).
static const char* const ResourceLanguages[] = {"en", "de", "fr", "es", "ja"};

// The plug-in directories the rows found, in their order.
static char g_aszPluginDirs[CAPTURE_MAX_PLUGIN_DIRS][CAPTURE_CCH_PATH];
static int g_cPluginDirs = 0;

static BOOL RowApplies(const CAPTURE* pCap, CAPTURE_WHEN when) {
  BOOL bNT = pCap->dwPlatform == VER_PLATFORM_WIN32_NT;
  switch (when) {
    case ALWAYS:
      return TRUE;
    case ON_9X:
      return pCap->dwPlatform == VER_PLATFORM_WIN32_WINDOWS;
    case ON_NT:
      return bNT;
    case ON_NT4_UP:
      return bNT && pCap->dwMajor >= 4;
    case ON_NT3:
      return bNT && pCap->dwMajor < 4;
    case WITH_SHELL:
      return !bNT || pCap->dwMajor >= 4;
  }
  return FALSE;
}

static BOOL IsAbsoluteText(const char* pszPath) {
  return IsDrivePath(pszPath) || (pszPath[0] == '\\' && pszPath[1] == '\\');
}

// A folder value that the tool uses: a terminated absolute path. A network
// path has no drive folder in an image: said so.
static BOOL ReadFolderValue(CAPTURE* pCap, HKEY hRoot, const char* pszKey, const char* pszValue, char* pszFolder,
                            size_t cbFolder) {
  if (!CaptureTextValue(pCap, hRoot, pszKey, pszValue, pszFolder, cbFolder) || !IsAbsoluteText(pszFolder)) {
    return FALSE;
  }
  if (!IsDrivePath(pszFolder)) {
    NoteUnread(pCap, "(a network folder has no place in an image) folder", pszFolder, ERROR_BAD_PATHNAME);
    return FALSE;
  }
  return TRUE;
}

static void AddPluginDir(CAPTURE* pCap, const char* pszDir, const char* pszAppend) {
  if (g_cPluginDirs >= CAPTURE_MAX_PLUGIN_DIRS) return;
  char* pszSlot = g_aszPluginDirs[g_cPluginDirs];
  if (!CaptureJoin(pszSlot, CAPTURE_CCH_PATH, pszDir, pszAppend != NULL ? pszAppend : "")) {
    NoteUnread(pCap, "(too long) plug-in directory", pszDir, ERROR_BUFFER_OVERFLOW);
    return;
  }
  g_cPluginDirs++;
  // The directory as far as it exists: the tool makes the levels missing.
  char szLevel[CAPTURE_CCH_PATH];
  CopyBounded(szLevel, sizeof(szLevel), pszSlot);
  while (IsDrivePath(szLevel) && szLevel[3] != '\0') {
    DWORD dwAttributes = GetFileAttributesA(szLevel);
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      CaptureFolder(pCap, szLevel);
      break;
    }
    char* pszLast = NULL;
    for (const char* p = NextBackslash(szLevel); p != NULL; p = NextBackslash(p + 1)) pszLast = (char*)p;
    if (pszLast == NULL) break;
    *pszLast = '\0';
    if (strlen(szLevel) < 3) break;
    if (szLevel[2] == '\0') AppendBounded(szLevel, sizeof(szLevel), "\\");
  }
}

// A plug-in file and its resource libraries in one folder (the install
// directory or a plug-in directory).
static void CapturePluginFileIn(CAPTURE* pCap, const char* pszFolder, const char* pszName) {
  char szLibrary[16];
  char szResources[CAPTURE_CCH_PATH];
  CaptureFileIn(pCap, pszFolder, pszName);
  FormatBounded(szLibrary, sizeof(szLibrary), "%.6sUI.DLL", pszName);
  for (size_t i = 0; i < sizeof(ResourceLanguages) / sizeof(ResourceLanguages[0]); i++) {
    if (CaptureJoin(szResources, sizeof(szResources), pszFolder, "Resource") &&
        CaptureJoin(szResources, sizeof(szResources), szResources, ResourceLanguages[i])) {
      CaptureFileIn(pCap, szResources, szLibrary);
    }
  }
}

static void RunRow(CAPTURE* pCap, const CAPTURE_ROW* pRow) {
  char szFolder[CAPTURE_CCH_PATH];
  char szVersion[CAPTURE_CCH_VERSION];
  char szKey[CAPTURE_CCH_KEY];
  char szName[CAPTURE_CCH_PATH];
  HKEY hKey = NULL;

  switch (pRow->kind) {
    case ROW_VALUE:
      CaptureValue(pCap, pRow->hRoot, pRow->pszKey, pRow->pszName);
      break;
    case ROW_KEY:
    case ROW_TREE:
      CaptureKey(pCap, pRow->hRoot, pRow->pszKey, pRow->kind == ROW_TREE);
      break;
    case ROW_SECURITY:
      CaptureKeySecurity(pCap, pRow->hRoot, pRow->pszKey);
      break;
    case ROW_SHELL_TREE:
      if (ReadFolderValue(pCap, pRow->hRoot, pRow->pszKey, pRow->pszName, szFolder, sizeof(szFolder))) {
        CaptureLinks(pCap, szFolder, TRUE);
      }
      break;
    case ROW_UNINSTALL:
      if (!OpenMachineKey(pCap, pRow->hRoot, pRow->pszKey, &hKey)) break;
      CaptureKey(pCap, pRow->hRoot, pRow->pszKey, FALSE);
      for (DWORD i = 0; EnumSubkeyName(hKey, i, szName, sizeof(szName)); i++) {
        if (CaptureJoin(szKey, sizeof(szKey), pRow->pszKey, szName)) {
          CaptureValue(pCap, pRow->hRoot, szKey, pRow->pszName);
        }
      }
      break;
    case ROW_PROGRAM_LINKS:
      if (!ReadFolderValue(pCap, pRow->hRoot, pRow->pszKey, pRow->pszName, szFolder, sizeof(szFolder))) break;
      if (!OpenMachineKey(pCap, HKEY_LOCAL_MACHINE, UNINSTALL_KEY, &hKey)) break;
      for (DWORD i = 0; EnumSubkeyName(hKey, i, szName, sizeof(szName)); i++) {
        char szSubfolder[CAPTURE_CCH_PATH];
        if (CaptureJoin(szSubfolder, sizeof(szSubfolder), szFolder, szName)) CaptureLinks(pCap, szSubfolder, FALSE);
      }
      break;
    case ROW_PLUGIN_DIR:
      if (ReadFolderValue(pCap, pRow->hRoot, pRow->pszKey, pRow->pszName, szFolder, sizeof(szFolder))) {
        AddPluginDir(pCap, szFolder, pRow->pszExtra);
      }
      break;
    case ROW_PLUGIN_DIR_VERSION:
      if (!CaptureTextValue(pCap, pRow->hRoot, pRow->pszKey, "CurrentVersion", szVersion, sizeof(szVersion)) ||
          szVersion[0] == '\0') {
        break;
      }
      if (!CaptureJoin(szKey, sizeof(szKey), pRow->pszKey, szVersion) || !CaptureJoin(szKey, sizeof(szKey), szKey, "Main")) {
        break;
      }
      if (ReadFolderValue(pCap, pRow->hRoot, szKey, pRow->pszName, szFolder, sizeof(szFolder))) {
        AddPluginDir(pCap, szFolder, pRow->pszExtra);
      }
      break;
    case ROW_PLUGIN_FILE:
      CapturePluginFileIn(pCap, pCap->szInstallDir, pRow->pszKey);
      for (int i = 0; i < g_cPluginDirs; i++) CapturePluginFileIn(pCap, g_aszPluginDirs[i], pRow->pszKey);
      break;
    case ROW_INSTALL_FILE:
      CaptureFileIn(pCap, pCap->szInstallDir, pRow->pszKey);
      break;
    case ROW_PROGRAM_FILE:
      CaptureFileIn(pCap, pCap->szProgramDir, pRow->pszKey);
      break;
    case ROW_WINDOWS_FILE:
      CaptureFileIn(pCap, pCap->szWindowsDir, pRow->pszKey);
      break;
    case ROW_SYSTEM_FILE:
      CaptureFileIn(pCap, pCap->szSystemDir, pRow->pszKey);
      break;
    case ROW_CURRENT_FILE:
      CaptureFileIn(pCap, pCap->szCurrentDir, pRow->pszKey);
      break;
    case ROW_SYSTEM_ROOT_FILE:
      if (IsDrivePath(pCap->szSystemDir)) {
        memcpy(szFolder, pCap->szSystemDir, 3);
        szFolder[3] = '\0';
        CaptureFileIn(pCap, szFolder, pRow->pszKey);
      }
      break;
    case ROW_VALUE_FOLDER:
      if (CaptureTextValue(pCap, pRow->hRoot, pRow->pszKey, pRow->pszName, szFolder, sizeof(szFolder)) &&
          IsDrivePath(szFolder)) {
        DWORD dwAttributes = GetFileAttributesA(szFolder);
        if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          CaptureFolder(pCap, szFolder);
        }
      }
      break;
    case ROW_PROGMAN:
      CaptureProgramManager(pCap);
      break;
  }
  if (hKey != NULL) RegCloseKey(hKey);
}

// TRUE when this 32-bit program runs on a 64-bit system (IsWow64Process,
// XP SP2 and later, looked up at run time).
static BOOL IsWow64(void) {
  typedef BOOL(WINAPI * IsWow64ProcessProc)(HANDLE, BOOL*);
  HMODULE hKernel = GetModuleHandleA("kernel32.dll");
  BOOL bWow64 = FALSE;
  if (hKernel == NULL) return FALSE;
  IsWow64ProcessProc pfn = (IsWow64ProcessProc)(void (*)(void))GetProcAddress(hKernel, "IsWow64Process");
  // The pseudo handle of the current process is (HANDLE)-1, as
  // GetCurrentProcess documents it.
  if (pfn == NULL || !pfn((HANDLE)(LONG_PTR)-1, &bWow64)) return FALSE;
  return bWow64;
}

// TRUE when the machine's key of software may be written: an administrator.
// Opening it for writing changes nothing.
static BOOL CanWriteMachineKeys(void) {
  HKEY hKey = NULL;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_WRITE, &hKey) != ERROR_SUCCESS) return FALSE;
  RegCloseKey(hKey);
  return TRUE;
}

// A folder call's text: FALSE when it failed or did not fit.
static BOOL FolderText(UINT cch, size_t cbBuffer) { return cch != 0 && cch < cbBuffer; }

static BOOL ReadMachine(CAPTURE* pCap, const char* pszInstallDir) {
  char szModule[CAPTURE_CCH_PATH];
  OSVERSIONINFOA info;
  memset(&info, 0, sizeof(info));
  info.dwOSVersionInfoSize = sizeof(info);
  if (!GetVersionExA(&info)) {
    NoteUnread(pCap, "the platform's version", "", GetLastError());
    return FALSE;
  }
  pCap->dwPlatform = info.dwPlatformId;
  pCap->dwMajor = info.dwMajorVersion;
  pCap->dwMinor = info.dwMinorVersion;
  pCap->bWow64 = IsWow64();
  if (!FolderText(GetWindowsDirectoryA(pCap->szWindowsDir, sizeof(pCap->szWindowsDir)), sizeof(pCap->szWindowsDir)) ||
      !FolderText(GetSystemDirectoryA(pCap->szSystemDir, sizeof(pCap->szSystemDir)), sizeof(pCap->szSystemDir)) ||
      !FolderText(GetCurrentDirectoryA(sizeof(pCap->szCurrentDir), pCap->szCurrentDir), sizeof(pCap->szCurrentDir))) {
    NoteUnread(pCap, "the machine's folders", "", GetLastError());
    return FALSE;
  }
  DWORD cch = GetModuleFileNameA(NULL, szModule, sizeof(szModule));
  if (cch == 0 || cch >= sizeof(szModule)) {
    NoteUnread(pCap, "the program's path", "", GetLastError());
    return FALSE;
  }
  szModule[cch] = '\0';
  char* pszLast = NULL;
  for (const char* p = NextBackslash(szModule); p != NULL; p = NextBackslash(p + 1)) pszLast = (char*)p;
  if (pszLast == NULL) return FALSE;
  pszLast[1] = '\0';
  CopyBounded(pCap->szProgramDir, sizeof(pCap->szProgramDir), szModule);
  // The install directory as the tool takes it: with its backslash; none
  // (".\" or empty) is the current directory.
  if (pszInstallDir[0] == '\0' || strcmp(pszInstallDir, ".") == 0 || strcmp(pszInstallDir, ".\\") == 0) {
    pszInstallDir = pCap->szCurrentDir;
  }
  // One too long to name a file in it is no install directory for the
  // tool either: its files are not looked at, the rest is captured.
  if (!CaptureJoin(pCap->szInstallDir, sizeof(pCap->szInstallDir), pszInstallDir, "")) {
    NoteUnread(pCap, "(too long for a path) the files of the install directory", pszInstallDir, ERROR_BUFFER_OVERFLOW);
  }
  return TRUE;
}

static void WriteSection(FILE* pFile, const char* pszName, const CAPTURE_TEXT* pText) {
  fprintf(pFile, "\r\n[%s]\r\n", pszName);
  if (pText->pText != NULL) fputs(pText->pText, pFile);
}

static BOOL WriteMachineIni(CAPTURE* pCap) {
  char szPath[CAPTURE_CCH_OUT];
  FILE* pFile = NULL;
  BOOL bRet = FALSE;
  if (!CaptureJoin(szPath, sizeof(szPath), pCap->szOut, "machine.ini")) goto Exit;
  pFile = fopen(szPath, "wb");
  if (pFile == NULL) goto Exit;
  fprintf(pFile,
          "; Captured by capture.exe on the machine itself.\r\n"
          "[Machine]\r\n"
          "Platform=%s\r\n"
          "Version=%lu.%lu\r\n"
          "Wow64=%d\r\n"
          "Admin=%d\r\n"
          "CodePage=%u\r\n"
          "UILanguage=%s\r\n"
          "WindowsDir=%s\r\n"
          "SystemDir=%s\r\n"
          "CurrentDir=%s\r\n"
          "ProgramPath=%smigrate.exe\r\n",
          pCap->dwPlatform == VER_PLATFORM_WIN32_NT ? "NT" : "9x", (unsigned long)pCap->dwMajor,
          (unsigned long)pCap->dwMinor, pCap->bWow64 ? 1 : 0, CanWriteMachineKeys() ? 1 : 0, GetACP(), GetUiLanguageFolder(),
          pCap->szWindowsDir, pCap->szSystemDir, pCap->szCurrentDir, pCap->szProgramDir);
  fprintf(pFile, "\r\n[ProgramManager]\r\nRunning=%d\r\n", pCap->bProgmanRunning ? 1 : 0);
  WriteSection(pFile, "Attributes", &pCap->attributes);
  WriteSection(pFile, "ShortNames", &pCap->shortNames);
  if (pCap->keySecurity.pText != NULL) WriteSection(pFile, "KeySecurity", &pCap->keySecurity);
  bRet = ferror(pFile) == 0;

Exit:
  if (pFile != NULL && fclose(pFile) != 0) bRet = FALSE;
  return bRet;
}

// OUT_DIR made, or an empty folder that is there; FALSE otherwise (an image
// is never written over something else).
static BOOL MakeOutputFolder(const char* pszOut) {
  char szPattern[CAPTURE_CCH_OUT];
  WIN32_FIND_DATAA find;
  BOOL bEmpty = TRUE;
  if (CreateDirectoryA(pszOut, NULL)) return TRUE;
  DWORD dwAttributes = GetFileAttributesA(pszOut);
  if (dwAttributes == INVALID_FILE_ATTRIBUTES || (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return FALSE;
  if (!CaptureJoin(szPattern, sizeof(szPattern), pszOut, "*")) return FALSE;
  HANDLE hFind = FindFirstFileA(szPattern, &find);
  if (hFind == INVALID_HANDLE_VALUE) return TRUE;
  do {
    if (strcmp(find.cFileName, ".") != 0 && strcmp(find.cFileName, "..") != 0) bEmpty = FALSE;
  } while (bEmpty && FindNextFileA(hFind, &find));
  FindClose(hFind);
  return bEmpty;
}

int main(int argc, char** argv) {
  static CAPTURE cap;
  char szRegistry[CAPTURE_CCH_OUT];
  char szLog[CAPTURE_CCH_OUT + 8];
  char* pszFilePart = NULL;
  DWORD cchOut;
  int nRet = 2;

  memset(&cap, 0, sizeof(cap));
  if (argc != 3) {
    Say(&cap, "usage: capture.exe INSTALL_DIR OUT_DIR\n"
                    "  writes a machine image of this machine into OUT_DIR (a new or empty folder)\n");
    goto Exit;
  }
  // OUT_DIR as a full path: the image's long paths are reached through it.
  cchOut = GetFullPathNameA(argv[2], sizeof(cap.szOut), cap.szOut, &pszFilePart);
  if (argv[2][0] == '\0' || cchOut == 0 || cchOut >= sizeof(cap.szOut)) {
    Say(&cap, "capture: OUT_DIR is too long or empty\n");
    goto Exit;
  }
  if (FormatBounded(szLog, sizeof(szLog), "%s.log", cap.szOut)) cap.pLog = fopen(szLog, "wb");
  if (!MakeOutputFolder(cap.szOut)) {
    Say(&cap, "capture: %s cannot be made, or is not an empty folder\n", cap.szOut);
    goto Exit;
  }
  if (!ReadMachine(&cap, argv[1])) goto Exit;
  if (!CaptureJoin(szRegistry, sizeof(szRegistry), cap.szOut, "registry.reg") ||
      (cap.pRegistry = fopen(szRegistry, "wb")) == NULL) {
    Say(&cap, "capture: %s cannot be written\n", szRegistry);
    goto Exit;
  }
  fputs("REGEDIT4\r\n", cap.pRegistry);
  // The folders the image names exist in it.
  CaptureFolder(&cap, cap.szWindowsDir);
  CaptureFolder(&cap, cap.szSystemDir);
  CaptureFolder(&cap, cap.szCurrentDir);
  CaptureFolder(&cap, cap.szProgramDir);
  for (size_t i = 0; i < sizeof(CaptureRows) / sizeof(CaptureRows[0]); i++) {
    if (RowApplies(&cap, CaptureRows[i].when)) RunRow(&cap, &CaptureRows[i]);
  }
  if (ferror(cap.pRegistry) || fclose(cap.pRegistry) != 0) {
    cap.pRegistry = NULL;
    Say(&cap, "capture: %s could not be written whole\n", szRegistry);
    goto Exit;
  }
  cap.pRegistry = NULL;
  if (!WriteMachineIni(&cap)) {
    Say(&cap, "capture: machine.ini could not be written in %s\n", cap.szOut);
    goto Exit;
  }
  nRet = cap.cUnread == 0 ? 0 : 1;
  Say(&cap, "capture: image written to %s%s\n", cap.szOut,
          cap.cUnread == 0 ? "" : "; what could not be read is said above");

Exit:
  if (cap.pRegistry != NULL) fclose(cap.pRegistry);
  if (cap.pLog != NULL) fclose(cap.pLog);
  FreeText(&cap.attributes);
  FreeText(&cap.shortNames);
  FreeText(&cap.keySecurity);
  return nRet;
}
