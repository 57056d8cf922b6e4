// The machine's simulated Program Manager as a pure model: what it answers
// to a request, whether it accepts a command, and the events.log line of a
// transaction. Nothing here touches the file system or the last error, so
// the same rules serve winsim's DDEML calls and their tests byte for byte.
//
// The image holds Program Manager's replies as files (docs/machine-image.md):
// DIR/progman/ITEM.reply is the reply to a request of ITEM, byte for byte
// (the NUL that ends a well-formed reply is in the file; a file without one
// gives a reply without one). A reply names short paths by a placeholder
// "{short:PATH}", which each side (winsim here, the Wine harness's fixture
// Program Manager there) expands with its own GetShortPathNameA, since
// Wine's 8.3 names are hashed: the reply's size is the size after
// expansion. The log line turns those short paths back into the
// placeholder, so that both sides log the same text.
#ifndef WINSIM_DDE_PROGMAN_MODEL_H
#define WINSIM_DDE_PROGMAN_MODEL_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace winsim {
namespace progman {

// Service and topic name Program Manager answers to.
constexpr const char* kService = "PROGMAN";
// The extension of a reply file.
constexpr const char* kReplyExtension = ".reply";
// The placeholder of a short path: "{short:" PATH "}".
constexpr const char* kShortOpen = "{short:";
constexpr char kShortClose = '}';

// machine.ini [ProgramManager].
struct Settings {
  bool running = false;
  // Silent=ITEM: requests of ITEM are never answered (the client's time-out
  // passes). Items compare without regard to ASCII case, as group names do.
  std::vector<std::string> silent;
  // Refuse=COMMAND: an execute of exactly this text is refused.
  std::vector<std::string> refused;
};

// A short path the reply named, and what it expanded to.
struct ShortName {
  std::string longPath;
  std::string shortPath;
};

// Expands every placeholder of REPLY with SHORTOF (the short form of a
// path, or the path itself when it has none); a placeholder without its
// closing brace is left as it is. Each expansion is added to *NAMES once.
std::string ExpandShortNames(const std::string& reply, const std::function<std::string(const std::string&)>& shortOf,
                             std::vector<ShortName>* names);
// TEXT with every short path of NAMES that differs from its long path
// written as its placeholder again, the longest short path first (a file's
// short path holds its folder's).
std::string ShowShortNames(const std::string& text, const std::vector<ShortName>& names);

// The reply file's name for a request of ITEM ("Main" -> "Main.reply"), or
// "" for an item no file can stand for (empty, a name over 200 bytes, one
// holding a control character or one of \ / : * ? " < > |): such a
// request is refused.
std::string ReplyFileName(const std::string& item);
bool IsSilent(const Settings& settings, const std::string& item);
bool IsRefused(const Settings& settings, const std::string& command);

// The outcome of one transaction, as events.log and the fixture's log write it.
enum class Outcome { kAnswered, kRefused, kTimedOut, kAccepted };
const char* OutcomeName(Outcome outcome);
// The fields of a transaction's "DDE" event: "request" or "execute", the
// item or the command text (up to its NUL), the time-out in milliseconds,
// the outcome.
std::vector<std::string> EventFields(bool execute, const std::string& text, unsigned long timeout, Outcome outcome);

}  // namespace progman
}  // namespace winsim

#endif  // WINSIM_DDE_PROGMAN_MODEL_H
