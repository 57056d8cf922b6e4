// The change report: its model, built from the images before and after a
// run, and the readable text rendering of it (the JSON one: report_json.cpp).
#include "host/report.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <unordered_map>

#include "core/apis.h"
#include "core/codepage.h"
#include "core/events.h"
#include "core/host_files.h"
#include "core/ini_file.h"
#include "core/machine.h"
#include "core/text.h"
#include "profile/profile_text.h"
#include "registry/registry.h"
#include "restart/pending.h"
#include "shell/shell_link_file.h"

namespace fs = std::filesystem;

namespace winsim {

namespace {

// What the report needs to know of an image's machine.ini.
struct ImageSettings {
  UINT codePage = 1252;
  std::string windowsDir = "C:\\WINDOWS";
  IniEntries attributes;
};

ImageSettings ReadSettings(const std::string& image) {
  ImageSettings s;
  IniFile ini;
  std::string error;
  if (!ReadIniFile(image + "/machine.ini", "machine.ini", &ini, &error)) return s;
  if (IniEntries* machine = FindSection(ini.sections, "Machine", false)) {
    for (const auto& kv : *machine) {
      if (EqualNoCase(kv.first, "CodePage", 1252) && kv.second == "932") s.codePage = 932;
      if (EqualNoCase(kv.first, "WindowsDir", 1252)) s.windowsDir = kv.second;
    }
  }
  if (IniEntries* attributes = FindSection(ini.sections, "Attributes", false)) s.attributes = *attributes;
  return s;
}

// ---------------------------------------------------------------- registry

using KeyMap = std::map<std::string, std::pair<std::string, const RegKey*>>;  // upper path -> (path, key)

void CollectKeys(const RegKey& key, const std::string& path, UINT cp, KeyMap* out) {
  (*out)[UpperName(path, cp)] = {path, &key};
  for (const auto& sub : key.subkeys) CollectKeys(*sub, path + "\\" + sub->name, cp, out);
}

KeyMap AllKeys(const Registry& reg, UINT cp) {
  KeyMap keys;
  for (const auto& root : reg.roots()) CollectKeys(*root, root->name, cp, &keys);
  return keys;
}

const RegValue* FindValueIn(const RegKey& key, const std::string& name, UINT cp) {
  for (const RegValue& v : key.values)
    if (EqualNoCase(v.name, name, cp)) return &v;
  return nullptr;
}

// Removed keys first (only the top of each removed tree), then the keys of
// AFTER in order: new ones with their values, others with the values that
// changed.
std::vector<KeyChange> RegistryChanges(const Registry& before, const Registry& after, UINT cp) {
  KeyMap b = AllKeys(before, cp), a = AllKeys(after, cp);
  std::vector<KeyChange> changes;
  std::string lastRemoved;
  for (const auto& entry : b) {
    if (a.count(entry.first)) continue;
    if (!lastRemoved.empty() && entry.first.compare(0, lastRemoved.size() + 1, lastRemoved + "\\") == 0) continue;
    lastRemoved = entry.first;
    KeyChange removed;
    removed.kind = KeyChange::Kind::kRemoved;
    removed.path = entry.second.first;
    changes.push_back(removed);
  }
  for (const auto& entry : a) {
    const RegKey& key = *entry.second.second;
    auto old = b.find(entry.first);
    KeyChange change;
    change.path = entry.second.first;
    if (old == b.end()) {
      change.kind = KeyChange::Kind::kAdded;
      for (const RegValue& v : key.values) {
        ValueChange added;
        added.after = v;
        change.values.push_back(added);
      }
      changes.push_back(change);
      continue;
    }
    const RegKey& was = *old->second.second;
    for (const RegValue& v : key.values) {
      const RegValue* prev = FindValueIn(was, v.name, cp);
      ValueChange value;
      value.after = v;
      if (prev == nullptr) {
        change.values.push_back(value);
      } else if (prev->type != v.type || prev->data != v.data) {
        value.kind = ValueChange::Kind::kChanged;
        value.before = *prev;
        change.values.push_back(value);
      }
    }
    for (const RegValue& v : was.values) {
      if (FindValueIn(key, v.name, cp) != nullptr) continue;
      ValueChange removed;
      removed.kind = ValueChange::Kind::kRemoved;
      removed.before = v;
      change.values.push_back(removed);
    }
    if (!change.values.empty()) changes.push_back(change);
  }
  return changes;
}

// ---------------------------------------------------------------- key security

void TextKeySecurity(const ChangeModel& m, std::ostringstream& out) {
  const std::vector<DescriptorChange>& changes = m.keySecurity;
  if (changes.empty()) return;
  out << "\nKey security (SDDL)\n";
  for (const DescriptorChange& c : changes) {
    out << "  " << c.key << (c.newKey ? "    ; new key" : "") << "\n";
    out << "    before: " << c.before << "\n";
    out << "    after:  " << c.after << "\n";
  }
}

// ---------------------------------------------------------------- profiles

// A profile file as the profile calls read it: each section name once (its
// first section), each key once (its first entry), values trimmed with their
// quotes. Lines before the first header form the section "".
struct ProfileView {
  UINT cp = 1252;  // the code page the names are folded in
  std::vector<std::string> sections;  // as spelled, in file order
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> entries;  // upper section -> entries
  const std::vector<std::pair<std::string, std::string>>* Find(const std::string& section) const {
    auto it = entries.find(UpperName(section, cp));
    return it == entries.end() ? nullptr : &it->second;
  }
};

ProfileView ReadProfileView(const std::string& bytes, UINT codePage) {
  ProfileView view;
  std::string text;
  bool utf16 = false;
  profile::DecodeFile(bytes, &text, &utf16);
  profile::Charset cs;
  cs.dbcs = !utf16 && codePage == 932;
  view.cp = cs.dbcs ? 932 : 1252;
  // A UTF-16 file's names are shown in the image's code page, as the
  // program receives them.
  auto shown = [&](const std::string& s) { return utf16 ? Utf8ToAnsi(s, codePage) : s; };
  const profile::Document doc(text, cs);
  std::vector<std::string> names = doc.SectionNames();
  names.insert(names.begin(), "");
  for (const std::string& name : names) {
    const std::string key = UpperName(name, view.cp);
    if (view.entries.count(key)) continue;
    std::vector<std::pair<std::string, std::string>> list;
    // The keys listed so far by their folded form (names that compare equal
    // fold alike), so that a long section is not compared key by key.
    std::unordered_map<std::string, std::vector<size_t>> listed;
    for (const std::string& k : doc.KeyNames(name)) {
      std::vector<size_t>& alike = listed[UpperName(k, cs.CodePage())];
      bool seen = false;
      for (size_t i : alike) seen = seen || profile::NamesEqual(list[i].first, k, cs);
      std::string value;
      if (!seen && doc.Lookup(name, k, &value)) {
        alike.push_back(list.size());
        list.push_back({k, value});
      }
    }
    if (name.empty() && list.empty()) continue;
    for (auto& kv : list) kv = {shown(kv.first), shown(kv.second)};
    view.sections.push_back(shown(name));
    view.entries[key] = list;
  }
  return view;
}

// ---------------------------------------------------------------- files

struct FileInfo {
  std::string host;
  bool dir = false;
};

using FileMap = std::map<std::string, std::pair<std::string, FileInfo>>;  // upper path -> (path, info)

FileMap AllFiles(const std::string& image, UINT cp) {
  FileMap files;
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
      files[UpperName(win, cp)] = {win, FileInfo{it->path().string(), it->is_directory()}};
    }
  }
  return files;
}

