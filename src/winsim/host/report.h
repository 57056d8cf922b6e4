// The change report: what a run changed in a machine image. The changes are
// gathered once into a ChangeModel; the readable text and the JSON form are
// two renderings of that one model, so a section the model gains shows in
// both.
#ifndef WINSIM_HOST_REPORT_H
#define WINSIM_HOST_REPORT_H

#include <string>
#include <utility>
#include <vector>

#include "core/events.h"
#include "registry/registry.h"
#include "security/key_security.h"

namespace winsim {

class Machine;

// How often a run made each call: (name as exported, number of calls).
using CallCounts = std::vector<std::pair<std::string, int>>;

// The occurrences of one call that one step of the program made, counted
// from the start of the run as a fault counts them.
struct StepCallRange {
  std::string function;
  int first = 0;
  int last = 0;
};
// One step of the program (by the name it gave) and the calls it made.
struct StepCalls {
  std::string step;
  std::vector<StepCallRange> calls;
};

// What the command line knows of the run it reports on, for the JSON form
// (the text form has it in its title).
struct RunFacts {
  bool known = false;         // false: nothing of this is filled in (a report of two images only)
  std::string image;          // the image's host path
  std::string commandLine;    // the tool's command line, in the image's code page
  bool dryRun = false, restart = false, restartOnly = false, check = false;
  bool exited = false;        // the program ran to its end and gave EXITCODE
  int exitCode = 0;
  int changes = 0;            // calls that changed the machine
};

struct ReportOptions {
  std::string title;                  // first line of the report
  RunFacts run;
  std::vector<std::string> defects;   // handles left open and other faults of the run
  std::vector<std::string> ignored;   // Windows paths left out of the file changes
  // When not empty (migrate --count-calls), a section "Calls made" lists
  // them, one line "  NAME=N" each, before the defects.
  CallCounts calls;
  // With the calls, a section "Calls made by step": one line a step of the
  // program, "  STEP: NAME=FIRST-LAST ...", the occurrences of each call
  // (counted from the start of the run, as a fault counts them) that the
  // step made.
  std::vector<StepCalls> stepCalls;
};

// ---------------------------------------------------------------- the model

// One registry value added, changed or removed.
struct ValueChange {
  enum class Kind { kAdded, kChanged, kRemoved };
  Kind kind = Kind::kAdded;
  RegValue before;  // changed and removed values
  RegValue after;   // added and changed values
  const RegValue& value() const { return kind == Kind::kRemoved ? before : after; }
};

// A key added (with its values), removed (only the top of a removed tree is
// named), or one whose values changed.
struct KeyChange {
  enum class Kind { kAdded, kRemoved, kValuesChanged };
  Kind kind = Kind::kValuesChanged;
  std::string path;  // "HKEY_LOCAL_MACHINE\..." as spelled in the image
  std::vector<ValueChange> values;
};

// A registry key whose security descriptor changed: SDDL before and after
// (machine.ini [KeySecurity]), and whether the key is new.
using KeySecurityChange = DescriptorChange;

// One change of a profile file, entry by entry as the profile calls read it.
struct ProfileEntryChange {
  enum class Kind { kSectionRemoved, kSectionAdded, kAdded, kChanged, kRemoved };
  Kind kind = Kind::kAdded;
  std::string section, key;  // KEY is "" for a section added or removed
  std::string before, after;
};

// A shell link's fields, in the order of shell_link::ReadableFields.
using LinkFields = std::vector<std::pair<std::string, std::string>>;

// One side of a shell link: absent, a file that is no link, or the link's
// fields.
struct LinkSide {
  bool present = false;
  bool isLink = false;
  LinkFields fields;
};

struct LinkChange {
  LinkSide before, after;
};

// A shown field that differs between the two sides ("" where a side has
// none).
struct LinkFieldChange {
  std::string field, before, after;
};
// The fields that differ, in field order.
std::vector<LinkFieldChange> LinkFieldChanges(const LinkChange& link);

struct FileChange {
  enum class Kind { kAdded, kChanged, kRemoved };
  Kind kind = Kind::kAdded;
  std::string path;  // Windows path, as spelled in the image
  bool directory = false;
  bool profile = false;  // a profile file added or changed: ENTRIES holds its changes
  std::vector<ProfileEntryChange> entries;
  bool link = false;  // a shell link: LINKCHANGE holds its two sides
  LinkChange linkChange;
};

// A file's attributes as machine.ini's [Attributes] lists them ("" for
// none). Unlisted: gone from the list (the default A, or the file is gone).
struct AttributeChange {
  std::string path, before, after;
  bool unlisted = false;
};

// An operation waiting for the next restart.
struct PendingOperation {
  std::string source;
  std::string target;    // "" to delete
  bool replace = false;  // PendingFileRenameOperations: an existing target is replaced
  bool wininit = false;  // from wininit.ini's [Rename] (else PendingFileRenameOperations)
  std::string wininitKey;  // wininit.ini: the line's key (the target, or "NUL" to delete)
};

// The kinds of event with a section of their own, in the order the report
// shows them: the event's kind in events.log, the text report's heading and
// the JSON report's member. Events of other kinds follow by kind.
struct EventSection {
  const char* kind;
  const char* heading;
  const char* member;
};
inline constexpr EventSection kEventSections[] = {
    {"Cut", "The run was cut short", "cut"},
    {"Fault", "Injected faults that fired", "faults"},
    {"MessageBox", "Message boxes", "messages"},
    {"Debug", "Debugger output", "debugOutput"},
    {"Process", "Processes started", "processes"},
    {"DDE", "Program Manager commands", "programManager"},
    {"Call", "Library functions called", "libraryCalls"},
};
// The section of KIND, or null.
const EventSection* FindEventSection(const std::string& kind);

struct ChangeModel {
  unsigned codePage = 1252;   // the image's (after the run): every text below is in it
  std::string title;
  RunFacts run;
  bool registryCompared = true;
  std::string registryError;  // when the registries cannot be compared
  std::vector<KeyChange> registry;
  std::vector<KeySecurityChange> keySecurity;
  std::vector<FileChange> files;
  std::vector<AttributeChange> attributes;
  std::vector<Event> events;  // recorded by this run, in order (events.log)
  std::vector<PendingOperation> pending;
  CallCounts calls;
  // Each step's calls, with --count-calls.
  std::vector<StepCalls> stepCalls;
  std::vector<std::string> defects;
};

// The changes from image BEFORE to image AFTER: registry values and keys,
// files added, changed and removed (profile files entry by entry, read as the
// profile calls read them; shell links by their fields), attributes, the
// events the run recorded (message boxes, debugger output, processes,
// Program Manager commands, library calls, injected faults that fired, a
// cut), and what is pending for the next restart.
ChangeModel BuildChangeModel(const std::string& before, const std::string& after, const ReportOptions& options);

// Whether the model holds any change (else the text report says "No
// changes.").
bool HasChanges(const ChangeModel& model);

// The readable report: the title, then a section for each kind of change,
// the registry in .reg notation.
std::string RenderText(const ChangeModel& model);
// The same report as one JSON object (docs/change-report-json.md).
std::string RenderJson(const ChangeModel& model);

// BuildChangeModel rendered as text.
std::string ChangeReport(const std::string& before, const std::string& after, const ReportOptions& options);

// The calls of the table that can fail (the ones a fault can be put on) that
// the machine's program has made so far, in the order of the table, each
// with its number of calls: a runner that fails each of them in turn, or
// cuts the run after each change, learns its points from a clean run.
CallCounts CountedCalls(const Machine& machine);
// The calls of each step (ReportOptions::stepCalls): for each step the
// program named (and "start" for what came before the first), the calls of
// the table that can fail which it made, in the order of the table.
std::vector<StepCalls> CountedCallsByStep(const Machine& machine);
// A step's line of "Calls made by step": "  STEP: NAME=FIRST-LAST ..." (or
// "NAME=N" for one call).
std::string StepCallsLine(const StepCalls& step);

// The entry-by-entry changes between two versions of a profile file; BEFORE
// is "" for a new file. CODEPAGE is the image's.
std::vector<ProfileEntryChange> ProfileEntryChanges(const std::string& before, const std::string& after,
                                                    unsigned codePage);
// The same as the report shows them under a changed file
// ("      ~ [Section] key=new    (was old)" and the like).
std::string ProfileChanges(const std::string& before, const std::string& after, unsigned codePage);

// The two sides of a shell-link (.lnk) file; BEFORE is "" for a new file,
// AFTER "" for a removed one. CODEPAGE is the image's.
LinkChange ReadLinkChange(const std::string& before, const std::string& after, unsigned codePage);
// The field-by-field changes as the report shows them under a file added,
// changed or removed: its target, working directory, arguments, description
// and icon ("      + target=C:\App\app.exe", "      ~ arguments=/new    (was
// /old)", "      - description=Old"). A version that is no shell link shows
// as "      (not a shell link)"; one whose shown fields are the same, as
// "      (same fields; other data changed)".
std::string LinkChanges(const std::string& before, const std::string& after, unsigned codePage);

// The registry keys whose security descriptor differs between images BEFORE
// and AFTER (machine.ini [KeySecurity]), each with its SDDL before and after
// (a key without a line of its own before has the default's), and whether
// the key is new: what the report shows under "Key security (SDDL)".
std::vector<DescriptorChange> KeySecurityChanges(const std::string& before, const std::string& after);

}  // namespace winsim

#endif  // WINSIM_HOST_REPORT_H
