#include "profile/profile_text.h"

#include <cstring>

namespace winsim {
namespace profile {

namespace {

const char kUtf8Bom[] = "\xEF\xBB\xBF";

void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (cp >> 18));
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at s[*i] (lone surrogates, as written for
// unpaired UTF-16 units, are accepted). False on a malformed sequence.
bool NextUtf8(const std::string& s, size_t* i, uint32_t* cp) {
  unsigned char c = static_cast<unsigned char>(s[*i]);
  int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0 || *i + extra >= s.size()) return false;
  uint32_t v = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k <= extra; ++k) {
    unsigned char t = static_cast<unsigned char>(s[*i + k]);
    if ((t & 0xC0) != 0x80) return false;
    v = (v << 6) | (t & 0x3F);
  }
  *i += 1 + extra;
  *cp = v;
  return true;
}

// UTF-16LE bytes (after the byte order mark) to UTF-8. A NUL unit stays a
// NUL byte (it cuts its line as in an ANSI file); a last byte without its
// pair is a character that is none, U+FFFD (Wine reads it with a byte from
// past the end of the file, whatever that is: its reads show "?").
void Utf16ToUtf8(const std::string& bytes, size_t from, std::string* out) {
  out->clear();
  size_t i = from;
  for (; i + 1 < bytes.size(); i += 2) {
    uint32_t u = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
      uint32_t lo = static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
      if (lo >= 0xDC00 && lo < 0xE000) {
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
    }
    AppendUtf8(u, out);
  }
  if (i < bytes.size()) AppendUtf8(0xFFFD, out);
}

// The text of a field up to its first NUL byte. A lead byte that the NUL
// leaves alone is a character of no pair, which reads as the code page's
// default character (0x81 0x45, U+30FB, as MultiByteToWideChar makes it), so
// that the field written back keeps the "]" or "=" after it.
std::string CutAtNul(std::string_view s, const Charset& cs) {
  const size_t nul = s.find('\0');
  if (nul == std::string_view::npos) return std::string(s);
  std::string out(s.substr(0, nul));
  size_t i = 0;
  while (i < out.size() && i + CharLength(cs.CodePage(), out, i) < out.size()) i += CharLength(cs.CodePage(), out, i);
  if (i < out.size() && cs.IsLead(static_cast<unsigned char>(out[i])) && CharLength(cs.CodePage(), out, i) == 1)
    out.replace(i, 1, "\x81\x45");
  return out;
}

std::string Utf8ToUtf16(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 2);
  auto unit = [&out](uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (size_t i = 0; i < text.size();) {
    uint32_t cp;
    if (!NextUtf8(text, &i, &cp)) {
      cp = '?';
      ++i;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

}  // namespace

void DecodeFile(const std::string& bytes, std::string* text, bool* utf16) {
  *utf16 = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
  if (*utf16) Utf16ToUtf8(bytes, 2, text);
  else *text = bytes;
}

std::string EncodeFile(const std::string& text, bool utf16) {
  return utf16 ? std::string("\xFF\xFE") + Utf8ToUtf16(text) : text;
}

std::string_view TrimLeft(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && IsBlank(s[b])) ++b;
  return s.substr(b);
}

std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  size_t e = s.size();
  while (e > 0 && IsBlank(s[e - 1])) --e;
  return s.substr(0, e);
}

std::string_view StripQuotes(std::string_view s) {
  if (s.size() >= 2 && (s[0] == '"' || s[0] == '\'') && s.back() == s[0]) return s.substr(1, s.size() - 2);
  return s;
}

bool NamesEqual(std::string_view a, std::string_view b, const Charset& cs) {
  if (a.size() != b.size()) return false;
  const unsigned cp = cs.CodePage();
  for (size_t i = 0; i < a.size();) {
    const size_t la = CharLength(cp, a, i), lb = CharLength(cp, b, i);
    if (la != lb || FoldedChar(cp, a, i, la) != FoldedChar(cp, b, i, lb)) return false;
    i += la;
  }
  return true;
}

Document::Document(std::string text, Charset cs) : text_(std::move(text)), cs_(cs) { Parse(); }

void Document::Parse() {
  if (text_.compare(0, 3, kUtf8Bom) == 0) bodyStart_ = 3;

  eol_ = "\r\n";
  size_t firstBreak = text_.find_first_of("\r\n", bodyStart_);
  if (firstBreak != std::string::npos) {
    if (text_[firstBreak] == '\n') eol_ = "\n";
    else if (firstBreak + 1 >= text_.size() || text_[firstBreak + 1] != '\n') eol_ = "\r";
  }

  sections_.push_back(Section());
  size_t pos = bodyStart_;
  while (pos < text_.size()) {
    Line line;
    line.start = pos;
    size_t brk = text_.find_first_of("\r\n", pos);
    if (brk == std::string::npos) {
      line.end = line.next = text_.size();
    } else {
      line.end = brk;
      line.next = brk + ((text_[brk] == '\r' && brk + 1 < text_.size() && text_[brk + 1] == '\n') ? 2 : 1);
    }
    pos = line.next;

    std::string_view body(text_.data() + line.start, line.end - line.start);
    std::string_view trimmed = Trim(body);
    if (trimmed.empty()) {
      line.kind = LineKind::kBlank;
    } else {
      line.comment = trimmed[0] == ';';
      // Scan by characters so that a trail byte is never taken for "]" or "=".
      size_t lastClose = std::string_view::npos, firstEq = std::string_view::npos;
      for (size_t i = 0; i < trimmed.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(trimmed[i]);
        if (cs_.IsPair(trimmed, i)) {
          ++i;
          continue;
        }
        if (c == ']' && i > 0) lastClose = i;
        if (c == '=' && firstEq == std::string_view::npos) firstEq = i;
      }
      // "[", "]" and "=" are looked for in the whole line; each field is
      // trimmed, then ends at a NUL byte (so "k  \0x=2" has the key "k  ").
      line.cut = trimmed.find('\0') != std::string_view::npos;
      if (trimmed[0] == '[' && lastClose != std::string_view::npos) {
        line.kind = LineKind::kHeader;
        line.name = CutAtNul(Trim(trimmed.substr(1, lastClose - 1)), cs_);
      } else if (firstEq != std::string_view::npos) {
        line.kind = LineKind::kEntry;
        line.name = CutAtNul(Trim(trimmed.substr(0, firstEq)), cs_);
        line.value = CutAtNul(Trim(trimmed.substr(firstEq + 1)), cs_);
      } else {
        line.value = CutAtNul(trimmed, cs_);
        line.kind = line.value.empty() ? LineKind::kBlank : LineKind::kText;
      }
    }

    const size_t index = lines_.size();
    if (line.kind == LineKind::kHeader) {
      sections_.back().end = index;
      Section s;
      s.name = line.name;
      s.header = index;
      s.first = index + 1;
      sections_.push_back(s);
    }
    lines_.push_back(std::move(line));
  }
  sections_.back().end = lines_.size();
  for (size_t i = 1; i < sections_.size(); ++i) sectionIndex_.emplace(NameKey(sections_[i].name), static_cast<int>(i));
}

std::string Document::NameKey(std::string_view name) const {
  // Each character as its length and folded value: two names give the same
  // key exactly when they have the same characters, folded.
  std::string key;
  key.reserve(name.size() * 3);
  const unsigned cp = cs_.CodePage();
  for (size_t i = 0; i < name.size();) {
    const size_t len = CharLength(cp, name, i);
    const unsigned folded = FoldedChar(cp, name, i, len);
    key.push_back(static_cast<char>(len));
    key.push_back(static_cast<char>(folded >> 8));
    key.push_back(static_cast<char>(folded & 0xFF));
    i += len;
  }
  return key;
}

int Document::FindSection(std::string_view name) const {
  name = Trim(name);
  if (name.empty()) return 0;
  auto found = sectionIndex_.find(NameKey(name));
  return found == sectionIndex_.end() ? -1 : found->second;
}

int Document::FindKey(int section, std::string_view key) const {
  if (section < 0 || static_cast<size_t>(section) >= sections_.size()) return -1;
  key = Trim(key);
  const Section& s = sections_[section];
  // A short section is searched line by line; a long one through its index.
  constexpr size_t kIndexFrom = 16;
  if (s.end - s.first < kIndexFrom) {
    for (size_t i = s.first; i < s.end; ++i)
      if (lines_[i].kind == LineKind::kEntry && NamesEqual(lines_[i].name, key, cs_)) return static_cast<int>(i);
    return -1;
  }
  auto made = keyIndex_.find(section);
  if (made == keyIndex_.end()) {
    std::unordered_map<std::string, int> keys;
    for (size_t i = s.first; i < s.end; ++i)
      if (lines_[i].kind == LineKind::kEntry) keys.emplace(NameKey(lines_[i].name), static_cast<int>(i));
    made = keyIndex_.emplace(section, std::move(keys)).first;
  }
  auto found = made->second.find(NameKey(key));
  return found == made->second.end() ? -1 : found->second;
}

bool Document::Lookup(std::string_view section, std::string_view key, std::string* value) const {
  int k = FindKey(FindSection(section), key);
  if (k < 0) return false;
  *value = lines_[k].value;
  return true;
}

std::vector<std::string> Document::SectionNames() const {
  std::vector<std::string> names;
  for (size_t i = 1; i < sections_.size(); ++i)
    if (!sections_[i].name.empty()) names.push_back(sections_[i].name);
  return names;
}

std::vector<std::string> Document::KeyNames(std::string_view section) const {
  std::vector<std::string> keys;
  int si = FindSection(section);
  if (si < 0) return keys;
  const Section& s = sections_[si];
  for (size_t i = s.first; i < s.end; ++i) {
    const Line& l = lines_[i];
    if (l.kind == LineKind::kEntry && !l.comment && !l.name.empty()) keys.push_back(l.name);
  }
  return keys;
}

std::vector<std::string> Document::SectionLines(std::string_view section) const {
  std::vector<std::string> out;
  int si = FindSection(section);
  if (si < 0) return out;
  const Section& s = sections_[si];
  for (size_t i = s.first; i < s.end; ++i) {
    const Line& l = lines_[i];
    if (l.comment) continue;
    if (l.kind == LineKind::kEntry) out.push_back(l.name + "=" + l.value);
    else if (l.kind == LineKind::kText) out.push_back(l.value);
  }
  return out;
}

std::string Document::CutForm(const Line& l) {
  switch (l.kind) {
    case LineKind::kHeader: return "[" + l.name + "]";
    case LineKind::kEntry: return l.name + "=" + l.value;
    case LineKind::kText: return l.value;
    case LineKind::kBlank: break;
  }
  return std::string();
}

std::string Document::WithNulLinesCut() const {
  std::string out = text_.substr(0, bodyStart_);
  for (const Line& l : lines_) {
    if (l.cut) out += CutForm(l);
    else out.append(text_, l.start, l.end - l.start);
    out.append(text_, l.end, l.next - l.end);
  }
  return out;
}

std::string Document::Written(std::string text) const {
  if (text.find('\0') == std::string::npos) return text;
  return Document(std::move(text), cs_).WithNulLinesCut();
}

std::string Document::Insert(size_t after, std::string_view newLine) const {
  size_t pos = bodyStart_;
  std::string lead;
  std::string eol = eol_;
  if (after != Section::kNoHeader) {
    const Line& l = lines_[after];
    pos = l.next;
    if (l.next == l.end) lead = eol_;  // the last line of the file had no line break
    else eol = text_.substr(l.end, l.next - l.end);
  }
  std::string out;
  out.reserve(text_.size() + lead.size() + newLine.size() + eol.size());
  out.append(text_, 0, pos);
  out += lead;
  out += newLine;
  out += eol;
  out.append(text_, pos, std::string::npos);
  return out;
}

std::string Document::SetValue(std::string_view section, std::string_view key, std::string_view value) const {
  value = TrimLeft(value);
  int si = FindSection(section);
  if (si >= 0) {
    int k = FindKey(si, key);
    if (k >= 0) {
      const Line& l = lines_[k];
      std::string out;
      out.reserve(text_.size() + value.size());
      out.append(text_, 0, l.start);
      out += l.name;
      out += '=';
      out += value;
      out.append(text_, l.end, std::string::npos);
      return Written(std::move(out));
    }
    const Section& s = sections_[si];
    size_t after = s.header;
    for (size_t i = s.end; i > s.first; --i) {
      if (lines_[i - 1].kind != LineKind::kBlank) {
        after = i - 1;
        break;
      }
    }
    std::string newLine(Trim(key));
    newLine += '=';
    newLine += value;
    return Written(Insert(after, newLine));
  }

  std::string out = text_;
  if (out.size() > bodyStart_ && out.back() != '\n' && out.back() != '\r') out += eol_;
  out += '[';
  out += Trim(section);
  out += ']';
  out += eol_;
  out += Trim(key);
  out += '=';
  out += value;
  out += eol_;
  return Written(std::move(out));
}

bool Document::DeleteKey(std::string_view section, std::string_view key, std::string* out) const {
  int k = FindKey(FindSection(section), key);
  if (k < 0) return false;
  const Line& l = lines_[k];
  *out = Written(text_.substr(0, l.start) + text_.substr(l.next));
  return true;
}

bool Document::DeleteSection(std::string_view section, std::string* out) const {
  int si = FindSection(section);
  if (si < 0) return false;
  const Section& s = sections_[si];
  size_t from;
  if (s.header == Section::kNoHeader) {
    if (s.end == 0) return false;
    from = bodyStart_;
  } else {
    from = lines_[s.header].start;
  }
  size_t to = s.end < lines_.size() ? lines_[s.end].start : text_.size();
  *out = Written(text_.substr(0, from) + text_.substr(to));
  return true;
}

std::string DefaultValue(const char* lpDefault) {
  if (lpDefault == nullptr) return std::string();
  std::string_view d(lpDefault);
  while (!d.empty() && d.back() == ' ') d.remove_suffix(1);
  return std::string(StripQuotes(d));
}

uint32_t ParseInt(std::string_view value) {
  size_t i = 0;
  while (i < value.size() && IsBlank(value[i])) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) {
    negative = value[i] == '-';
    ++i;
  }
  uint32_t n = 0;
  if (i + 1 < value.size() && value[i] == '0' && value[i + 1] == 'x') {
    for (i += 2; i < value.size(); ++i) {
      char c = value[i];
      uint32_t d;
      if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
      else break;
      n = n * 16u + d;
    }
  } else {
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) n = n * 10u + static_cast<uint32_t>(value[i] - '0');
  }
  return negative ? 0u - n : n;
}

