// Process-level pieces of winsim that other parts and the host use.
#ifndef WINSIM_SYSTEM_H
#define WINSIM_SYSTEM_H

#include <string>

#include "winsim/win32_api.h"

namespace winsim {

// The instance handle the program's entry function receives.
HINSTANCE ProgramInstance();
// The Windows path of a loaded module (the program's path for null).
std::string ModulePath(HMODULE module);
// Windows' English text of a system error code, "" when unknown.
std::string SystemMessage(DWORD code);
// Functions of system DLLs that programs look up with GetProcAddress
// (kernel32's are built in); other parts register theirs here.
void RegisterSystemExport(const std::string& dll, const std::string& name, FARPROC fn);
FARPROC SystemExport(const std::string& dll, const char* name);

}  // namespace winsim

#endif  // WINSIM_SYSTEM_H
