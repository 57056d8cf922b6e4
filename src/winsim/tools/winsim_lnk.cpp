// winsim-lnk: makes and reads shell-link (.lnk) files for machine images,
// through winsim's model of the format (shell/shell_link_file.h).
//
//   winsim-lnk write OUT.lnk --target PATH [--workdir DIR] [--args TEXT]
//              [--description TEXT] [--icon PATH,N] [--show N] [--hotkey N]
//              [--attributes N] [--codepage 1252|932]
//   winsim-lnk show FILE.lnk [--codepage 1252|932]
//
// Text on the command line and in the output is UTF-8; the link holds it as
// the image's program would write it (the code page, default 1252). Numbers
// are decimal or 0x hexadecimal. Exit code 0, 1 when FILE.lnk is no shell
// link, 2 for a usage or file error.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "core/codepage.h"
#include "core/host_files.h"
#include "shell/shell_link_file.h"

namespace {

using winsim::shell_link::Link;

const char kUsage[] =
    "usage: winsim-lnk write OUT.lnk --target PATH [--workdir DIR] [--args TEXT] [--description TEXT]\n"
    "                  [--icon PATH,N] [--show N] [--hotkey N] [--attributes N] [--codepage 1252|932]\n"
    "       winsim-lnk show FILE.lnk [--codepage 1252|932]\n"
    "Text is UTF-8 here and in the code page in the link; numbers decimal or 0x hexadecimal.\n";

int Usage(const std::string& why) {
  std::cerr << "winsim-lnk: " << why << "\n" << kUsage;
  return 2;
}

bool Number(const std::string& text, long long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  *out = std::strtoll(text.c_str(), &end, 0);
  return *end == '\0';
}

int Write(const std::string& out, const std::vector<std::string>& args, unsigned codePage) {
  Link link;
  bool haveTarget = false;
  for (size_t i = 0; i < args.size(); i += 2) {
    const std::string& option = args[i];
    if (i + 1 >= args.size()) return Usage(option + " needs a value");
    const std::string value = winsim::Utf8ToAnsi(args[i + 1], codePage);
    long long n = 0;
    if (option == "--target") {
      link.target = value;
      haveTarget = true;
    } else if (option == "--workdir") {
      link.strings[winsim::shell_link::kWorkingDir] = value;
    } else if (option == "--args") {
      link.strings[winsim::shell_link::kArguments] = value;
    } else if (option == "--description") {
      link.strings[winsim::shell_link::kDescription] = value;
    } else if (option == "--icon") {
      const size_t comma = value.rfind(',');
      if (comma == std::string::npos || !Number(value.substr(comma + 1), &n)) return Usage("--icon PATH,N");
      link.strings[winsim::shell_link::kIconLocation] = value.substr(0, comma);
      link.iconIndex = static_cast<int32_t>(n);
    } else if (option == "--show" && Number(value, &n)) {
      link.showCommand = static_cast<uint32_t>(n);
    } else if (option == "--hotkey" && Number(value, &n)) {
      link.hotkey = static_cast<uint16_t>(n);
    } else if (option == "--attributes" && Number(value, &n)) {
      link.fileAttributes = static_cast<uint32_t>(n);
    } else {
      return Usage("unknown option or bad value: " + option + " " + args[i + 1]);
    }
  }
  if (!haveTarget) return Usage("write needs --target");
  std::string error;
  if (!winsim::WriteFileAtomic(out, winsim::shell_link::Write(link, nullptr, codePage), &error)) {
    std::cerr << "winsim-lnk: " << error << "\n";
    return 2;
  }
  return 0;
}

int Show(const std::string& file, unsigned codePage) {
  std::string bytes;
  if (!winsim::ReadHostFile(file, &bytes)) {
    std::cerr << "winsim-lnk: " << file << ": cannot read\n";
    return 2;
  }
  Link link;
  if (!winsim::shell_link::Parse(bytes, codePage, &link, nullptr)) {
    std::cerr << "winsim-lnk: " << file << ": not a shell link\n";
    return 1;
  }
  for (const auto& field : winsim::shell_link::ReadableFields(link))
    std::cout << field.first << ": " << winsim::AnsiToUtf8(field.second, codePage) << "\n";
  char extra[128];
  std::snprintf(extra, sizeof extra, "show command: %u\nhotkey: 0x%04X\nattributes: 0x%08X\n", link.showCommand,
                link.hotkey, link.fileAttributes);
  std::cout << extra;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage("a command and a file");
  const std::string command = argv[1], file = argv[2];
  std::vector<std::string> args;
  unsigned codePage = 1252;
  for (int i = 3; i < argc; ++i) {
    if (std::string(argv[i]) == "--codepage" && i + 1 < argc) {
      codePage = static_cast<unsigned>(std::atoi(argv[++i]));
      if (codePage != 1252 && codePage != 932) return Usage("--codepage 1252 or 932");
    } else {
      args.push_back(argv[i]);
    }
  }
  if (command == "write") return Write(file, args, codePage);
  if (command == "show") return args.empty() ? Show(file, codePage) : Usage("show takes no options but --codepage");
  return Usage("unknown command " + command);
}
