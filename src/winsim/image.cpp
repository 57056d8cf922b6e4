#include "image.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "registry.h"
#include "util.h"

namespace fs = std::filesystem;

namespace winsim {

bool CopyTree(const std::string& from, const std::string& to, std::string* error) {
  std::error_code ec;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    *error = from + ": cannot be copied to " + to + ": " + ec.message();
    return false;
  }
  return true;
}

void RemoveTree(const std::string& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

bool ExchangeDirs(const std::string& a, const std::string& b, std::string* error) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
    *error = a + ": cannot be exchanged with " + b;
    return false;
  }
  return true;
}

namespace {

// ---------------------------------------------------------------- registry

void CollectKeys(const RegKey& key, const std::string& path, std::map<std::string, std::pair<std::string, const RegKey*>>* out) {
  (*out)[UpperAscii(path)] = {path, &key};
  for (const auto& sub : key.subkeys) CollectKeys(*sub, path + "\\" + sub->name, out);
}

std::map<std::string, std::pair<std::string, const RegKey*>> AllKeys(const Registry& reg) {
  std::map<std::string, std::pair<std::string, const RegKey*>> keys;
  for (const auto& root : reg.roots()) CollectKeys(*root, root->name, &keys);
  return keys;
}

const RegValue* FindValueIn(const RegKey& key, const std::string& name) {
  for (const RegValue& v : key.values)
    if (EqualNoCase(v.name, name)) return &v;
  return nullptr;
}

std::string RemovedValueLine(const RegValue& v) {
  return (v.name.empty() ? std::string("@") : "\"" + v.name + "\"") + "=-";
}

void RegistryChanges(const Registry& before, const Registry& after, std::ostringstream& out) {
  auto b = AllKeys(before), a = AllKeys(after);
  std::ostringstream body;
  // Keys removed: only the top of each removed tree is named.
  std::string lastRemoved;
  for (const auto& entry : b) {
    if (a.count(entry.first)) continue;
    if (!lastRemoved.empty() && entry.first.compare(0, lastRemoved.size() + 1, lastRemoved + "\\") == 0) continue;
    lastRemoved = entry.first;
    body << "[-" << entry.second.first << "]\n";
  }
  for (const auto& entry : a) {
    const RegKey& key = *entry.second.second;
    auto old = b.find(entry.first);
    std::ostringstream lines;
    if (old == b.end()) {
      for (const RegValue& v : key.values) lines << Registry::FormatValue(v) << "\n";
      body << "[" << entry.second.first << "]    ; new key\n" << lines.str();
      continue;
    }
    const RegKey& was = *old->second.second;
    for (const RegValue& v : key.values) {
      const RegValue* prev = FindValueIn(was, v.name);
      if (prev == nullptr) {
        lines << Registry::FormatValue(v) << "    ; new\n";
      } else if (prev->type != v.type || prev->data != v.data) {
        lines << Registry::FormatValue(v) << "    ; was " << Registry::FormatValue(*prev).substr(Registry::FormatValue(*prev).find('=') + 1) << "\n";
      }
    }
    for (const RegValue& v : was.values)
      if (FindValueIn(key, v.name) == nullptr) lines << RemovedValueLine(v) << "\n";
    if (!lines.str().empty()) body << "[" << entry.second.first << "]\n" << lines.str();
  }
  if (!body.str().empty()) out << "\nRegistry\n" << body.str();
}

// ---------------------------------------------------------------- files

struct FileInfo {
  std::string host;
  bool dir = false;
};

// Windows path (upper-cased) -> (Windows path as on disk, info).
std::map<std::string, std::pair<std::string, FileInfo>> AllFiles(const std::string& image) {
  std::map<std::string, std::pair<std::string, FileInfo>> files;
  std::error_code ec;
  for (const auto& drive : fs::directory_iterator(image, ec)) {
    std::string name = drive.path().filename().string();
    if (!drive.is_directory() || name.size() != 7 || name.compare(0, 6, "drive_") != 0) continue;
    std::string letter(1, static_cast<char>(AsciiUpper(name[6])));
    for (auto it = fs::recursive_directory_iterator(drive.path(), ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      std::string rel = fs::relative(it->path(), drive.path(), ec).string();
      std::replace(rel.begin(), rel.end(), '/', '\\');
      std::string win = letter + ":\\" + rel;
      files[UpperAscii(win)] = {win, FileInfo{it->path().string(), it->is_directory()}};
    }
  }
  return files;
}

// A profile file as the report reads it: the first occurrence of each
// section and key, compared without regard to case.
struct Profile {
  std::vector<std::string> sections;  // in file order, as spelled
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> entries;  // upper section ->
};

Profile ParseProfile(const std::string& text) {
  Profile p;
  std::istringstream in(text);
  std::string line, current;
  bool inSection = false;
  auto trim = [](std::string s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
  };
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      size_t close = t.find(']');
      if (close == std::string::npos) continue;
      current = trim(t.substr(1, close - 1));
      inSection = true;
      if (!p.entries.count(UpperAscii(current))) {
        p.sections.push_back(current);
        p.entries[UpperAscii(current)];
      }
      continue;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    if (!inSection) {
      if (!p.entries.count("")) {
        p.sections.insert(p.sections.begin(), "");
        p.entries[""];
      }
    }
    auto& list = p.entries[UpperAscii(inSection ? current : std::string())];
    std::string key = trim(t.substr(0, eq));
    bool seen = false;
    for (const auto& kv : list)
      if (EqualNoCase(kv.first, key)) seen = true;
    if (!seen) list.push_back({key, trim(t.substr(eq + 1))});
  }
  return p;
}

void ProfileChanges(const std::string& before, const std::string& after, std::ostringstream& out) {
  Profile b = ParseProfile(before), a = ParseProfile(after);
  for (const std::string& s : b.sections)
    if (!a.entries.count(UpperAscii(s))) out << "      - [" << s << "] (section removed)\n";
  for (const std::string& s : a.sections) {
    const auto& now = a.entries[UpperAscii(s)];
    auto old = b.entries.find(UpperAscii(s));
    if (old == b.entries.end()) out << "      + [" << s << "] (section added)\n";
    for (const auto& kv : now) {
      const std::pair<std::string, std::string>* prev = nullptr;
      if (old != b.entries.end())
        for (const auto& o : old->second)
          if (EqualNoCase(o.first, kv.first)) prev = &o;
      if (prev == nullptr) out << "      + [" << s << "] " << kv.first << "=" << kv.second << "\n";
      else if (prev->second != kv.second)
        out << "      ~ [" << s << "] " << kv.first << "=" << kv.second << "    (was " << prev->second << ")\n";
    }
    if (old != b.entries.end())
      for (const auto& o : old->second) {
        bool kept = false;
        for (const auto& kv : now)
          if (EqualNoCase(o.first, kv.first)) kept = true;
        if (!kept) out << "      - [" << s << "] " << o.first << "=" << o.second << "\n";
      }
  }
}

bool IsProfileName(const std::string& path) {
  return path.size() > 4 && EqualNoCase(path.substr(path.size() - 4), ".ini");
}

bool Ignored(const ReportOptions& options, const std::string& upperPath) {
  for (const std::string& p : options.ignored)
    if (upperPath == UpperAscii(p)) return true;
  return false;
}

void FileChanges(const std::string& beforeDir, const std::string& afterDir, const ReportOptions& options,
                 std::ostringstream& out) {
  auto b = AllFiles(beforeDir), a = AllFiles(afterDir);
  std::ostringstream body;
  for (const auto& entry : a) {
    if (Ignored(options, entry.first)) continue;
    const FileInfo& now = entry.second.second;
    auto old = b.find(entry.first);
    if (old == b.end()) {
      body << "  added    " << entry.second.first << (now.dir ? "\\" : "") << "\n";
      if (!now.dir && IsProfileName(entry.first)) {
        std::string text;
        ReadHostFile(now.host, &text);
        ProfileChanges("", text, body);
      }
      continue;
    }
    if (now.dir || old->second.second.dir) continue;
    std::string x, y;
    ReadHostFile(old->second.second.host, &x);
    ReadHostFile(now.host, &y);
    if (x == y) continue;
    body << "  changed  " << entry.second.first << "\n";
    if (IsProfileName(entry.first)) {
      std::ostringstream entries;
      ProfileChanges(x, y, entries);
      body << (entries.str().empty() ? std::string("      (same entries; layout changed)\n") : entries.str());
    }
  }
  for (const auto& entry : b)
    if (!a.count(entry.first) && !Ignored(options, entry.first))
      body << "  removed  " << entry.second.first << (entry.second.second.dir ? "\\" : "") << "\n";
  if (!body.str().empty()) out << "\nFiles\n" << body.str();
}

std::map<std::string, std::pair<std::string, std::string>> ReadSection(const std::string& machineIni,
                                                                      const std::string& section) {
  std::map<std::string, std::pair<std::string, std::string>> out;
  IniFile ini;
  std::string error;
  if (!ReadIniFile(machineIni, "machine.ini", &ini, &error)) return out;
  auto* entries = FindSection(ini.sections, section, false);
  if (entries)
    for (const auto& kv : *entries) out[UpperAscii(kv.first)] = kv;
  return out;
}

void AttributeChanges(const std::string& before, const std::string& after, std::ostringstream& out) {
  auto b = ReadSection(before + "/machine.ini", "Attributes"), a = ReadSection(after + "/machine.ini", "Attributes");
  std::ostringstream body;
  auto show = [](const std::string& v) { return v.empty() ? std::string("(none)") : v; };
  for (const auto& e : a) {
    auto old = b.find(e.first);
    std::string was = old == b.end() ? "A" : old->second.second;
    if (was != e.second.second) body << "  " << e.second.first << ": " << show(was) << " -> " << show(e.second.second) << "\n";
  }
  for (const auto& e : b)
    if (!a.count(e.first) && e.second.second != "A") {
      // Gone from the list: the file now has the default, or is gone.
      body << "  " << e.second.first << ": " << show(e.second.second) << " -> A (or removed)\n";
    }
  if (!body.str().empty()) out << "\nAttributes\n" << body.str();
}

void EventChanges(const std::string& before, const std::string& after, std::ostringstream& out) {
  std::string x, y;
  ReadHostFile(before + "/events.log", &x);
  ReadHostFile(after + "/events.log", &y);
  if (y.size() < x.size() || y.compare(0, x.size(), x) != 0) x.clear();
  std::istringstream in(y.substr(x.size()));
  std::map<std::string, std::ostringstream> groups;
  std::string line;
  while (std::getline(in, line)) {
    Event e;
    if (!ParseEventLine(line, &e)) continue;
    std::ostringstream& g = groups[e.kind];
    if (e.kind == "MessageBox" && e.fields.size() >= 3) {
      g << "  [" << e.fields[1] << "] (style " << e.fields[0] << ")\n";
      std::istringstream text(e.fields[2]);
      std::string l;
      while (std::getline(text, l)) g << "    " << l << "\n";
    } else {
      g << " ";
      for (const std::string& f : e.fields) g << " " << f;
      g << "\n";
    }
  }
  const std::pair<const char*, const char*> order[] = {{"MessageBox", "Message boxes"},
                                                      {"Debug", "Debugger output"},
                                                      {"Process", "Processes started"},
                                                      {"DDE", "Program Manager commands"},
                                                      {"Call", "Library functions called"}};
  for (const auto& o : order) {
    auto it = groups.find(o.first);
    if (it != groups.end()) out << "\n" << o.second << "\n" << it->second.str();
  }
  for (const auto& g : groups) {
    bool known = false;
    for (const auto& o : order)
      if (g.first == o.first) known = true;
    if (!known) out << "\n" << g.first << "\n" << g.second.str();
  }
}

std::vector<std::string> MultiSz(const std::vector<BYTE>& data) {
  std::vector<std::string> out;
  std::string cur;
  for (BYTE c : data) {
    if (c == 0) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += static_cast<char>(c);
    }
  }
  if (!cur.empty()) out.push_back(cur);
  while (!out.empty() && out.back().empty() && out.size() % 2 == 1) out.pop_back();
  return out;
}

