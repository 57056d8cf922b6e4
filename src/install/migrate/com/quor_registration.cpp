// Registration of the single-sign-on component: the stub library registers
// itself, then the out-of-process server's class is registered from the
// class table.
#include "com/com.h"
#include "migrate.h"
#include "steps.h"
#include "trace/trace.h"

#define QUOR_STUB_NAME "quorstub.dll"
#define QUOR_SERVER_NAME "quorcom.exe"

// The class id of the component's launcher class. It must equal the class id
// under which quorcom.exe registers its class factory and which the
// component's clients create: change it only together with the component.
static const CLSID CLSID_QuorLauncher = {0xD5D37924, 0xAB82, 0x4A88, {0xB4, 0xFB, 0x31, 0x40, 0x67, 0x0B, 0x3B, 0x3C}};

// One class of the server. The tool only registers the class: the server
// fills the class object and the cookie when it activates it, and creates
// its instances itself, so no creation function is carried here.
struct ComClassEntry {
  const CLSID* pClsid;
  const char* pszFriendlyName;
  const char* pszProgId;
  const char* pszVersionIndependentProgId;
  IUnknown* pClassObject;
  DWORD dwRegister;
};

static ComClassEntry g_ComClasses[] = {
    {&CLSID_QuorLauncher, "QUOR COM component", "QUOR.Cmpnt1.1", "QUOR.Cmpnt1", NULL, 0},
};
static const int g_cComClasses = (int)(sizeof(g_ComClasses) / sizeof(g_ComClasses[0]));

HRESULT RegisterComClasses(const char* pszServerPath) {
  for (int i = 0; i < g_cComClasses; i++)
    RegisterServer(g_ComClasses[i].pClsid, g_ComClasses[i].pszFriendlyName,
                   g_ComClasses[i].pszVersionIndependentProgId, g_ComClasses[i].pszProgId, pszServerPath);
  return S_OK;
}

// Loads the stub by its full path and calls its DllRegisterServer; TRUE when
// that reported success (an HRESULT that is not negative).
typedef HRESULT(WINAPI* DllRegisterServerProc)(void);
static BOOL RegisterStub(const char* pszStubPath) {
  HMODULE hStub = NULL;
  DllRegisterServerProc pfnRegister = NULL;
  BOOL bRet = FALSE;

  hStub = LoadLibraryA(pszStubPath);
  if (hStub == NULL) goto Exit;
  pfnRegister = (DllRegisterServerProc)(void*)GetProcAddress(hStub, "DllRegisterServer");
  if (pfnRegister == NULL) goto Exit;
  bRet = SUCCEEDED(pfnRegister());

Exit:
  if (hStub != NULL) FreeLibrary(hStub);
  return bRet;
}

BOOL RegisterQuorCom(const char* pszProgramDir) {
  char szModule[COM_CCH_MODULE];
  HRESULT hrInit = E_FAIL;
  BOOL bRet = FALSE;

  if (pszProgramDir == NULL) {
    WriteTrace("ERROR: pPath is NULL.", "RegisterQuorCom");
    return FALSE;
  }
  WriteTrace("pPath: %s.", "RegisterQuorCom", pszProgramDir);
  // The folder holds at most 260 characters.
  if (!CopyBounded(szModule, MIGRATE_CCH_PATH, pszProgramDir)) {
    WriteTrace("ERROR: Copying pModuleName. Return FALSE.", "RegisterQuorCom");
    return FALSE;
  }
  WriteTrace("pModuleName: %s.", "RegisterQuorCom", szModule);
  // Only a full path is loaded: a bare name would be found wherever the
  // library search order leads, which may be another product's stub.
  if (!IsAbsolutePath(pszProgramDir)) {
    WriteTrace("ERROR: No program folder: %s is not searched for.", "RegisterQuorCom", QUOR_STUB_NAME);
    WriteTrace("ERROR: pModuleName not loaded.", "RegisterQuorCom");
    goto Exit;
  }
  // The names are joined to the folder as given: it ends with a backslash.
  AppendBounded(szModule, sizeof(szModule), QUOR_STUB_NAME);

  hrInit = CoInitialize(NULL);
  if (FAILED(hrInit)) {
    WriteTrace("ERROR: CoInitialize failed.", "RegisterQuorCom");
    WriteTrace("ERROR: pModuleName not loaded.", "RegisterQuorCom");
    goto Exit;
  }
  bRet = RegisterStub(szModule);
  CoUninitialize();

  // The server's entries are written with COM released again.
  if (bRet) {
    CopyBounded(szModule, sizeof(szModule), pszProgramDir);
    AppendBounded(szModule, sizeof(szModule), QUOR_SERVER_NAME);
    RegisterComClasses(szModule);
  } else {
    WriteTrace("ERROR: pModuleName not loaded.", "RegisterQuorCom");
  }

Exit:
  WriteTrace("Return. bRet: %d.", "RegisterQuorCom", bRet ? 1 : 0);
  return bRet;
}
