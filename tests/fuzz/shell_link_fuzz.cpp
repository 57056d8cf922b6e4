// libFuzzer target for the shell-link file model (shell/shell_link_file.h).
//
// Input: one flag byte (bit 0: code page 932, else 1252), then the bytes of
// a .lnk file. Whatever parses is written twice, keeping what the file had
// and as a new file, and each result must parse to the same fields (a new
// file: where every text survives the trip through UTF-16 that its Unicode
// string data makes). Written again, a kept file gives the same bytes. A
// broken rule aborts; the sanitizers catch any read past the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/codepage.h"
#include "shell/shell_link_file.h"

using namespace winsim::shell_link;

namespace winsim {
class Machine;
// The model converts with an explicit code page: no machine is needed.
Machine* CurrentMachine() { return nullptr; }
}  // namespace winsim

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "shell_link_fuzz: %s\n", what);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

bool SurvivesUnicode(const std::string& text, unsigned codePage) {
  return winsim::Utf16ToAnsi(winsim::AnsiToUtf16(text, codePage), codePage, nullptr) == text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned codePage = (data[0] & 1) ? 932 : 1252;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  Link link;
  Original original;
  if (!Parse(bytes, codePage, &link, &original)) return 0;

  const std::string kept = Write(link, &original, codePage);
  Link again;
  Original keptOriginal;
  Check(Parse(kept, codePage, &again, &keptOriginal), "a kept link does not parse");
  Check(again == link, "a kept link reads other fields");
  Check(Write(again, &keptOriginal, codePage) == kept, "a kept link written again changes");

  bool unicodeSafe = true;
  for (const std::string& s : link.strings) unicodeSafe = unicodeSafe && SurvivesUnicode(s, codePage);
  const std::string fresh = Write(link, nullptr, codePage);
  Link read;
  Check(Parse(fresh, codePage, &read, nullptr), "a new link does not parse");
  if (unicodeSafe) Check(read == link, "a new link reads other fields");

  // A changed target and arguments read back; the rest stays.
  Link changed = link;
  changed.target = link.target + "x";
  changed.strings[kArguments] = "/fuzz";
  Link back;
  Check(Parse(Write(changed, &original, codePage), codePage, &back, nullptr), "a changed link does not parse");
  Check(back.target == changed.target && back.arguments() == "/fuzz", "a change does not read back");
  Check(back.description() == link.description() && back.workingDir() == link.workingDir() &&
            back.iconLocation() == link.iconLocation() && back.iconIndex == link.iconIndex &&
            back.showCommand == link.showCommand && back.hotkey == link.hotkey,
        "a change changed another field");
  return 0;
}
