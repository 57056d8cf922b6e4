#include "registry/wow64.h"

#include "core/text.h"

namespace winsim {

namespace {

const char kHklm[] = "HKEY_LOCAL_MACHINE";
const char kWow6432Node[] = "Wow6432Node";

// The keys of HKLM\Software\Classes that have a 32-bit view of their own;
// every other Classes key (file types, ProgIDs, MIME types) is shared.
bool IsRedirectedClassesKey(const std::string& name, bool windows7) {
  if (EqualNoCase(name, "CLSID") || EqualNoCase(name, "Interface") || EqualNoCase(name, "DirectShow") ||
      EqualNoCase(name, "Media Type") || EqualNoCase(name, "MediaFoundation")) {
    return true;
  }
  return !windows7 && (EqualNoCase(name, "TypeLib") || EqualNoCase(name, "AppID"));
}

}  // namespace

// The Wow64 registry redirector: the tree path of a program path in a view.
// HKLM\Software itself and HKLM\Software\Classes are shared; a path that
// already names Wow6432Node is not redirected again.
std::vector<std::string> Wow64Path(std::vector<std::string> comps, bool redirected, bool windows7) {
  if (!redirected) return comps;
  if (comps.size() < 3 || !EqualNoCase(comps[0], kHklm) || !EqualNoCase(comps[1], "Software")) return comps;
  if (EqualNoCase(comps[2], kWow6432Node)) return comps;
  if (EqualNoCase(comps[2], "Classes")) {
    if (comps.size() >= 4 && IsRedirectedClassesKey(comps[3], windows7)) comps.insert(comps.begin() + 3, kWow6432Node);
    return comps;
  }
  comps.insert(comps.begin() + 2, kWow6432Node);
  return comps;
}

}  // namespace winsim
