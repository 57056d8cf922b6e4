// The COM calls: CoInitialize, CoUninitialize, CoCreateInstance and the task
// memory allocator. One thread: the apartment is the process's.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "com/com_state.h"
#include "core/machine.h"
#include "shell/shell_link.h"

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace winsim {

bool ComInitialized() { return CurrentMachine()->comInitCount > 0; }

bool ComFaultFires(Api api, HRESULT* hr) {
  Machine* m = CurrentMachine();
  const DWORD lastError = m->lastError;
  if (!m->FaultFires(api)) return false;
  const DWORD error = m->lastError;
  m->lastError = lastError;
  *hr = (error & 0x80000000u) ? static_cast<HRESULT>(error) : HRESULT_FROM_WIN32(error);
  return true;
}

namespace {

// The entry that the leak check at the end of a run reports while COM is
// left initialised.
void NoteComInit(Machine* m) {
  const void* key = &m->comInitCount;
  if (m->comInitCount == 0) {
    m->CloseHandle(key, HandleKind::kComInit);
    return;
  }
  m->OpenHandle(key, HandleKind::kComInit,
                std::to_string(m->comInitCount) + " CoInitialize call" + (m->comInitCount == 1 ? "" : "s") +
                    " without CoUninitialize");
}

}  // namespace

}  // namespace winsim

using winsim::CurrentMachine;

HRESULT WINAPI CoInitialize(LPVOID pvReserved) {
  HRESULT hr = S_OK;
  if (WINSIM_COM_FAULT(CoInitialize, &hr)) return hr;
  // "This parameter is reserved and must be NULL" (32-bit COM refuses another value).
  if (pvReserved != nullptr) return E_INVALIDARG;
  winsim::Machine* m = CurrentMachine();
  hr = m->comInitCount > 0 ? S_FALSE : S_OK;
  ++m->comInitCount;
  winsim::NoteComInit(m);
  return hr;
}

// A call without a CoInitialize to balance does nothing.
void WINAPI CoUninitialize(void) {
  winsim::Machine* m = CurrentMachine();
  if (m->comInitCount == 0) return;
  --m->comInitCount;
  winsim::NoteComInit(m);
}

HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  HRESULT hr = S_OK;
  if (WINSIM_COM_FAULT(CoCreateInstance, &hr)) return hr;
  if (!winsim::ComInitialized()) return CO_E_NOTINITIALIZED;
  // The shell link class is an in-process server and nothing else; the
  // documentation gives REGDB_E_CLASSNOTREG for a class, or a kind of
  // server, that is not registered.
  if (!IsEqualCLSID(rclsid, CLSID_ShellLink) || !(dwClsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  return winsim::CreateShellLink(riid, ppv);
}

LPVOID winsim::AllocTaskMemory(SIZE_T cb) {
  void* p = std::malloc(cb ? cb : 1);
  if (p != nullptr) CurrentMachine()->OpenHandle(p, winsim::HandleKind::kTaskMemory, std::to_string(cb) + " bytes");
  return p;
}

LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb) {
  HRESULT hr = S_OK;
  if (WINSIM_COM_FAULT(CoTaskMemAlloc, &hr)) return nullptr;
  return winsim::AllocTaskMemory(cb);
}

// NULL does nothing; memory CoTaskMemAlloc did not give is left alone.
void WINAPI CoTaskMemFree(LPVOID pv) {
  if (pv == nullptr || !CurrentMachine()->CloseHandle(pv, winsim::HandleKind::kTaskMemory)) return;
  std::free(pv);
}

// The braced, upper-case form of the documented text of a GUID, in task
// memory that the caller releases with CoTaskMemFree.
HRESULT WINAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
  if (lplpsz == nullptr) return E_INVALIDARG;
  *lplpsz = nullptr;
  HRESULT hr = S_OK;
  if (WINSIM_COM_FAULT(StringFromCLSID, &hr)) return hr;
  char text[40];
  std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(rclsid.Data1), rclsid.Data2, rclsid.Data3, rclsid.Data4[0], rclsid.Data4[1],
                rclsid.Data4[2], rclsid.Data4[3], rclsid.Data4[4], rclsid.Data4[5], rclsid.Data4[6],
                rclsid.Data4[7]);
  const size_t cch = std::strlen(text);
  WCHAR* wide = static_cast<WCHAR*>(winsim::AllocTaskMemory((cch + 1) * sizeof(WCHAR)));
  if (wide == nullptr) return E_OUTOFMEMORY;
  for (size_t i = 0; i <= cch; ++i) wide[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
  *lplpsz = wide;
  return S_OK;
}