bool IsProfileName(const std::string& path) {
  return path.size() > 4 && EqualNoCase(path.substr(path.size() - 4), ".ini", 1252);
}

// A shell link: ".lnk", and ".lnk2", the name under which a desktop
// shortcut with a file class of its own stays a link.
bool IsLinkName(const std::string& path) {
  return (path.size() > 4 && EqualNoCase(path.substr(path.size() - 4), ".lnk", 1252)) ||
         (path.size() > 5 && EqualNoCase(path.substr(path.size() - 5), ".lnk2", 1252));
}

bool Ignored(const ReportOptions& options, const std::string& upperPath, UINT cp) {
  for (const std::string& p : options.ignored)
    if (upperPath == UpperName(p, cp)) return true;
  return false;
}

std::string HostFileText(const std::string& host) {
  std::string bytes;
  ReadHostFile(host, &bytes);
  return bytes;
}

// Files of AFTER added or changed, in order, then the files of BEFORE
// removed.
std::vector<FileChange> FileChanges(const std::string& beforeDir, const std::string& afterDir,
                                    const ReportOptions& options, UINT cp) {
  FileMap b = AllFiles(beforeDir, cp), a = AllFiles(afterDir, cp);
  std::vector<FileChange> changes;
  for (const auto& entry : a) {
    if (Ignored(options, entry.first, cp)) continue;
    const FileInfo& now = entry.second.second;
    auto old = b.find(entry.first);
    FileChange change;
    change.path = entry.second.first;
    if (old == b.end()) {
      change.directory = now.dir;
      if (!now.dir && IsProfileName(entry.first)) {
        change.profile = true;
        change.entries = ProfileEntryChanges("", HostFileText(now.host), cp);
      }
      if (!now.dir && IsLinkName(entry.first)) {
        change.link = true;
        change.linkChange = ReadLinkChange("", HostFileText(now.host), cp);
      }
      changes.push_back(change);
      continue;
    }
    if (now.dir || old->second.second.dir) continue;
    const std::string x = HostFileText(old->second.second.host), y = HostFileText(now.host);
    if (x == y) continue;
    change.kind = FileChange::Kind::kChanged;
    if (IsProfileName(entry.first)) {
      change.profile = true;
      change.entries = ProfileEntryChanges(x, y, cp);
    }
    if (IsLinkName(entry.first)) {
      change.link = true;
      change.linkChange = ReadLinkChange(x, y, cp);
    }
    changes.push_back(change);
  }
  for (const auto& entry : b) {
    if (a.count(entry.first) || Ignored(options, entry.first, cp)) continue;
    const FileInfo& was = entry.second.second;
    FileChange change;
    change.kind = FileChange::Kind::kRemoved;
    change.path = entry.second.first;
    change.directory = was.dir;
    if (!was.dir && IsLinkName(entry.first)) {
      change.link = true;
      change.linkChange = ReadLinkChange(HostFileText(was.host), "", cp);
    }
    changes.push_back(change);
  }
  return changes;
}

