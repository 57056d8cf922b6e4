// Access of the machine's users to the client-licensing key
// (HKLM\Software\Microsoft\MSLicensing): the licences kept there are
// written by whoever runs the client, so the group Users gets read and
// write access to the key and to the keys below it.
//
// The security calls are looked up at run time: Windows 9x has none of
// them, and the step must load there all the same. Every failure is
// silent; the key made in the first step stays when a later one fails.
#include "migrate.h"
#include "steps.h"

#define LICENSING_KEY "Software\\Microsoft\\MSLicensing"
// KEY_READ | KEY_WRITE, granted to the group and inherited by the subkeys.
#define USERS_KEY_ACCESS 0x2001F

// The run-time calls, with the platform's calling convention: a wrong one
// would unbalance the 32-bit stack at the first call.
typedef DWORD(WINAPI* GetSecurityInfoProc)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*,
                                           PACL*, PSECURITY_DESCRIPTOR*);
typedef DWORD(WINAPI* SetSecurityInfoProc)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL);
typedef DWORD(WINAPI* SetEntriesInAclAProc)(ULONG, PEXPLICIT_ACCESS_A, PACL, PACL*);
typedef BOOL(WINAPI* AllocateAndInitializeSidProc)(PSID_IDENTIFIER_AUTHORITY, BYTE, DWORD, DWORD, DWORD, DWORD,
                                                   DWORD, DWORD, DWORD, DWORD, PSID*);
typedef PVOID(WINAPI* FreeSidProc)(PSID);
typedef BOOL(WINAPI* IsWow64ProcessProc)(HANDLE, BOOL*);

// Whether the process is a 32-bit one on a 64-bit system, asked once.
static BOOL g_bWow64 = FALSE;
static BOOL g_bWow64Probed = FALSE;

// Gives the group Users (S-1-5-32-545, by SID: its name is localised) read
// and write access to HKLM\pszSubKey, made when missing; bView64 opens the
// 64-bit view. Only on NT 5 and later. A NULL DACL, which already grants
// everyone everything, is left alone: merged with the grant it would become
// a list holding only the Users entry.
void GrantUsersKeyAccess(const char* pszSubKey, BOOL bView64) {
  DWORD dwPlatform = 0;
  DWORD dwMajor = 0;
  HKEY hKey = NULL;
  HMODULE hAdvapi = NULL;
  GetSecurityInfoProc pfnGetSecurityInfo = NULL;
  SetSecurityInfoProc pfnSetSecurityInfo = NULL;
  SetEntriesInAclAProc pfnSetEntriesInAcl = NULL;
  AllocateAndInitializeSidProc pfnAllocateAndInitializeSid = NULL;
  FreeSidProc pfnFreeSid = NULL;
  PSID pOwner = NULL;
  PSID pGroup = NULL;
  PACL pDacl = NULL;
  PACL pSacl = NULL;
  PSECURITY_DESCRIPTOR pDescriptor = NULL;
  PSID pUsers = NULL;
  PACL pNewDacl = NULL;
  SID_IDENTIFIER_AUTHORITY ntAuthority = {{0, 0, 0, 0, 0, 5}};  // SECURITY_NT_AUTHORITY
  EXPLICIT_ACCESS_A access;

  if (!GetPlatformVersion(&dwPlatform, &dwMajor)) return;
  if (dwPlatform != VER_PLATFORM_WIN32_NT || dwMajor < 5) return;

  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, pszSubKey, 0, NULL, REG_OPTION_NON_VOLATILE,
                      bView64 ? (KEY_ALL_ACCESS | KEY_WOW64_64KEY) : KEY_ALL_ACCESS, NULL, &hKey,
                      NULL) != ERROR_SUCCESS) {
    hKey = NULL;
    goto Exit;
  }
  hAdvapi = LoadLibraryA("ADVAPI32.DLL");
  if (hAdvapi == NULL) goto Exit;
  // All five first: a system that lacks one gets no change at all.
  pfnGetSecurityInfo = (GetSecurityInfoProc)(void*)GetProcAddress(hAdvapi, "GetSecurityInfo");
  pfnSetSecurityInfo = (SetSecurityInfoProc)(void*)GetProcAddress(hAdvapi, "SetSecurityInfo");
  pfnSetEntriesInAcl = (SetEntriesInAclAProc)(void*)GetProcAddress(hAdvapi, "SetEntriesInAclA");
  pfnAllocateAndInitializeSid =
      (AllocateAndInitializeSidProc)(void*)GetProcAddress(hAdvapi, "AllocateAndInitializeSid");
  pfnFreeSid = (FreeSidProc)(void*)GetProcAddress(hAdvapi, "FreeSid");
  if (pfnGetSecurityInfo == NULL || pfnSetSecurityInfo == NULL || pfnSetEntriesInAcl == NULL ||
      pfnAllocateAndInitializeSid == NULL || pfnFreeSid == NULL)
    goto Exit;

  if (pfnGetSecurityInfo((HANDLE)hKey, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, &pOwner, &pGroup, &pDacl, &pSacl,
                         &pDescriptor) != ERROR_SUCCESS)
    goto Exit;
  // Success without a DACL: a NULL DACL, full access for everyone already.
  if (pDacl == NULL) goto Exit;
  if (!pfnAllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0,
                                   0, 0, 0, &pUsers)) {
    pUsers = NULL;
    goto Exit;
  }
  memset(&access, 0, sizeof(access));
  access.grfAccessPermissions = USERS_KEY_ACCESS;
  access.grfAccessMode = GRANT_ACCESS;
  access.grfInheritance = CONTAINER_INHERIT_ACE;
  access.Trustee.pMultipleTrustee = NULL;
  access.Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
  access.Trustee.ptstrName = (LPSTR)pUsers;
  if (pfnSetEntriesInAcl(1, &access, pDacl, &pNewDacl) == ERROR_SUCCESS) {
    pfnSetSecurityInfo((HANDLE)hKey, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, pOwner, pGroup, pNewDacl, pSacl);
    LocalFree((HLOCAL)pNewDacl);
    pNewDacl = NULL;
  }

Exit:
  if (pDescriptor != NULL) LocalFree((HLOCAL)pDescriptor);
  if (pUsers != NULL && pfnFreeSid != NULL) pfnFreeSid(pUsers);
  if (hAdvapi != NULL) FreeLibrary(hAdvapi);
  if (hKey != NULL) RegCloseKey(hKey);
}

void GrantLicensingKeyAccess(void) {
  if (!g_bWow64Probed) {
    HMODULE hKernel = GetModuleHandleA("kernel32");
    IsWow64ProcessProc pfnIsWow64Process =
        hKernel != NULL ? (IsWow64ProcessProc)(void*)GetProcAddress(hKernel, "IsWow64Process") : NULL;
    if (pfnIsWow64Process != NULL && !pfnIsWow64Process(GetCurrentProcess(), &g_bWow64)) g_bWow64 = FALSE;
    g_bWow64Probed = TRUE;
  }
  GrantUsersKeyAccess(LICENSING_KEY, g_bWow64 != 0);
}
