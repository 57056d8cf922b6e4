// Replacing a file that another process holds, now or at the next restart,
// and the record that the setup needs a restart to finish. Any step that
// installs or removes files uses these.
#ifndef MIGRATE_REPLACE_H
#define MIGRATE_REPLACE_H

#include "migrate.h"

// Set once a file operation was scheduled for the next restart.
extern BOOL g_bRestartNeeded;
// Numbers the deletion entries of wininit.ini; every run starts at 100.
extern UINT g_uRenameCounter;

// TRUE once a file operation was scheduled for the next restart.
BOOL IsRestartNeeded(void);

// Gives the target the source's content now, or at the next restart: the
// target is copied over, or moved aside onto a temporary name in its folder
// (deleted at the restart) and copied over, or else the content waits under
// the temporary name and takes the target's place at the restart.
BOOL ReplaceFileInUse(const char* pszSource, const char* pszTarget);
// As ReplaceFileInUse; on success pszWaiting (cchWaiting bytes, at least
// MIGRATE_CCH_PATH) receives the file that holds the new content until the
// restart: the target itself, or the temporary file that takes its place
// then. A change to the new content before the restart goes there.
BOOL ReplaceFileInUseAt(const char* pszSource, const char* pszTarget, char* pszWaiting, size_t cchWaiting);
// Schedules the source to take the target's place at the next restart, or,
// with no target, its deletion (NT: delayed moves; Windows 9x: a [Rename]
// line of wininit.ini by 8.3 names, a deletion under a key "NULQVNxxxx" of
// its own numbered by g_uRenameCounter). Both are full paths by then: the
// restart runs in no current directory. Sets g_bRestartNeeded on success.
BOOL ReplaceAtRestart(const char* pszSource, const char* pszTarget);
// Gives the target the source's content at the next restart only, never
// now: a copy waits under a temporary name in the target's folder.
BOOL ReplaceOnlyAtRestart(const char* pszSource, const char* pszTarget);
// As ReplaceOnlyAtRestart; on success pszWaiting (at least MIGRATE_CCH_PATH
// bytes) receives the copy that takes the target's place at the restart.
BOOL ReplaceOnlyAtRestartAt(const char* pszSource, const char* pszTarget, char* pszWaiting, size_t cchWaiting);

#endif  // MIGRATE_REPLACE_H