std::vector<AttributeChange> AttributeChanges(const ImageSettings& before, const ImageSettings& after, UINT cp) {
  auto byPath = [cp](const IniEntries& entries) {
    std::map<std::string, std::pair<std::string, std::string>> m;
    for (const auto& kv : entries) m[UpperName(kv.first, cp)] = kv;
    return m;
  };
  auto b = byPath(before.attributes), a = byPath(after.attributes);
  std::vector<AttributeChange> changes;
  for (const auto& e : a) {
    auto old = b.find(e.first);
    std::string was = old == b.end() ? "A" : old->second.second;
    if (was != e.second.second) changes.push_back(AttributeChange{e.second.first, was, e.second.second, false});
  }
  for (const auto& e : b)
    if (!a.count(e.first) && e.second.second != "A") {
      // Gone from the list: the file now has the default, or is gone.
      changes.push_back(AttributeChange{e.second.first, e.second.second, "A", true});
    }
  return changes;
}

// ---------------------------------------------------------------- events

// The events this run recorded: what AFTER's events.log holds beyond
// BEFORE's (all of it when BEFORE's is no start of it).
std::vector<Event> NewEvents(const std::string& before, const std::string& after) {
  std::string x, y;
  ReadHostFile(before + "/events.log", &x);
  ReadHostFile(after + "/events.log", &y);
  if (y.size() < x.size() || y.compare(0, x.size(), x) != 0) x.clear();
  std::istringstream in(y.substr(x.size()));
  std::vector<Event> events;
  std::string line;
  while (std::getline(in, line)) {
    Event e;
    if (ParseEventLine(line, &e)) events.push_back(e);
  }
  return events;
}

// ---------------------------------------------------------------- pending

std::string HostPathIn(const std::string& image, const std::string& win, UINT cp) {
  // Case-insensitive walk of the image for a Windows path.
  if (win.size() < 3 || win[1] != ':') return "";
  std::string host = image + "/drive_" + std::string(1, static_cast<char>(AsciiLower(win[0])));
  std::istringstream parts(win.substr(3));
  std::string part;
  while (std::getline(parts, part, '\\')) {
    if (part.empty()) continue;
    std::error_code ec;
    bool found = false;
    for (const auto& e : fs::directory_iterator(host, ec)) {
      if (EqualNoCase(e.path().filename().string(), part, cp)) {
        host = e.path().string();
        found = true;
        break;
      }
    }
    if (!found) return "";
  }
  return host;
}

