#include "util.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace winsim {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool ReadIniFile(const std::string& path, const std::string& label, IniFile* ini, std::string* error) {
  std::string data;
  if (!ReadHostFile(path, &data)) {
    *error = label + ": cannot be read";
    return false;
  }
  std::istringstream in(data);
  std::string line;
  int lineNo = 0;
  std::string current;
  bool haveSection = false;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t[0] == '[') {
      if (t.back() != ']') {
        *error = label + ":" + std::to_string(lineNo) + ": a section header must end with ]";
        return false;
      }
      current = Trim(t.substr(1, t.size() - 2));
      haveSection = true;
      FindSection(ini->sections, current, true);
      continue;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos || !haveSection) {
      *error = label + ":" + std::to_string(lineNo) + ": expected [section] or key=value";
      return false;
    }
    std::string key = Trim(t.substr(0, eq));
    std::string value = Trim(t.substr(eq + 1));
    auto* sec = FindSection(ini->sections, current, true);
    sec->push_back({key, value});
    // Line numbers are kept per section name as first spelled.
    for (auto& s : ini->sections)
      if (&s.second == sec) ini->lines[s.first].push_back(lineNo);
  }
  return true;
}

std::string FormatIniFile(const IniFile& ini) {
  std::string out;
  bool first = true;
  for (const auto& s : ini.sections) {
    if (!first) out += "\n";
    first = false;
    out += "[" + s.first + "]\n";
    for (const auto& kv : s.second) out += kv.first + "=" + kv.second + "\n";
  }
  return out;
}

std::string UpdateIniText(const std::string& text, const IniFile& oldIni, const IniFile& newIni) {
  using Entries = std::vector<std::pair<std::string, std::string>>;
  auto find = [](const IniFile& ini, const std::string& name) -> const Entries* {
    for (const auto& s : ini.sections)
      if (EqualNoCase(s.first, name)) return &s.second;
    return nullptr;
  };
  const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  enum { kKeep, kReplaced, kDropped } state = kKeep;
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string raw = text.substr(pos, nl == std::string::npos ? std::string::npos : nl + 1 - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    std::string t = Trim(raw.substr(0, raw.find_last_not_of("\r\n") + 1));
    if (!t.empty() && t[0] == '[' && t.back() == ']') {
      std::string name = Trim(t.substr(1, t.size() - 2));
      const Entries* before = find(oldIni, name);
      const Entries* after = find(newIni, name);
      if (after == nullptr) {
        state = kDropped;
        continue;
      }
      state = kKeep;
      if (before == nullptr || *before != *after) {
        state = kReplaced;
        if (raw.back() != '\n') raw += eol;
        out += raw;
        for (const auto& kv : *after) out += kv.first + "=" + kv.second + eol;
        continue;
      }
    } else if (state == kDropped || (state == kReplaced && t.find('=') != std::string::npos && t[0] != ';' && t[0] != '#')) {
      continue;  // a line of a dropped section, or an old entry of a replaced one
    }
    out += raw;
  }
  for (const auto& s : newIni.sections) {
    if (find(oldIni, s.first) != nullptr || s.second.empty()) continue;
    if (!out.empty() && out.back() != '\n') out += eol;
    out += eol + "[" + s.first + "]" + eol;
    for (const auto& kv : s.second) out += kv.first + "=" + kv.second + eol;
  }
  return out;
}

std::vector<std::pair<std::string, std::string>>* FindSection(
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>& sections,
    const std::string& name, bool create) {
  for (auto& s : sections)
    if (EqualNoCase(s.first, name)) return &s.second;
  if (!create) return nullptr;
  sections.push_back({name, {}});
  return &sections.back().second;
}

bool ReadHostFile(const std::string& path, std::string* data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *data = ss.str();
  return true;
}

bool WriteFileAtomic(const std::string& path, const std::string& data, std::string* error) {
  std::string tmp = path + ".tmp-" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << data;
    out.flush();
    if (!out) {
      *error = path + ": cannot be written";
      std::remove(tmp.c_str());
      return false;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    *error = path + ": cannot be replaced";
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

std::string EscapeField(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

std::string UnescapeField(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      char n = text[++i];
      if (n == 't') out += '\t';
      else if (n == 'r') out += '\r';
      else if (n == 'n') out += '\n';
      else out += n;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string FormatEventLine(const Event& e) {
  std::string line = e.kind;
  for (const std::string& f : e.fields) line += "\t" + EscapeField(f);
  return line;
}

bool ParseEventLine(const std::string& line, Event* e) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t tab = line.find('\t', start);
    parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  if (parts.empty() || parts[0].empty()) return false;
  e->kind = parts[0];
  e->fields.clear();
  for (size_t i = 1; i < parts.size(); ++i) e->fields.push_back(UnescapeField(parts[i]));
  return true;
}

}  // namespace winsim
