// The change report as JSON (docs/change-report-json.md): the same model as
// the text report, each text converted from the image's code page to UTF-8,
// registry data as typed values.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/codepage.h"
#include "host/json_writer.h"
#include "host/report.h"

namespace winsim {

namespace {

// Registry types by number, as the registry API names them.
const char* const kTypeNames[] = {"REG_NONE",
                                  "REG_SZ",
                                  "REG_EXPAND_SZ",
                                  "REG_BINARY",
                                  "REG_DWORD",
                                  "REG_DWORD_BIG_ENDIAN",
                                  "REG_LINK",
                                  "REG_MULTI_SZ",
                                  "REG_RESOURCE_LIST",
                                  "REG_FULL_RESOURCE_DESCRIPTOR",
                                  "REG_RESOURCE_REQUIREMENTS_LIST",
                                  "REG_QWORD"};

// The types the tool never uses, which winsim's declarations leave out.
const DWORD kRegDwordBigEndian = 5, kRegQword = 11;

// The table is indexed by the type number, so its order must stay that of the numbers. Type 11 is
// the last entry, REG_QWORD; type 12 has none and comes out as "0xc". The longest such text, "0x"
// and eight digits, fits the buffer.
std::string TypeName(DWORD type) {
  if (type < sizeof kTypeNames / sizeof kTypeNames[0]) return kTypeNames[type];
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(type));
  return buf;
}

// Two lowercase digits a byte, high half first, with no separator: the bytes 01 AB give "01ab".
// Empty data gives "".
std::string Hex(const std::vector<BYTE>& data) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (BYTE b : data) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

// Goes from the last byte to the first, so the first ends up lowest: 10 02 00 00 gives 0x210,
// which is 528. The result holds eight bytes; the callers check for a size of 4 or 8 first.
uint64_t LittleEndian(const std::vector<BYTE>& d) {
  uint64_t n = 0;
  for (size_t i = d.size(); i-- > 0;) n = (n << 8) | d[i];
  return n;
}

// A decimal number of a field ("32"), or a hexadecimal one with its 0x
// ("0x00000030"); false for anything else.
bool ParseNumber(const std::string& text, int64_t* n) {
  // A bare "0x" is too short to count as hexadecimal; it is then tried as decimal and refused for
  // its x.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  // Sixteen digits are the most that 64 bits hold in hexadecimal, and any sixteen decimal digits
  // fit too, so strtoull cannot overflow. Signs and spaces are refused as well, and N is left
  // untouched on failure.
  if (digits.empty() || digits.size() > 16 ||
      digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
    return false;
  *n = static_cast<int64_t>(std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10));
  return true;
}

// Field names of the JSON form from the readable ones: "working directory"
// becomes "workingDirectory".
std::string MemberName(const std::string& readable) {
  // A space is dropped and only marks the next letter for upper case. Leading spaces mark nothing,
  // so the name still starts as the readable one does, and a run of spaces counts as one.
  std::string out;
  bool upper = false;
  for (char c : readable) {
    if (c == ' ') {
      upper = !out.empty();
      continue;
    }
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

// All methods write through the one writer w_, each adding its members to the object or array its
// caller has open, so every Begin needs its End on each path. A Report renders once: a second
// Render would go on writing to the same w_.
class Report {
 public:
  explicit Report(const ChangeModel& m) : m_(m) {}
  std::string Render();

 private:
  // A text of the image, in UTF-8.
  std::string Text(const std::string& ansi) const { return AnsiToUtf8Marking(ansi, m_.codePage, kByteMark); }
  void TextMember(const std::string& key, const std::string& ansi) { w_.Member(key, Text(ansi)); }
  // A text member, or null when NONE says it has no value.
  void TextOrNull(const std::string& key, const std::string& ansi, bool none) {
    // NONE decides, not the text: an empty text with NONE false is written as "", which readers
    // can tell from null.
    if (none) w_.MemberNull(key);
    else TextMember(key, ansi);
  }

  void RunFactsMembers();
  void Data(const RegValue& v);
  void RegistryEntry(const std::string& key, const char* change, const ValueChange* value);
  void Registry();
  void Files();
  void LinkSideValue(const LinkSide& side);
  void ShellLinks();
  bool EventValue(const Event& e);
  void Events();
  void Pending();

  // Held by reference, so the model must outlive the Report.
  const ChangeModel& m_;
  JsonWriter w_;
};

void Report::RunFactsMembers() {
  const RunFacts& r = m_.run;
  if (r.known) w_.Member("image", r.image);  // a host path, already UTF-8
  else w_.MemberNull("image");
  TextOrNull("commandLine", r.commandLine, !r.known);
  w_.MemberBool("dryRun", r.dryRun);
  w_.MemberBool("restart", r.restart);
  w_.MemberBool("restartOnly", r.restartOnly);
  w_.MemberBool("check", r.check);
  // Null unless the program ran to its end, so that an exitCode of 0 always means the program gave
  // 0.
  if (r.known && r.exited) w_.Member("exitCode", static_cast<int64_t>(r.exitCode));
  else w_.MemberNull("exitCode");
  if (r.known) w_.Member("changesMade", static_cast<int64_t>(r.changes));
  else w_.MemberNull("changesMade");
  w_.Member("codePage", static_cast<int64_t>(m_.codePage));
}

// {"type": ..., "data": ...} with the data in the form of its type, or
// {"type": ..., "hex": ...} when the bytes are not in that form.
void Report::Data(const RegValue& v) {
  const std::vector<BYTE>& d = v.data;
  w_.BeginObject();
  w_.Member("type", TypeName(v.type));
  bool done = true;
  // The text form is used only when the single NUL is the last byte, so no data is lost in it. 61
  // 62 00 gives "ab"; 61 00 62 00, data without a final NUL and empty data go out as hex. The test
  // for empty data must come before back().
  if ((v.type == REG_SZ || v.type == REG_EXPAND_SZ) && !d.empty() && d.back() == 0 &&
      std::find(d.begin(), d.end() - 1, 0) == d.end() - 1) {
    TextMember("data", std::string(d.begin(), d.end() - 1));
  } else if (v.type == REG_DWORD && d.size() == 4) {
    w_.Key("data");
    w_.Unsigned(LittleEndian(d));
  } else if (v.type == kRegDwordBigEndian && d.size() == 4) {
    w_.Key("data");
    // The first byte is highest: 00 00 01 02 gives 258. It is widened before the shift because a
    // byte of 80 or more moved up by 24 would not fit an int; the other shifts fit.
    w_.Unsigned(static_cast<uint64_t>(d[0]) << 24 | d[1] << 16 | d[2] << 8 | d[3]);
  } else if (v.type == kRegQword && d.size() == 8) {
    w_.Key("data");
    w_.Unsigned(LittleEndian(d));
  } else if (v.type == REG_MULTI_SZ) {
    // Strings, each ended by a NUL, up to the empty one that ends the list,
    // and nothing after it.
    std::vector<std::string> strings;
    // With 61 00 62 00 00 the loop takes "a" and "b", then meets the empty string at offset 4 and
    // stops with pos at 5, the size. A lone 00 is an empty list.
    size_t pos = 0;
    bool ended = false;
    while (pos < d.size()) {
      const auto nul = std::find(d.begin() + pos, d.end(), 0);
      // A last string without its NUL leaves ENDED false, which sends the whole value to the hex
      // form.
      if (nul == d.end()) break;
      const size_t end = static_cast<size_t>(nul - d.begin());
      const std::string s(d.begin() + pos, nul);
      pos = end + 1;
      if (s.empty()) {
        ended = true;
        break;
      }
      strings.push_back(s);
    }
    // Bytes left after the ending empty string make this false. Nothing but the type has been
    // written so far, so the hex form can still take over without leaving half an array behind.
    done = ended && pos == d.size();
    if (done) {
      w_.Key("data");
      w_.BeginArray();
      for (const std::string& s : strings) w_.String(Text(s));
      w_.EndArray();
    }
  } else if (v.type == REG_BINARY || (v.type != REG_SZ && v.type != REG_EXPAND_SZ && v.type != REG_DWORD &&
                                      v.type != kRegDwordBigEndian && v.type != kRegQword)) {
    // Types with no form of their own, such as REG_NONE or a number outside the table, are shown
    // like REG_BINARY, as hex digits under "data". The types excluded here get to the last branch
    // only when their bytes did not fit their form.
    w_.Member("data", Hex(d));
  } else {
    done = false;
  }
  // A REG_DWORD of two bytes 01 00, for instance, gives type "REG_DWORD" and hex "0100".
  if (!done) w_.Member("hex", Hex(d));
  w_.EndObject();
}

// A null VALUE makes the entry one about the key itself, with "value", "old" and "new" all null. A
// value with an empty name has "" there instead, which keeps the two apart.
void Report::RegistryEntry(const std::string& key, const char* change, const ValueChange* value) {
  w_.BeginObject();
  TextMember("key", key);
  w_.Member("change", change);
  TextOrNull("value", value ? value->value().name : "", value == nullptr);
  w_.Key("old");
  if (value && value->kind != ValueChange::Kind::kAdded) Data(value->before);
  else w_.Null();
  w_.Key("new");
  if (value && value->kind != ValueChange::Kind::kRemoved) Data(value->after);
  else w_.Null();
  w_.EndObject();
}

void Report::Registry() {
  w_.MemberBool("registryCompared", m_.registryCompared);
  TextOrNull("registryError", m_.registryError, m_.registryCompared);
  w_.Key("registry");
  w_.BeginArray();
  for (const KeyChange& key : m_.registry) {
    if (key.kind == KeyChange::Kind::kRemoved) {
      // One entry stands for the whole removed tree; values are not listed for it.
      RegistryEntry(key.path, "keyRemoved", nullptr);
      continue;
    }
    // The key's own entry comes before those of its values: an added key with two values gives
    // three entries. A key whose values alone changed gets no entry of its own.
    if (key.kind == KeyChange::Kind::kAdded) RegistryEntry(key.path, "keyAdded", nullptr);
    for (const ValueChange& v : key.values) {
      const char* change = v.kind == ValueChange::Kind::kAdded     ? "added"
                           : v.kind == ValueChange::Kind::kChanged ? "changed"
                                                                   : "removed";
      RegistryEntry(key.path, change, &v);
    }
  }
  w_.EndArray();
  w_.Key("keySecurity");
  w_.BeginArray();
  for (const KeySecurityChange& k : m_.keySecurity) {
    w_.BeginObject();
    TextMember("key", k.key);
    TextOrNull("before", k.before, k.before.empty());
    TextOrNull("after", k.after, k.after.empty());
    w_.MemberBool("newKey", k.newKey);
    w_.EndObject();
  }
  w_.EndArray();
}

const char* FileKind(FileChange::Kind kind) {
  return kind == FileChange::Kind::kAdded ? "added" : kind == FileChange::Kind::kChanged ? "changed" : "removed";
}

// The array holds two sorts of entry with the same members: file changes, with "attributes" null,
// and after them attribute changes, with "profileEntries" null.
void Report::Files() {
  using Kind = ProfileEntryChange::Kind;
  w_.Key("files");
  w_.BeginArray();
  for (const FileChange& f : m_.files) {
    w_.BeginObject();
    TextMember("path", f.path);
    w_.Member("kind", FileKind(f.kind));
    w_.MemberBool("directory", f.directory);
    w_.MemberNull("attributes");
    w_.Key("profileEntries");
    // Null says the file is not treated as a profile; a profile without entry changes gives an
    // empty array.
    if (!f.profile) {
      w_.Null();
    } else {
      w_.BeginArray();
      for (const ProfileEntryChange& e : f.entries) {
        // Indexed by the enum's value, so the names must keep the order of
        // ProfileEntryChange::Kind: kChanged is 3 and gives "changed". A kind added there needs
        // its name here.
        static const char* const kChanges[] = {"sectionRemoved", "sectionAdded", "added", "changed", "removed"};
        const bool section = e.kind == Kind::kSectionAdded || e.kind == Kind::kSectionRemoved;
        w_.BeginObject();
        w_.Member("change", kChanges[static_cast<int>(e.kind)]);
        TextMember("section", e.section);
        TextOrNull("key", e.key, section);
        TextOrNull("old", e.before, section || e.kind == Kind::kAdded);
        TextOrNull("new", e.after, section || e.kind == Kind::kRemoved);
        w_.EndObject();
      }
      w_.EndArray();
    }
    w_.EndObject();
  }
  for (const AttributeChange& a : m_.attributes) {
    w_.BeginObject();
    TextMember("path", a.path);
    w_.Member("kind", "attributes");
    w_.MemberBool("directory", false);
    w_.Key("attributes");
    w_.BeginObject();
    TextMember("before", a.before);
    // Null means the path is gone from the list, while "" means it is listed with no attributes.
    TextOrNull("after", a.after, a.unlisted);
    w_.EndObject();
    w_.MemberNull("profileEntries");
    w_.EndObject();
  }
  w_.EndArray();
}

// Three outcomes: null for an absent side, "fields" null for a file that is no link, and an object
// of fields for a link.
void Report::LinkSideValue(const LinkSide& side) {
  if (!side.present) {
    w_.Null();
    return;
  }
  w_.BeginObject();
  w_.MemberBool("isShellLink", side.isLink);
  w_.Key("fields");
  if (!side.isLink) {
    w_.Null();
  } else {
    w_.BeginObject();
    for (const auto& field : side.fields) TextMember(MemberName(field.first), field.second);
    w_.EndObject();
  }
  w_.EndObject();
}

void Report::ShellLinks() {
  w_.Key("shellLinks");
  w_.BeginArray();
  // A second pass over the files that Files() has already listed; the link details appear only
  // here, matched by path.
  for (const FileChange& f : m_.files) {
    if (!f.link) continue;
    w_.BeginObject();
    TextMember("path", f.path);
    w_.Member("kind", FileKind(f.kind));
    w_.Key("before");
    LinkSideValue(f.linkChange.before);
    w_.Key("after");
    LinkSideValue(f.linkChange.after);
    w_.Key("changes");
    w_.BeginArray();
    for (const LinkFieldChange& c : LinkFieldChanges(f.linkChange)) {
      w_.BeginObject();
      w_.Member("field", MemberName(c.field));
      TextOrNull("old", c.before, c.before.empty());
      TextOrNull("new", c.after, c.after.empty());
      w_.EndObject();
    }
    w_.EndArray();
    w_.EndObject();
  }
  w_.EndArray();
}

// The event as a value of its section's array; false (nothing written) when
// its fields are not those of its kind.
bool Report::EventValue(const Event& e) {
  // In each branch the field count and numbers are checked before the first write, since Events()
  // puts a refused event under "otherEvents" and a half-written object would spoil the array. The
  // count must be checked first, as it guards the indexing.
  const std::vector<std::string>& f = e.fields;
  int64_t a = 0, b = 0;
  if (e.kind == "Cut") {
    if (f.size() != 3 || !ParseNumber(f[0], &a)) return false;
    w_.BeginObject();
    w_.Member("change", a);
    TextMember("function", f[1]);
    TextMember("what", f[2]);
  } else if (e.kind == "Fault") {
    if (f.size() != 3 || !ParseNumber(f[1], &a) || !ParseNumber(f[2], &b)) return false;
    w_.BeginObject();
    TextMember("function", f[0]);
    w_.Member("call", a);
    w_.Member("error", b);
  } else if (e.kind == "MessageBox") {
    if (f.size() != 3 || !ParseNumber(f[0], &a)) return false;
    w_.BeginObject();
    TextMember("caption", f[1]);
    w_.Member("style", a);
    TextMember("text", f[2]);
  } else if (e.kind == "Debug") {
    // The value is a bare string, so this branch returns before the EndObject the others share.
    if (f.size() != 1) return false;
    w_.String(Text(f[0]));
    return true;
  } else if (e.kind == "Process") {
    if (f.size() != 2 || !ParseNumber(f[1], &a)) return false;
    w_.BeginObject();
    TextMember("commandLine", f[0]);
    w_.Member("showState", a);
  } else if (e.kind == "DDE") {
    if (f.size() != 4 || !ParseNumber(f[2], &a)) return false;
    w_.BeginObject();
    TextMember("transaction", f[0]);
    TextMember("text", f[1]);
    w_.Member("timeoutMs", a);
    TextMember("outcome", f[3]);
  } else if (e.kind == "Call") {
    if (f.size() != 2 && f.size() != 3) return false;
    w_.BeginObject();
    TextMember("library", f[0]);
    TextMember("function", f[1]);
    // Decided by the number of fields alone: two mean loaded, three mean not. The third field's
    // text is not written.
    w_.MemberBool("loaded", f.size() == 2);
  } else {
    return false;
  }
  w_.EndObject();
  return true;
}

void Report::Events() {
  // Events whose fields no section's form takes, of any kind.
  std::vector<const Event*> others;
  // The events are scanned once for each section, so within a section they keep the order of the
  // run.
  for (const EventSection& section : kEventSections) {
    const bool single = std::string(section.kind) == "Cut";  // a run is cut once at most
    w_.Key(section.member);
    if (!single) w_.BeginArray();
    bool written = false;
    for (const Event& e : m_.events) {
      if (e.kind != section.kind) continue;
      // Once a cut is written, the test stops before EventValue, so a further Cut event goes to
      // OTHERS and the member keeps a single value.
      if ((single && written) || !EventValue(e)) others.push_back(&e);
      else written = true;
    }
    // The key is already out and needs a value even when no Cut event could be written.
    if (single && !written) w_.Null();
    if (!single) w_.EndArray();
  }
  // Events of known kinds that were refused are in OTHERS already; taking only kinds without a
  // section here keeps them from being listed twice.
  for (const Event& e : m_.events)
    if (FindEventSection(e.kind) == nullptr) others.push_back(&e);
  w_.Key("otherEvents");
  w_.BeginArray();
  for (const Event* e : others) {
    w_.BeginObject();
    TextMember("kind", e->kind);
    w_.Key("fields");
    w_.BeginArray();
    for (const std::string& f : e->fields) w_.String(Text(f));
    w_.EndArray();
    w_.EndObject();
  }
  w_.EndArray();
}

void Report::Pending() {
  w_.Key("pending");
  w_.BeginArray();
  for (const PendingOperation& op : m_.pending) {
    w_.BeginObject();
    // An empty target is what marks a deletion, so "operation" and the null "target" below always
    // agree.
    w_.Member("operation", op.target.empty() ? "delete" : "move");
    TextMember("source", op.source);
    TextOrNull("target", op.target, op.target.empty());
    w_.MemberBool("replace", op.replace);
    w_.Member("list", op.wininit ? "wininit.ini" : "PendingFileRenameOperations");
    TextOrNull("wininitKey", op.wininitKey, !op.wininit);
    w_.EndObject();
  }
  w_.EndArray();
}

std::string Report::Render() {
  w_.BeginObject();
  w_.Member("report", "change report");
  w_.Member("formatVersion", static_cast<int64_t>(1));
  RunFactsMembers();
  Registry();
  Files();
  ShellLinks();
  Events();
  Pending();
  w_.MemberBool("changed", HasChanges(m_));
  w_.Key("calls");
  w_.BeginArray();
  for (const auto& call : m_.calls) {
    w_.BeginObject();
    // Function names go out as they stand, whereas the step names below come from the program and
    // are converted from the image's code page.
    w_.Member("function", call.first);
    w_.Member("calls", static_cast<int64_t>(call.second));
    w_.EndObject();
  }
  w_.EndArray();
  // Each step's calls: {"step", "calls": [{"function", "first", "last"}]},
  // the occurrences counted from the start of the run as a fault counts them.
  w_.Key("callsByStep");
  w_.BeginArray();
  for (const StepCalls& step : m_.stepCalls) {
    w_.BeginObject();
    w_.Member("step", Text(step.step));
    w_.Key("calls");
    w_.BeginArray();
    for (const StepCallRange& call : step.calls) {
      w_.BeginObject();
      w_.Member("function", call.function);
      w_.Member("first", static_cast<int64_t>(call.first));
      w_.Member("last", static_cast<int64_t>(call.last));
      w_.EndObject();
    }
    w_.EndArray();
    w_.EndObject();
  }
  w_.EndArray();
  w_.Key("defects");
  w_.BeginArray();
  for (const std::string& d : m_.defects) w_.String(Text(d));
  w_.EndArray();
  w_.EndObject();
  return w_.text();
}

}  // namespace

// The temporary Report lasts until the end of the statement, and the text is returned by value, so
// nothing refers to the model afterwards.
std::string RenderJson(const ChangeModel& model) { return Report(model).Render(); }

}  // namespace winsim