bool SamePending(const std::vector<PendingRename>& a, const std::vector<PendingRename>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].source != b[i].source || a[i].target != b[i].target || a[i].replace != b[i].replace) return false;
  return true;
}

// The operations pending after the run, when the run changed them: the whole
// PendingFileRenameOperations list, then the whole [Rename] list of
// wininit.ini.
std::vector<PendingOperation> PendingChanges(const std::string& before, const std::string& after, const Registry& rb,
                                             const Registry& ra, const ImageSettings& sb, const ImageSettings& sa) {
  std::vector<PendingOperation> ops;
  const std::vector<PendingRename> pb = ReadPendingRenames(rb), pa = ReadPendingRenames(ra);
  if (!pa.empty() && !SamePending(pb, pa))
    for (const PendingRename& op : pa) ops.push_back(PendingOperation{op.source, op.target, op.replace, false, ""});
  std::string x, y;
  const std::string hostB = HostPathIn(before, sb.windowsDir + "\\wininit.ini", sb.codePage);
  const std::string hostA = HostPathIn(after, sa.windowsDir + "\\wininit.ini", sa.codePage);
  if (!hostB.empty()) ReadHostFile(hostB, &x);
  if (!hostA.empty()) ReadHostFile(hostA, &y);
  if (!y.empty() && x != y) {
    for (const WininitLine& line : ParseWininitRenames(y, sa.codePage))
      ops.push_back(PendingOperation{line.source, line.Deletes() ? "" : line.target, false, true, line.target});
  }
  return ops;
}

// ---------------------------------------------------------------- text

void TextRegistry(const ChangeModel& m, std::ostringstream& out) {
  if (!m.registryCompared) {
    out << "\nRegistry\n  (cannot be compared: " << m.registryError << ")\n";
    return;
  }
  if (m.registry.empty()) return;
  out << "\nRegistry\n";
  for (const KeyChange& key : m.registry) {
    if (key.kind == KeyChange::Kind::kRemoved) {
      out << "[-" << key.path << "]\n";
      continue;
    }
    out << "[" << key.path << "]" << (key.kind == KeyChange::Kind::kAdded ? "    ; new key" : "") << "\n";
    for (const ValueChange& v : key.values) {
      if (key.kind == KeyChange::Kind::kAdded) {
        out << Registry::FormatValue(v.after) << "\n";
      } else if (v.kind == ValueChange::Kind::kAdded) {
        out << Registry::FormatValue(v.after) << "    ; new\n";
      } else if (v.kind == ValueChange::Kind::kChanged) {
        const std::string wasLine = Registry::FormatValue(v.before);
        out << Registry::FormatValue(v.after) << "    ; was " << wasLine.substr(wasLine.find('=') + 1) << "\n";
      } else {
        out << (v.before.name.empty() ? std::string("@") : "\"" + v.before.name + "\"") << "=-\n";
      }
    }
  }
}

void TextProfileEntries(const std::vector<ProfileEntryChange>& entries, std::ostringstream& out) {
  for (const ProfileEntryChange& e : entries) {
    switch (e.kind) {
      case ProfileEntryChange::Kind::kSectionRemoved: out << "      - [" << e.section << "] (section removed)\n"; break;
      case ProfileEntryChange::Kind::kSectionAdded: out << "      + [" << e.section << "] (section added)\n"; break;
      case ProfileEntryChange::Kind::kAdded:
        out << "      + [" << e.section << "] " << e.key << "=" << e.after << "\n";
        break;
      case ProfileEntryChange::Kind::kChanged:
        out << "      ~ [" << e.section << "] " << e.key << "=" << e.after << "    (was " << e.before << ")\n";
        break;
      case ProfileEntryChange::Kind::kRemoved:
        out << "      - [" << e.section << "] " << e.key << "=" << e.before << "\n";
        break;
    }
  }
}

void TextLink(const LinkChange& link, std::ostringstream& out) {
  const LinkSide* sides[] = {&link.before, &link.after};
  for (const LinkSide* side : sides)
    if (side->present && !side->isLink) out << "      (not a shell link)\n";
  const std::vector<LinkFieldChange> changes = LinkFieldChanges(link);
  for (const LinkFieldChange& c : changes) {
    if (c.before.empty()) out << "      + " << c.field << "=" << c.after << "\n";
    else if (c.after.empty()) out << "      - " << c.field << "=" << c.before << "\n";
    else out << "      ~ " << c.field << "=" << c.after << "    (was " << c.before << ")\n";
  }
  if (changes.empty() && !link.after.fields.empty() && !link.before.fields.empty())
    out << "      (same fields; other data changed)\n";
}

