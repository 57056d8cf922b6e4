// The program's entry point: loads the message library and runs one mode.
#include "migrate.h"
#include "qvnmui.h"
#include "steps.h"

// Releases the resource module when the process ends.
static void ReleaseResourceModule(void) {
  if (g_hResourceModule != NULL) {
    FreeLibrary(g_hResourceModule);
    g_hResourceModule = NULL;
  }
}

// Thin-client install mode: open the licensing key to the users, tune the
// TCP/IP windows and write the install marker; nothing is shown.
static void RunThinClientInstall(void) {
  MIGRATE_STEP("licensing key");
  GrantLicensingKeyAccess();
  MIGRATE_STEP("network tuning");
  TuneNetworkWindows();
  MIGRATE_STEP("install marker");
  WriteInstallMarker();
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd) {
  (void)hPrevInstance;
  (void)nShowCmd;
  static char szEmpty[1] = "";
  LPSTR pszCommandLine = (lpCmdLine != NULL) ? lpCmdLine : szEmpty;

  g_hInstance = hInstance;
  QVNMUI_ParseCommandLineA(pszCommandLine);
  if (!QVNMUI_LoadResourceLibraryW(hInstance, NULL, NULL, &g_hResourceModule)) {
    // Without its texts the program can report nothing: it changes nothing.
    return 0;
  }
  // Without room for the handler, the module is released here at the end.
  BOOL bReleasedAtExit = atexit(ReleaseResourceModule) == 0;

  BeginPlatformScope();
  if (strstr(pszCommandLine, "/thinclientinstall") != NULL) {
    RunThinClientInstall();
  } else {
    RunMigration(pszCommandLine);
  }
  EndPlatformScope();
  if (!bReleasedAtExit) ReleaseResourceModule();
  return 0;
}
