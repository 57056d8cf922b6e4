// The profile steps of full migration: STACKS.INI, RAVAROZU.INI and
// SERVERS.INI are staged from their shipped copies, and old-format files
// receive their defaults and are converted.
#include "profile.h"
#include "steps.h"

void MigrateProfiles(const char* pszInstallDir) {
  char szStacks[MIGRATE_CCH_PATH];
  char szClient[MIGRATE_CCH_PATH];
  char szServer[MIGRATE_CCH_PATH];
  BOOL bClientExisted;
  BOOL bClientChanged = FALSE;
  BOOL bServerChanged = FALSE;

  // STACKS.INI is moved to its backup and the shipped copy takes its place.
  // Without an old STACKS.INI there is no earlier release to migrate.
  if (!StageFile("STACKS.INI", pszInstallDir, STAGE_BACKUP | STAGE_RESTORE | STAGE_BACKUP_BY_MOVE, szStacks)) {
    return;
  }

  // The client profile is backed up before anything changes it, so that the
  // backup holds it as the earlier release left it.
  bClientExisted = StageFile("RAVAROZU.INI", pszInstallDir, STAGE_BACKUP | STAGE_RESTORE_IF_MISSING, szClient);
  if (bClientExisted && IsOldFormatProfile(szClient)) {
    if (StageFile("SERVERS.INI", pszInstallDir, 0, szServer)) RemoveUnusedSerialPorts(szClient, szServer);
    bClientChanged = TRUE;
    WriteEntryTable(ClientProfileDefaults, szClient);
    ConvertSerialPorts(szClient);
  }

  if (StageFile("SERVERS.INI", pszInstallDir, STAGE_BACKUP | STAGE_RESTORE_IF_MISSING, szServer)) {
    if (IsOldFormatProfile(szServer)) {
      bServerChanged = TRUE;
      WriteEntryTable(ServerProfileDefaults, szServer);
      ConvertServerEntries(szServer, szClient, pszInstallDir);
    }
    FixIconPaths(szServer);
  }

  // The record of renamed serial ports served the server entries only. The
  // flush writes the platform's cached copy of each changed file.
  if (bClientChanged) {
    WriteProfileEntry(PROFILE_SERIAL_RECORD, NULL, NULL, szClient);
    WritePrivateProfileStringA(NULL, NULL, NULL, szClient);
  }
  if (bServerChanged) WritePrivateProfileStringA(NULL, NULL, NULL, szServer);
}

BOOL IsRestartNeeded(void) { return g_bRestartNeeded; }
