// Program Manager groups on Windows NT before 4: the operations of the step,
// for the migration driver (MigrateProgmanGroups, in steps.h) and the tests.
#ifndef MIGRATE_SHELL_PROGMAN_GROUPS_H
#define MIGRATE_SHELL_PROGMAN_GROUPS_H

#include "win32.h"

// Limits of Program Manager's replies as this step reads them: a longer
// line or field is skipped with nothing sent for it, since a cut group
// name would create a new group and a cut command line would replace an
// item by a broken one.
#define PROGMAN_CCH_GROUP 260      // a group name: at most 259 characters
#define PROGMAN_CCH_LINE 1040      // an item line: at most 1039
#define PROGMAN_CCH_FIELD 520      // the command field's text, an item name: at most 519
#define PROGMAN_CCH_TEXT 260       // uninstaller fields, replacement texts: at most 259
#define PROGMAN_CB_COMMAND 2048    // one command sent to Program Manager

// The DDEML callback: DDE_FACK for XTYP_ADVDATA, 0 for everything else.
HDDEDATA CALLBACK ProgmanDdeCallback(UINT uType, UINT uFmt, HCONV hConv, HSZ hsz1, HSZ hsz2, HDDEDATA hData,
                                     ULONG_PTR dwData1, ULONG_PTR dwData2);

// The "Groups" reply into pBuffer. *pcbCapacity: in, the buffer's size; out,
// the bytes copied (0 for no reply, which is an empty list), or the size
// needed when the result is FALSE (the buffer was too small).
BOOL RequestGroupList(char* pBuffer, DWORD* pcbCapacity);
// The same for one group, of whose reply only the item lines are copied
// (everything after the first CR, and after the LF that follows it).
BOOL RequestGroupItems(const char* pszGroup, char* pBuffer, DWORD* pcbCapacity);
// Visits one group's items and rewrites the manager, help and uninstaller items.
void MigrateGroup(const char* pszGroup, const char* pszManagerPath, const char* pszManagerCommand,
                  const char* pszItemTitle);
// TRUE when the item line's command field names the file at pszPath.
BOOL ItemRefersTo(const char* pszLine, const char* pszPath);
// Sends the uninstaller item again with the uninstall extension's option.
void RewriteUninstallItem(const char* pszGroup, const char* pszLine);
// Sends the commands for one item: CreateGroup, ReplaceItem when bReplace,
// AddItem. TRUE when the last one was accepted.
BOOL SendItemCommands(BOOL bReplace, const char* pszGroup, const char* pszName, const char* pszCommandLine,
                      const char* pszDefaultDir, const char* pszIconPath, int nIconIndex);

#endif  // MIGRATE_SHELL_PROGMAN_GROUPS_H