void TextFiles(const ChangeModel& m, std::ostringstream& out) {
  if (m.files.empty()) return;
  out << "\nFiles\n";
  for (const FileChange& f : m.files) {
    const char* kind = f.kind == FileChange::Kind::kAdded     ? "added  "
                       : f.kind == FileChange::Kind::kChanged ? "changed"
                                                              : "removed";
    out << "  " << kind << "  " << f.path << (f.directory ? "\\" : "") << "\n";
    if (f.profile) {
      if (f.kind == FileChange::Kind::kChanged && f.entries.empty()) out << "      (same entries; layout changed)\n";
      TextProfileEntries(f.entries, out);
    }
    if (f.link) TextLink(f.linkChange, out);
  }
}

void TextAttributes(const ChangeModel& m, std::ostringstream& out) {
  if (m.attributes.empty()) return;
  out << "\nAttributes\n";
  auto show = [](const std::string& v) { return v.empty() ? std::string("(none)") : v; };
  for (const AttributeChange& a : m.attributes) {
    out << "  " << a.path << ": " << show(a.before) << " -> " << (a.unlisted ? "A (or removed)" : show(a.after))
        << "\n";
  }
}

void TextEvent(const Event& e, std::ostringstream& g) {
  if (e.kind == "MessageBox" && e.fields.size() >= 3) {
    g << "  [" << e.fields[1] << "] (style " << e.fields[0] << ")\n";
    std::istringstream text(e.fields[2]);
    std::string l;
    while (std::getline(text, l)) g << "    " << l << "\n";
  } else if (e.kind == "Debug" && !e.fields.empty()) {
    // One string: the line feed that ends a trace line ends it here too;
    // the lines of a string that holds more are indented below its first.
    std::string text = e.fields[0];
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::istringstream lines(text);
    std::string l;
    bool first = true;
    while (std::getline(lines, l)) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      g << (first ? "  " : "    ") << l << "\n";
      first = false;
    }
    if (first) g << "  (an empty string)\n";
  } else if (e.kind == "Fault" && e.fields.size() >= 3) {
    g << "  " << e.fields[0] << ", call " << e.fields[1] << ": failed with error " << e.fields[2] << "\n";
  } else if (e.kind == "DDE" && e.fields.size() >= 4) {
    // A transaction with Program Manager: what was asked, the client's
    // time-out, and how Program Manager took it.
    g << "  " << e.fields[0] << " " << e.fields[1] << " (" << e.fields[2] << " ms): " << e.fields[3] << "\n";
  } else if (e.kind == "Process" && e.fields.size() >= 2) {
    g << "  " << e.fields[0] << "  (" << (e.fields[1] == "0" ? "hidden" : "show state " + e.fields[1]) << ")\n";
  } else if (e.kind == "Cut" && e.fields.size() >= 3) {
    g << "  after call " << e.fields[0] << " of those that changed the machine: " << e.fields[1] << " ("
      << e.fields[2] << "); nothing ran after it\n";
  } else {
    g << " ";
    for (const std::string& f : e.fields) g << " " << f;
    g << "\n";
  }
}

void TextEvents(const ChangeModel& m, std::ostringstream& out) {
  for (const EventSection& section : kEventSections) {
    std::ostringstream group;
    for (const Event& e : m.events)
      if (e.kind == section.kind) TextEvent(e, group);
    if (!group.str().empty()) out << "\n" << section.heading << "\n" << group.str();
  }
  // Kinds of no section of their own, by name.
  std::map<std::string, std::ostringstream> others;
  for (const Event& e : m.events)
    if (FindEventSection(e.kind) == nullptr) TextEvent(e, others[e.kind]);
  for (const auto& g : others) out << "\n" << g.first << "\n" << g.second.str();
}

void TextPending(const ChangeModel& m, std::ostringstream& out) {
  if (m.pending.empty()) return;
  out << "\nPending for the next restart\n";
  for (const PendingOperation& op : m.pending) {
    if (op.wininit && op.target.empty())
      out << "  delete   " << op.source << "    (wininit.ini " << op.wininitKey << ")\n";
    else if (op.wininit) out << "  move     " << op.source << " -> " << op.target << "    (wininit.ini)\n";
    else if (op.target.empty()) out << "  delete   " << op.source << "\n";
    else out << "  move     " << op.source << " -> " << op.target << (op.replace ? "    (replacing it)" : "") << "\n";
  }
}

}  // namespace