std::string WindowsDirOf(const std::string& image) {
  auto m = ReadSection(image + "/machine.ini", "Machine");
  auto it = m.find("WINDOWSDIR");
  return it == m.end() ? std::string("C:\\WINDOWS") : it->second.second;
}

std::string HostPathIn(const std::string& image, const std::string& win) {
  // Case-insensitive walk of the image for a Windows path.
  if (win.size() < 3 || win[1] != ':') return "";
  std::string host = image + "/drive_" + std::string(1, static_cast<char>(AsciiLower(win[0])));
  std::string rest = win.substr(3);
  std::istringstream parts(rest);
  std::string part;
  while (std::getline(parts, part, '\\')) {
    if (part.empty()) continue;
    std::error_code ec;
    bool found = false;
    for (const auto& e : fs::directory_iterator(host, ec)) {
      if (EqualNoCase(e.path().filename().string(), part)) {
        host = e.path().string();
        found = true;
        break;
      }
    }
    if (!found) return "";
  }
  return host;
}

void PendingChanges(const std::string& before, const std::string& after, std::ostringstream& out) {
  std::ostringstream body;
  Registry rb, ra;
  std::string error;
  rb.Load(before + "/registry.reg", &error);
  ra.Load(after + "/registry.reg", &error);
  const std::string key = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Session Manager";
  RegValue vb, va;
  bool hb = rb.GetValue(key, "PendingFileRenameOperations", &vb);
  bool ha = ra.GetValue(key, "PendingFileRenameOperations", &va);
  if (ha && (!hb || vb.data != va.data)) {
    std::vector<std::string> items = MultiSz(va.data);
    for (size_t i = 0; i < items.size(); i += 2) {
      std::string src = items[i], dst = i + 1 < items.size() ? items[i + 1] : "";
      if (dst.empty()) body << "  delete   " << src << "\n";
      else body << "  move     " << src << " -> " << dst << "\n";
    }
  }
  std::string wininit = "\\wininit.ini";
  std::string hostA = HostPathIn(after, WindowsDirOf(after) + wininit);
  std::string hostB = HostPathIn(before, WindowsDirOf(before) + wininit);
  std::string x, y;
  if (!hostA.empty()) ReadHostFile(hostA, &y);
  if (!hostB.empty()) ReadHostFile(hostB, &x);
  if (!y.empty() && x != y) {
    Profile p = ParseProfile(y);
    auto it = p.entries.find("RENAME");
    if (it != p.entries.end())
      for (const auto& kv : it->second) {
        if (kv.first.compare(0, 3, "NUL") == 0 || kv.first.compare(0, 3, "nul") == 0)
          body << "  delete   " << kv.second << "    (wininit.ini " << kv.first << ")\n";
        else
          body << "  move     " << kv.second << " -> " << kv.first << "    (wininit.ini)\n";
      }
  }
  if (!body.str().empty()) out << "\nPending for the next restart\n" << body.str();
}

}  // namespace

std::string ChangeReport(const std::string& before, const std::string& after, const ReportOptions& options) {
  std::ostringstream out;
  out << options.title << "\n";
  Registry rb, ra;
  std::string error;
  if (rb.Load(before + "/registry.reg", &error) && ra.Load(after + "/registry.reg", &error)) {
    RegistryChanges(rb, ra, out);
  } else {
    out << "\nRegistry\n  (cannot be compared: " << error << ")\n";
  }
  FileChanges(before, after, options, out);
  AttributeChanges(before, after, out);
  EventChanges(before, after, out);
  PendingChanges(before, after, out);
  if (!options.defects.empty()) {
    out << "\nDefects\n";
    for (const std::string& d : options.defects) out << "  " << d << "\n";
  }
  std::string text = out.str();
  if (text.size() == options.title.size() + 1) text += "\nNo changes.\n";
  return text;
}

}  // namespace winsim
