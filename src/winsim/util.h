// Small host-side helpers shared by winsim's parts.
#ifndef WINSIM_UTIL_H
#define WINSIM_UTIL_H

#include <map>
#include <string>
#include <vector>

#include "machine.h"

namespace winsim {

inline int AsciiUpper(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }
// The text without leading and trailing blanks and tabs.
std::string Trim(const std::string& s);
inline int AsciiLower(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// A simple INI file as winsim's own files use it (machine.ini): sections in
// order, keys in order, ";" comment lines and blank lines skipped.
struct IniFile {
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> sections;
  std::map<std::string, std::vector<int>> lines;  // section -> line number of each key
};
// Reads PATH; a malformed line gives false with "LABEL:LINE: reason".
bool ReadIniFile(const std::string& path, const std::string& label, IniFile* ini, std::string* error);
std::string FormatIniFile(const IniFile& ini);
// The text of an INI file with the bodies of the sections that differ
// between OLD and NEW rewritten, new sections appended and dropped ones
// removed; every other line (comments, blank lines) is kept as it was.
std::string UpdateIniText(const std::string& text, const IniFile& oldIni, const IniFile& newIni);
// The entries of one section of machine-config sections (case-insensitive).
std::vector<std::pair<std::string, std::string>>* FindSection(
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>& sections,
    const std::string& name, bool create);

// Host files.
bool ReadHostFile(const std::string& path, std::string* data);
// Writes through a temporary file in the same directory and a rename.
bool WriteFileAtomic(const std::string& path, const std::string& data, std::string* error);

// One events.log line: the kind and fields separated by tabs, with backslash,
// tab, CR and LF written as \\ \t \r \n.
std::string EscapeField(const std::string& text);
std::string UnescapeField(const std::string& text);
std::string FormatEventLine(const Event& e);
bool ParseEventLine(const std::string& line, Event* e);

}  // namespace winsim

#endif  // WINSIM_UTIL_H
