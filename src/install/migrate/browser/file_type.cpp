// The browser step of the migration: the MIME entry of the client's file
// type, the plug-in files in every recorded plug-in directory, and the start
// of the client engine, which registers itself.
#include "browser/browser.h"
#include "steps.h"

#define BROWSER_MIME_KEY "MIME\\Database\\Content Type\\application/x-zad"
#define BROWSER_ENGINE_FILE "HXYRP32.EXE"
#define BROWSER_ENGINE_SWITCH " /regserver"

void RegisterClientFileType(void) {
  static const char szExtension[] = ".zad";
  HKEY hKey = NULL;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, BROWSER_MIME_KEY, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_WRITE, NULL, &hKey,
                      NULL) != ERROR_SUCCESS) {
    return;
  }
  RegSetValueExA(hKey, "Extension", 0, REG_SZ, (const BYTE*)szExtension, sizeof(szExtension));
  RegCloseKey(hKey);
}

// The action of the visit: the install directory is its context.
static void DeployIntoDirectory(const char* pszPluginDir, void* pContext) {
  DeployPluginFiles((const char*)pContext, pszPluginDir);
}

// Starts the engine of the install directory, by its quoted path and the
// switch; a command line that does not fit in its buffer starts nothing, as
// a cut one would start the engine without its switch or by a cut path.
static void StartClientEngine(const char* pszInstallDir) {
  char szEngine[MIGRATE_CCH_PATH];
  char szCommand[MIGRATE_CCH_PATH];
  if (strnlen(pszInstallDir, MIGRATE_CCH_PATH) >= MIGRATE_CCH_PATH) return;
  if (!CopyBounded(szEngine, sizeof(szEngine), pszInstallDir) || !AppendPathComponent(szEngine, BROWSER_ENGINE_FILE)) {
    return;
  }
  if (!FormatBounded(szCommand, sizeof(szCommand), "\"%s\"%s", szEngine, BROWSER_ENGINE_SWITCH)) return;
  // The engine runs on its own; a missing engine is no error.
  WinExec(szCommand, SW_HIDE);
}

void RegisterFileTypeAndPlugins(const char* pszInstallDir) {
  RegisterClientFileType();
  if (pszInstallDir == NULL) return;
  VisitBrowserPluginDirectories(DeployIntoDirectory, (void*)pszInstallDir);
  StartClientEngine(pszInstallDir);
}