uint32_t CopyString(std::string_view s, char* buf, uint32_t n) {
  if (n == 0) return 0;
  size_t m = s.size() < n - 1 ? s.size() : n - 1;
  if (m) std::memcpy(buf, s.data(), m);
  buf[m] = '\0';
  return static_cast<uint32_t>(m);
}

uint32_t CopyList(const std::vector<std::string>& items, char* buf, uint32_t n, bool* truncated) {
  *truncated = false;
  if (n == 0) return 0;
  size_t total = 1;  // the final NUL
  for (const std::string& s : items) total += s.size() + 1;
  const size_t room = total <= n ? total - 1 : (n >= 2 ? n - 2 : 0);
  size_t at = 0;
  for (const std::string& s : items) {
    if (at >= room) break;
    size_t take = s.size() < room - at ? s.size() : room - at;
    std::memcpy(buf + at, s.data(), take);
    at += take;
    if (at < room) buf[at++] = '\0';
  }
  if (total <= n) {
    buf[at] = '\0';
    return static_cast<uint32_t>(at);
  }
  *truncated = true;
  if (n == 1) {
    buf[0] = '\0';
    return 0;
  }
  buf[n - 2] = '\0';
  buf[n - 1] = '\0';
  return n - 2;
}

}  // namespace profile
}  // namespace winsim
