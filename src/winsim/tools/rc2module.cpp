// Build helper: turns a string-table resource script (UTF-8, lines
// `ID, "text"` between BEGIN and END, quotes doubled as resource scripts
// write them) into winsim's module form:
//   #winsim-module
//   String.ID=text     (UTF-8; the escapes \n \t \\ kept as in the script)
#include <fstream>
#include <iostream>
#include <regex>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: rc2module INPUT.rc OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": cannot read\n";
    return 2;
  }
  std::string out = "#winsim-module\n";
  const std::regex entry(R"re(^\s*([0-9]+)\s*,\s*L?"(.*)"\s*$)re");
  std::string line;
  bool inTable = false;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::smatch m;
    if (std::regex_match(line, std::regex(R"(^\s*BEGIN\s*$)"))) {
      inTable = true;
    } else if (std::regex_match(line, std::regex(R"(^\s*END\s*$)"))) {
      inTable = false;
    } else if (inTable && std::regex_match(line, m, entry)) {
      std::string text = m[2];
      std::string plain;
      for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') ++i;
        plain += text[i];
      }
      out += "String." + std::string(m[1]) + "=" + plain + "\n";
    } else if (inTable && line.find_first_not_of(" \t") != std::string::npos) {
      std::cerr << argv[1] << ":" << lineNo << ": not a string-table entry\n";
      return 2;
    }
  }
  std::ofstream o(argv[2], std::ios::binary);
  o << out;
  return o ? 0 : 2;
}
