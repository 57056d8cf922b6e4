// The browser step: the plug-in directories that the registry records for
// each Netscape installation, the plug-in files deployed into them, the
// client's file type and the start of the client engine.
#ifndef MIGRATE_BROWSER_BROWSER_H
#define MIGRATE_BROWSER_BROWSER_H

#include "migrate.h"

#define BROWSER_CCH_VERSION 80   // "CurrentVersion" of a browser product key, and "\Main" after it

// Appends a component to a path buffer of at least 260 bytes, with one
// backslash between them (none doubled). FALSE when the path is null or
// empty, or the result would reach 260 characters; a backslash appended
// before that stays, the component is not added.
BOOL AppendPathComponent(char* pszPath, const char* pszComponent);


// What the visit does with each directory it finds; the directory may or may
// not end with a backslash.
typedef void (*PLUGIN_DIRECTORY_ACTION)(const char* pszDirectory, void* pContext);
// Runs the action on the plug-in directory of each of the three sources, in
// their order, the moment it is found: the current user's Navigator, the
// machine's Navigator of its current version, Netscape 6 of its current
// version. A source that is missing, unreadable, or gives a path that is not
// absolute or too long, is passed over.
void VisitBrowserPluginDirectories(PLUGIN_DIRECTORY_ACTION pfnAction, void* pContext);

// Copies the plug-in files that the install directory holds, and their
// resource libraries of each language, into one plug-in directory, making
// the folders they need; a target in use is replaced through
// ReplaceFileInUse. Nothing is reported.
void DeployPluginFiles(const char* pszInstallDir, const char* pszPluginDir);
// One file from the source directory into the target directory: success
// when the source does not exist, or is the target itself.
BOOL CopyPluginFile(const char* pszName, const char* pszSourceDir, const char* pszTargetDir);
// Makes the directory and each missing level above it, from the top down.
// A drive root and the root of a network share count as existing.
BOOL EnsureDirectory(const char* pszDirectory);

#endif  // MIGRATE_BROWSER_BROWSER_H