const EventSection* FindEventSection(const std::string& kind) {
  for (const EventSection& s : kEventSections)
    if (kind == s.kind) return &s;
  return nullptr;
}

std::vector<LinkFieldChange> LinkFieldChanges(const LinkChange& link) {
  const LinkFields &b = link.before.fields, &a = link.after.fields;
  std::vector<LinkFieldChange> changes;
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::string& name = i < a.size() ? a[i].first : b[i].first;
    const std::string was = i < b.size() ? b[i].second : "", now = i < a.size() ? a[i].second : "";
    if (was != now) changes.push_back(LinkFieldChange{name, was, now});
  }
  return changes;
}

std::vector<ProfileEntryChange> ProfileEntryChanges(const std::string& before, const std::string& after,
                                                    unsigned codePage) {
  using Kind = ProfileEntryChange::Kind;
  std::vector<ProfileEntryChange> changes;
  const ProfileView b = ReadProfileView(before, codePage), a = ReadProfileView(after, codePage);
  for (const std::string& s : b.sections)
    if (a.Find(s) == nullptr) changes.push_back(ProfileEntryChange{Kind::kSectionRemoved, s, "", "", ""});
  using Entries = std::vector<std::pair<std::string, std::string>>;
  // The first entry of each folded key (keys that compare equal fold alike).
  auto byKey = [&](const Entries* list) {
    std::unordered_map<std::string, const std::pair<std::string, std::string>*> first;
    if (list)
      for (const auto& kv : *list) first.emplace(UpperName(kv.first, a.cp), &kv);
    return first;
  };
  for (const std::string& s : a.sections) {
    const auto& now = *a.Find(s);
    const auto* old = b.Find(s);
    if (old == nullptr) changes.push_back(ProfileEntryChange{Kind::kSectionAdded, s, "", "", ""});
    const auto oldKeys = byKey(old), nowKeys = byKey(&now);
    auto find = [&](const std::unordered_map<std::string, const std::pair<std::string, std::string>*>& keys,
                    const std::string& key) {
      auto found = keys.find(UpperName(key, a.cp));
      return found == keys.end() ? nullptr : found->second;
    };
    for (const auto& kv : now) {
      const auto* prev = find(oldKeys, kv.first);
      if (prev == nullptr) changes.push_back(ProfileEntryChange{Kind::kAdded, s, kv.first, "", kv.second});
      else if (prev->second != kv.second)
        changes.push_back(ProfileEntryChange{Kind::kChanged, s, kv.first, prev->second, kv.second});
    }
    if (old)
      for (const auto& o : *old)
        if (find(nowKeys, o.first) == nullptr)
          changes.push_back(ProfileEntryChange{Kind::kRemoved, s, o.first, o.second, ""});
  }
  return changes;
}

std::string ProfileChanges(const std::string& before, const std::string& after, unsigned codePage) {
  std::ostringstream out;
  TextProfileEntries(ProfileEntryChanges(before, after, codePage), out);
  return out.str();
}

LinkChange ReadLinkChange(const std::string& before, const std::string& after, unsigned codePage) {
  // A side that is absent ("") has no fields; one that is no link, none
  // either.
  auto read = [&](const std::string& bytes) {
    LinkSide side;
    if (bytes.empty()) return side;
    side.present = true;
    shell_link::Link link;
    side.isLink = shell_link::Parse(bytes, codePage, &link, nullptr);
    if (side.isLink) side.fields = shell_link::ReadableFields(link);
    return side;
  };
  return LinkChange{read(before), read(after)};
}

std::string LinkChanges(const std::string& before, const std::string& after, unsigned codePage) {
  std::ostringstream out;
  TextLink(ReadLinkChange(before, after, codePage), out);
  return out.str();
}

std::vector<DescriptorChange> KeySecurityChanges(const std::string& before, const std::string& after) {
  std::string x, y;
  ReadHostFile(before + "/machine.ini", &x);
  ReadHostFile(after + "/machine.ini", &y);
  std::vector<DescriptorChange> changes = DescriptorChanges(x, y, ReadSettings(after).codePage);
  Registry rb;
  std::string error;
  if (rb.Load(before + "/registry.reg", &error))
    for (DescriptorChange& c : changes) c.newKey = rb.FindKey(c.key) == nullptr;
  return changes;
}

