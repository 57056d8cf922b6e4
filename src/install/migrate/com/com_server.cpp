// The registry entries that make an out-of-process COM server known: the
// class key under CLSID with its LocalServer32 path, and the two ProgID keys
// that lead back to the class.
#include "com/com.h"

#include "migrate.h"
#include "trace/trace.h"

BOOL SetClassesRootKey(const char* pszKey, const char* pszSubKey, const char* pszValue) {
  char szPath[COM_CCH_KEY_PATH];
  HKEY hKey = NULL;
  BOOL bRet = FALSE;

  if (pszKey == NULL || !CopyBounded(szPath, sizeof(szPath), pszKey)) goto Exit;
  if (pszSubKey != NULL &&
      (!AppendBounded(szPath, sizeof(szPath), "\\") || !AppendBounded(szPath, sizeof(szPath), pszSubKey)))
    goto Exit;
  // No view flag: the process's own view, as the server that reads it has.
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, szPath, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL, &hKey,
                      NULL) != ERROR_SUCCESS) {
    hKey = NULL;
    goto Exit;
  }
  // The text with its NUL; a value that cannot be set leaves this entry
  // missing and is not looked at.
  if (pszValue != NULL)
    RegSetValueExA(hKey, NULL, 0, REG_SZ, (const BYTE*)pszValue, (DWORD)strnlen(pszValue, COM_CCH_KEY_PATH) + 1);
  bRet = TRUE;

Exit:
  if (hKey != NULL) RegCloseKey(hKey);
  return bRet;
}

// The class id's braced text into a buffer of COM_CCH_CLSID bytes; FALSE,
// with an empty buffer, unless it is the 38 characters of that form.
static BOOL ClassIdText(const CLSID* pClsid, char* pszClsid) {
  LPOLESTR pwszClsid = NULL;
  BOOL bRet = FALSE;
  size_t cb = 0;

  memset(pszClsid, 0, COM_CCH_CLSID);
  if (pClsid == NULL || FAILED(StringFromCLSID(*pClsid, &pwszClsid)) || pwszClsid == NULL) goto Exit;
  cb = wcstombs(pszClsid, pwszClsid, COM_CCH_CLSID);
  if (cb != COM_CCH_CLSID - 1 || pszClsid[COM_CCH_CLSID - 1] != '\0') goto Exit;
  bRet = TRUE;

Exit:
  if (pwszClsid != NULL) CoTaskMemFree(pwszClsid);
  if (!bRet) memset(pszClsid, 0, COM_CCH_CLSID);
  return bRet;
}

HRESULT RegisterServer(const CLSID* pClsid, const char* pszFriendlyName, const char* pszVersionIndependentProgId,
                       const char* pszProgId, const char* pszServerPath) {
  char szServer[COM_CCH_SERVER];
  char szClsid[COM_CCH_CLSID];
  char szKey[COM_CCH_CLASS_KEY];
  BOOL bHaveServer = FALSE;

  // A path with a blank is quoted, so that the system does not start a
  // program named by its first word ("C:\Program").
  if (pszServerPath != NULL && strchr(pszServerPath, ' ') != NULL)
    bHaveServer = FormatBounded(szServer, sizeof(szServer), "\"%s\"", pszServerPath);
  else
    bHaveServer = CopyBounded(szServer, sizeof(szServer), pszServerPath);
  WriteTrace("", "RegisterServer");

  // Without its text no entry is written: an empty class id would address
  // the CLSID key itself.
  if (!ClassIdText(pClsid, szClsid)) {
    WriteTrace("ERROR: No class id text. Nothing registered.", "RegisterServer");
    goto Exit;
  }
  FormatBounded(szKey, sizeof(szKey), "CLSID\\%s", szClsid);
  WriteTrace("szKey: %s.", "RegisterServer", szKey);

  // Each call creates the keys missing on its path; one that fails does
  // not stop the next. A server path too long for its value is left out
  // rather than registered cut.
  SetClassesRootKey(szKey, NULL, pszFriendlyName);
  if (bHaveServer) SetClassesRootKey(szKey, "LocalServer32", szServer);
  SetClassesRootKey(szKey, "ProgID", pszProgId);
  SetClassesRootKey(szKey, "VersionIndependentProgID", pszVersionIndependentProgId);
  SetClassesRootKey(pszVersionIndependentProgId, NULL, pszFriendlyName);
  SetClassesRootKey(pszVersionIndependentProgId, "CLSID", szClsid);
  SetClassesRootKey(pszVersionIndependentProgId, "CurVer", pszProgId);
  SetClassesRootKey(pszProgId, NULL, pszFriendlyName);
  SetClassesRootKey(pszProgId, "CLSID", szClsid);

Exit:
  return S_OK;
}
