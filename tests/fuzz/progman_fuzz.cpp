// libFuzzer target for the Program Manager step's reading of DDE replies
// (src/install/migrate/shell/progman_groups.cpp) over winsim's simulated
// Program Manager (src/winsim/dde/).
//
// Input: the reply to "Groups", a separator byte 0xFF, then the reply of the
// first group (named by the text before the first CR of the list, when a
// reply file can have that name; otherwise nothing answers it), each byte
// for byte: cut, unterminated and over-long replies are all inputs.
// The step runs on a small NT 3.51 image; AddressSanitizer catches every
// read past a reply and every write past a buffer, and these rules abort:
// - every DDE handle the step obtained is given back;
// - every group the step asks for or creates is a whole line of the list,
//   never a cut one (a cut name would create another group);
// - every command is whole: "[" CreateGroup, ReplaceItem or AddItem "(" ... ")]",
//   and there are at most five for each item line of the group's reply.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/machine.h"
#include "dde/progman_model.h"
#include "fs/file_system.h"
#include "steps.h"

namespace {

namespace fs = std::filesystem;

const char* const kCurrentDir = "C:\\Program Files\\ZAD";

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "progman_fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

const std::string& ImageDir() {
  static std::string dir;
  if (dir.empty()) {
    char tmpl[] = "/tmp/progman-fuzz-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) Fail("mkdtemp", tmpl);
    dir = tmpl;
    // (in parentheses: the tool's win32.h maps atexit to winsim's)
    (std::atexit)([] {
      std::error_code ec;
      fs::remove_all(ImageDir(), ec);
    });
    WriteFile(dir + "/machine.ini",
              "[Machine]\nPlatform=NT\nVersion=3.51\nWindowsDir=C:\\WINDOWS\nSystemDir=C:\\WINDOWS\\system32\n"
              "CurrentDir=C:\\Program Files\\ZAD\nProgramPath=C:\\Program Files\\ZAD\\migrate.exe\n"
              "[ProgramManager]\nRunning=1\nSilent=Slow\nRefuse=[ReplaceItem(\"Refused\")]\n");
    WriteFile(dir + "/registry.reg", "REGEDIT4\r\n");
    WriteFile(dir + "/drive_c/Program Files/ZAD/hxcmgr32.exe", "MZ");
    WriteFile(dir + "/drive_c/Program Files/ZAD/hxcpub.hlp", "?_");
    WriteFile(dir + "/drive_c/WINDOWS/system32/x", "");
  }
  return dir;
}

// The whole lines of a reply (text before each CR).
std::vector<std::string> Lines(const std::string& reply) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (size_t cr = reply.find('\r'); cr != std::string::npos; cr = reply.find('\r', pos)) {
    out.push_back(reply.substr(pos, cr - pos));
    pos = cr + 1;
    if (pos < reply.size() && reply[pos] == '\n') ++pos;
  }
  return out;
}

bool StartsWith(const std::string& s, const char* p) { return s.compare(0, std::char_traits<char>::length(p), p) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t sep = input.find('\xFF');
  const std::string list = input.substr(0, sep);
  const std::string items = sep == std::string::npos ? std::string() : input.substr(sep + 1);
  // A placeholder in the list would expand into the group names the step
  // sees: the names below are checked against the list as written.
  if (list.find("{short:") != std::string::npos) return 0;
  const std::string& dir = ImageDir();

  std::error_code ec;
  fs::remove_all(dir + "/progman", ec);
  fs::remove(dir + "/events.log", ec);
  WriteFile(dir + "/progman/Groups.reply", list);
  const std::string first = list.substr(0, list.find('\r'));
  const bool named = !first.empty() && first.size() <= 200 &&
                     first.find_first_of(std::string("\\/:*?\"<>|\0", 10)) == std::string::npos &&
                     first != "." && first != ".." && first.find_first_of("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f") == std::string::npos;
  if (named) WriteFile(dir + "/progman/" + first + ".reply", items);

  winsim::Machine machine;
  std::string error;
  if (!machine.Load(dir, &error)) Fail("image", error);
  winsim::SetCurrentMachine(&machine);
  MigrateProgmanGroups("C:\\Program Files\\ZAD\\", "ZAD Connection Manager");
  // The log writes short paths as placeholders: those of the current
  // directory from the start, those the group's reply named once it came.
  std::vector<winsim::progman::ShortName> names;
  std::string cwdShort;
  if (winsim::ShortPathOf(kCurrentDir, &cwdShort) != 0) cwdShort = kCurrentDir;
  names.push_back({kCurrentDir, cwdShort});
  std::vector<winsim::progman::ShortName> later = names;
  winsim::progman::ExpandShortNames(
      items,
      [](const std::string& path) {
        std::string out;
        return winsim::ShortPathOf(path, &out) == 0 ? out : path;
      },
      &later);
  winsim::SetCurrentMachine(nullptr);

  if (!machine.LeftOpen().empty()) Fail("a handle was left open", machine.LeftOpen()[0].what);
  const std::vector<std::string> listLines = Lines(list);
  std::set<std::string> groups;
  for (const std::string& l : listLines) {
    groups.insert(winsim::progman::ShowShortNames(l, names));
    groups.insert(winsim::progman::ShowShortNames(l, later));
  }
  // The first group's reply is read once for each line that names it.
  size_t visits = 0;
  for (const std::string& l : listLines) visits += named && l == first ? 1 : 0;
  const size_t itemLines = Lines(items).size() * visits;
  size_t commands = 0;
  for (const winsim::Event& e : machine.events()) {
    if (e.kind != "DDE" || e.fields.size() != 4) continue;
    const std::string& text = e.fields[1];
    if (e.fields[0] == "request") {
      if (text != "Groups" && groups.count(text) == 0) {
        Fail("a group asked for is no whole line of the list", text);
      }
      continue;
    }
    ++commands;
    if (!(StartsWith(text, "[CreateGroup(") || StartsWith(text, "[ReplaceItem(") || StartsWith(text, "[AddItem(")) ||
        text.size() < 4 || text.compare(text.size() - 2, 2, ")]") != 0)
      Fail("a command is not whole", text);
    if (StartsWith(text, "[CreateGroup(\"")) {
      const std::string name = text.substr(14, text.size() - 14 - 3);
      if (groups.count(name) == 0) Fail("a group created is no whole line of the list", name);
    }
  }
  // Every item line of a group the step read may be rewritten, with five
  // commands at most; only the first group has a reply.
  if (commands > 5 * itemLines) Fail("more commands than item lines allow", std::to_string(commands));
  return 0;
}
