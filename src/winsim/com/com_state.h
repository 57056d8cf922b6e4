// What the COM calls and the objects they make share: whether COM is
// initialised, and the result of an injected fault.
#ifndef WINSIM_COM_COM_STATE_H
#define WINSIM_COM_COM_STATE_H

#include "core/apis.h"
#include "winsim/win32_api.h"

namespace winsim {

// Whether the thread has COM initialised (CoInitialize calls outnumber
// CoUninitialize calls on the current machine).
bool ComInitialized();

// The fault check that opens every COM call that can fail: true when an
// injected fault fires, with *HR the rule's error as the call's result: an
// error with its high bit set is an HRESULT as it is, a smaller one a Win32
// error made an HRESULT ("IPersistFile_Save=1,5" gives 0x80070005). COM
// calls do not set the last error, so the fault leaves it as it was.
bool ComFaultFires(Api api, HRESULT* hr);
#define WINSIM_COM_FAULT(name, hr) ::winsim::ComFaultFires(::winsim::Api::name, (hr))

// Task memory as CoTaskMemAlloc gives it, without the call's fault check:
// for what an object hands its caller (IPersistFile::GetCurFile).
LPVOID AllocTaskMemory(SIZE_T cb);

}  // namespace winsim

#endif  // WINSIM_COM_COM_STATE_H
