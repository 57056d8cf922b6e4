// winsim: the Component Object Model calls and types the tool uses: GUIDs,
// HRESULTs, CoInitialize / CoUninitialize / CoCreateInstance, and the
// IUnknown, IPersist and IPersistFile interfaces.
// One family of the Win32 subset that winsim/win32_api.h gathers, written
// from the platform's public documentation.
//
// Interfaces are C++ structs of pure virtual methods in the documented vtable
// order, so the tool's method calls (pLink->SetPath(...)) compile the same way
// against winsim as against the platform's headers.
#ifndef WINSIM_API_COM_H
#define WINSIM_API_COM_H

#include "winsim/api/types.h"

// ---------------------------------------------------------------- GUIDs
typedef struct _GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
#define IsEqualIID(a, b) IsEqualGUID((a), (b))
#define IsEqualCLSID(a, b) IsEqualGUID((a), (b))

// ---------------------------------------------------------------- HRESULTs
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define FACILITY_WIN32 7
// A Win32 error as an HRESULT: 0x8007xxxx (0 stays S_OK).
#define HRESULT_FROM_WIN32(x) \
  ((HRESULT)(x) <= 0 ? ((HRESULT)(x)) : ((HRESULT)(((x) & 0x0000FFFF) | (FACILITY_WIN32 << 16) | 0x80000000)))

#define S_OK ((HRESULT)0x00000000L)
#define S_FALSE ((HRESULT)0x00000001L)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_ABORT ((HRESULT)0x80004004L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFL)
#define E_ACCESSDENIED ((HRESULT)0x80070005L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)

// ---------------------------------------------------------------- strings, modes
typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

#define STDMETHODCALLTYPE
#define STDAPI HRESULT

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define STGM_READ 0x00000000L
#define STGM_WRITE 0x00000001L
#define STGM_READWRITE 0x00000002L
#define STGM_SHARE_DENY_NONE 0x00000040L
#define STGM_SHARE_DENY_READ 0x00000030L
#define STGM_SHARE_DENY_WRITE 0x00000020L
#define STGM_SHARE_EXCLUSIVE 0x00000010L

// ---------------------------------------------------------------- interfaces
extern const IID IID_IUnknown;   // 00000000-0000-0000-C000-000000000046
extern const IID IID_IPersist;   // 0000010C-0000-0000-C000-000000000046
extern const IID IID_IPersistFile;  // 0000010B-0000-0000-C000-000000000046

struct IUnknown {
  // S_OK and an added reference in *ppvObject, or E_NOINTERFACE and NULL.
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef(void) = 0;
  // The object is gone when the count reaches 0.
  virtual ULONG STDMETHODCALLTYPE Release(void) = 0;

 protected:
  ~IUnknown() = default;  // objects end through Release
};
typedef IUnknown* LPUNKNOWN;

struct IPersist : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) = 0;

 protected:
  ~IPersist() = default;
};

struct IPersistFile : public IPersist {
  // S_OK when the object changed since it was last loaded or saved, else S_FALSE.
  virtual HRESULT STDMETHODCALLTYPE IsDirty(void) = 0;
  virtual HRESULT STDMETHODCALLTYPE Load(LPCOLESTR pszFileName, DWORD dwMode) = 0;
  // pszFileName NULL saves to the file last loaded or saved.
  virtual HRESULT STDMETHODCALLTYPE Save(LPCOLESTR pszFileName, BOOL fRemember) = 0;
  virtual HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR pszFileName) = 0;
  // The current file in memory from CoTaskMemAlloc (the caller frees it), or
  // S_FALSE and the default prompt when there is none.
  virtual HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* ppszFileName) = 0;

 protected:
  ~IPersistFile() = default;
};

// ---------------------------------------------------------------- calls
// Per thread (the tool has one): S_OK the first time, S_FALSE when COM is
// already initialised; each successful call needs its CoUninitialize, and a
// run that ends with the count unbalanced is reported by the host's check.
HRESULT WINAPI CoInitialize(LPVOID pvReserved);
void WINAPI CoUninitialize(void);
// The shell link class only (CLSID_ShellLink, in-process): other classes give
// REGDB_E_CLASSNOTREG, a call before CoInitialize CO_E_NOTINITIALIZED, an
// outer unknown CLASS_E_NOAGGREGATION. *ppv is NULL whenever the call fails.
HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb);
void WINAPI CoTaskMemFree(LPVOID pv);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38 characters, upper case, in
// memory from CoTaskMemAlloc (tracked: the caller frees it); *lplpsz is NULL
// when the call fails (E_OUTOFMEMORY, or an injected fault's HRESULT).
HRESULT WINAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);

#endif  // WINSIM_API_COM_H
