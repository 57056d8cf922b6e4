// The Wow64 registry redirector, as a pure function of a key path.
#ifndef WINSIM_REGISTRY_WOW64_H
#define WINSIM_REGISTRY_WOW64_H

#include <string>
#include <vector>

namespace winsim {

// The tree path of a program's key path ("HKEY_LOCAL_MACHINE", "Software",
// ...). When REDIRECTED (a 32-bit view on a Wow64 machine), HKLM\Software\X
// is HKLM\Software\Wow6432Node\X; HKLM\Software itself and the Classes keys
// shared by both views stay. CLSID, Interface, DirectShow, Media Type and
// MediaFoundation have a 32-bit view of their own; AppID and TypeLib too
// before Windows 7 (WINDOWS7 false), shared from Windows 7 on, as the
// documentation of the keys WOW64 affects lists them.
std::vector<std::string> Wow64Path(std::vector<std::string> comps, bool redirected, bool windows7);

}  // namespace winsim

#endif  // WINSIM_REGISTRY_WOW64_H
