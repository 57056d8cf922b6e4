#include "dde/progman_model.h"

#include <algorithm>
#include <cstring>

namespace winsim {
namespace progman {

namespace {

bool EqualAsciiNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string ExpandShortNames(const std::string& reply, const std::function<std::string(const std::string&)>& shortOf,
                             std::vector<ShortName>* names) {
  const std::string open = kShortOpen;
  std::string out;
  size_t pos = 0;
  while (pos < reply.size()) {
    size_t at = reply.find(open, pos);
    if (at == std::string::npos) break;
    size_t close = reply.find(kShortClose, at + open.size());
    if (close == std::string::npos) break;
    out.append(reply, pos, at - pos);
    const std::string path = reply.substr(at + open.size(), close - at - open.size());
    const std::string shortPath = shortOf(path);
    out += shortPath;
    bool known = false;
    for (const ShortName& n : *names) known = known || n.longPath == path;
    if (!known) names->push_back({path, shortPath});
    pos = close + 1;
  }
  out.append(reply, pos, std::string::npos);
  return out;
}

std::string ShowShortNames(const std::string& text, const std::vector<ShortName>& names) {
  std::vector<const ShortName*> order;
  for (const ShortName& n : names)
    if (!n.shortPath.empty() && n.shortPath != n.longPath) order.push_back(&n);
  std::stable_sort(order.begin(), order.end(),
                   [](const ShortName* a, const ShortName* b) { return a->shortPath.size() > b->shortPath.size(); });
  // One pass over the text: at each position the longest short path that
  // starts there is replaced, so a replacement is never searched again.
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    const ShortName* hit = nullptr;
    for (const ShortName* n : order) {
      if (text.compare(pos, n->shortPath.size(), n->shortPath) == 0) {
        hit = n;
        break;
      }
    }
    if (hit != nullptr) {
      out += kShortOpen + hit->longPath + kShortClose;
      pos += hit->shortPath.size();
    } else {
      out += text[pos++];
    }
  }
  return out;
}

std::string ReplyFileName(const std::string& item) {
  if (item.empty() || item.size() > 200) return "";
  // No path separator, wildcard or other character a file name cannot hold.
  for (char c : item)
    if (static_cast<unsigned char>(c) < 0x20 || std::strchr("\\/:*?\"<>|", c) != nullptr) return "";
  if (item == "." || item == "..") return "";
  return item + kReplyExtension;
}

bool IsSilent(const Settings& settings, const std::string& item) {
  for (const std::string& s : settings.silent)
    if (EqualAsciiNoCase(s, item)) return true;
  return false;
}

bool IsRefused(const Settings& settings, const std::string& command) {
  return std::find(settings.refused.begin(), settings.refused.end(), command) != settings.refused.end();
}

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kAnswered: return "answered";
    case Outcome::kRefused: return "refused";
    case Outcome::kTimedOut: return "timed out";
    case Outcome::kAccepted: return "accepted";
  }
  return "?";
}

std::vector<std::string> EventFields(bool execute, const std::string& text, unsigned long timeout, Outcome outcome) {
  return {execute ? "execute" : "request", text, std::to_string(timeout), OutcomeName(outcome)};
}

}  // namespace progman
}  // namespace winsim
