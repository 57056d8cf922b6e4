// The COM calls: CoInitialize, CoUninitialize, CoCreateInstance.
#include "winsim/win32_api.h"

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

HRESULT WINAPI CoInitialize(LPVOID) { return E_NOTIMPL; }

void WINAPI CoUninitialize(void) {}

HRESULT WINAPI CoCreateInstance(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID* ppv) {
  if (ppv) *ppv = nullptr;
  return E_NOTIMPL;
}

LPVOID WINAPI CoTaskMemAlloc(SIZE_T) { return nullptr; }

void WINAPI CoTaskMemFree(LPVOID) {}