CallCounts CountedCalls(const Machine& machine) {
  CallCounts calls;
  for (size_t i = 0; i < static_cast<size_t>(Api::kCount); ++i) {
    const Api api = static_cast<Api>(i);
    if (ApiCanFail(api) && machine.CallCount(api) > 0) calls.emplace_back(ApiName(api), machine.CallCount(api));
  }
  return calls;
}

std::vector<StepCalls> CountedCallsByStep(const Machine& machine) {
  std::vector<Machine::StepStart> steps = machine.steps();
  steps.insert(steps.begin(), Machine::StepStart{"start", std::vector<int>(static_cast<size_t>(Api::kCount))});
  std::vector<StepCalls> result;
  for (size_t s = 0; s < steps.size(); ++s) {
    StepCalls step;
    step.step = steps[s].name;
    for (size_t i = 0; i < static_cast<size_t>(Api::kCount); ++i) {
      const Api api = static_cast<Api>(i);
      const int first = steps[s].calls[i] + 1;
      const int last = s + 1 < steps.size() ? steps[s + 1].calls[i] : machine.CallCount(api);
      if (!ApiCanFail(api) || last < first) continue;
      step.calls.push_back(StepCallRange{ApiName(api), first, last});
    }
    result.push_back(std::move(step));
  }
  return result;
}

std::string StepCallsLine(const StepCalls& step) {
  std::string line = "  " + step.step + ":";
  for (const StepCallRange& call : step.calls) {
    line += " " + call.function + "=" + std::to_string(call.first);
    if (call.last > call.first) line += "-" + std::to_string(call.last);
  }
  return line;
}

ChangeModel BuildChangeModel(const std::string& before, const std::string& after, const ReportOptions& options) {
  ChangeModel m;
  m.title = options.title;
  m.run = options.run;
  const ImageSettings sb = ReadSettings(before), sa = ReadSettings(after);
  m.codePage = sa.codePage;
  Registry rb, ra;
  m.registryCompared =
      rb.Load(before + "/registry.reg", &m.registryError) && ra.Load(after + "/registry.reg", &m.registryError);
  if (m.registryCompared) {
    m.registryError.clear();
    m.registry = RegistryChanges(rb, ra, sa.codePage);
  }
  m.keySecurity = KeySecurityChanges(before, after);
  m.files = FileChanges(before, after, options, sa.codePage);
  m.attributes = AttributeChanges(sb, sa, sa.codePage);
  m.events = NewEvents(before, after);
  if (m.registryCompared) m.pending = PendingChanges(before, after, rb, ra, sb, sa);
  m.calls = options.calls;
  m.stepCalls = options.stepCalls;
  m.defects = options.defects;
  return m;
}

bool HasChanges(const ChangeModel& m) {
  return !m.registryCompared || !m.registry.empty() || !m.keySecurity.empty() || !m.files.empty() ||
         !m.attributes.empty() || !m.events.empty() || !m.pending.empty();
}

std::string RenderText(const ChangeModel& m) {
  std::ostringstream out;
  out << m.title << "\n";
  TextRegistry(m, out);
  TextKeySecurity(m, out);
  TextFiles(m, out);
  TextAttributes(m, out);
  TextEvents(m, out);
  TextPending(m, out);
  if (!HasChanges(m) && m.defects.empty()) out << "\nNo changes.\n";
  if (!m.calls.empty()) {
    out << "\nCalls made (each call that can fail, as often as the run made it)\n";
    for (const auto& call : m.calls) out << "  " << call.first << "=" << call.second << "\n";
    if (!m.stepCalls.empty())
      out << "\nCalls made by step (the calls each step made, counted from the start of the run)\n";
    for (const StepCalls& step : m.stepCalls) out << StepCallsLine(step) << "\n";
  }
  if (!m.defects.empty()) {
    out << "\nDefects\n";
    for (const std::string& d : m.defects) out << "  " << d << "\n";
  }
  return out.str();
}

std::string ChangeReport(const std::string& before, const std::string& after, const ReportOptions& options) {
  return RenderText(BuildChangeModel(before, after, options));
}

}  // namespace winsim
