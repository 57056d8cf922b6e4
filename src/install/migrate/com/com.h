// The COM registration of the single-sign-on component: the registry
// entries of an out-of-process server and the component's registration.
#ifndef MIGRATE_COM_COM_H
#define MIGRATE_COM_COM_H

#include "win32.h"

#define COM_CCH_CLSID 39        // "{8-4-4-4-12}": 38 characters
#define COM_CCH_CLASS_KEY 64    // "CLSID\\" and the class id text
#define COM_CCH_SERVER 512      // the LocalServer32 value
#define COM_CCH_KEY_PATH 1024   // a key path below HKEY_CLASSES_ROOT
#define COM_CCH_MODULE 544      // the stub's and the server's paths

// Creates (or opens) HKCR\pszKey[\pszSubKey] and, when pszValue is given,
// sets its default value (REG_SZ). FALSE when the key could not be created,
// or its path does not fit: a cut path would name another key.
BOOL SetClassesRootKey(const char* pszKey, const char* pszSubKey, const char* pszValue);
// The nine entries of an out-of-process server below HKEY_CLASSES_ROOT: the
// class key with LocalServer32, ProgID and VersionIndependentProgID, and the
// two ProgID keys leading back to the class. Nothing is written when the
// class id has no text. Always S_OK: failures leave single entries missing.
HRESULT RegisterServer(const CLSID* pClsid, const char* pszFriendlyName, const char* pszVersionIndependentProgId,
                       const char* pszProgId, const char* pszServerPath);
// RegisterServer for each entry of the component's class table; S_OK.
HRESULT RegisterComClasses(const char* pszServerPath);

#endif  // MIGRATE_COM_COM_H
