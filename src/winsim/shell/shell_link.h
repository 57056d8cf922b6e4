// The shell link object (CLSID_ShellLink): IShellLinkA and IPersistFile over
// the shell-link file model (shell_link_file.h) and the image's file system.
#ifndef WINSIM_SHELL_SHELL_LINK_H
#define WINSIM_SHELL_SHELL_LINK_H

#include "winsim/win32_api.h"

namespace winsim {

// A new, empty shell link object asked for the interface RIID, as
// CoCreateInstance gives it: S_OK with one reference in *PPV, or
// E_NOINTERFACE and NULL. The object is tracked on the current machine until
// its last Release.
HRESULT CreateShellLink(REFIID riid, void** ppv);

}  // namespace winsim

#endif  // WINSIM_SHELL_SHELL_LINK_H
