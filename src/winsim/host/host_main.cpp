// The native command line: runs the tool on a machine image through winsim.
//
//   migrate --machine DIR [--dry-run] [--deploy] [--check] [--restart] [--fault F=N,E ...]
//           [--stop-after-writes N] [--count-calls] [--report text|json] [--] [WINDOWS COMMAND LINE ...]
//   migrate --machine DIR [--dry-run] [--check] [--report text|json] --restart-only
//
// The run works on a copy of DIR; when it has ended, the copy takes DIR's
// place in one atomic exchange (or is thrown away with --dry-run), so an
// interrupted or failed run never leaves a half-written image. A change
// report goes to standard output. The working copy's name holds the run's
// process id; a run first removes the copies that killed runs left behind.
#include <unistd.h>


#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/leak_check.h"
#include "core/machine.h"
#include "fs/file_system.h"
#include "host/image.h"
#include "host/report.h"
#include "modules/modules.h"
#include "restart/restart.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd);

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: migrate --machine DIR [--dry-run] [--deploy] [--check] [--restart] [--fault F=N,E ...]\n"
    "               [--stop-after-writes N] [--count-calls] [--report text|json] [--]\n"
    "               [WINDOWS COMMAND LINE ...]\n"
    "       migrate --machine DIR [--dry-run] [--check] [--report text|json] --restart-only\n"
    "  --machine DIR  the machine image to migrate (machine.ini, registry.reg, drive_c/ ...)\n"
    "  --dry-run      run on a temporary copy and leave DIR as it is\n"
    "  --deploy       first lay this build's resource modules beside the image's ProgramPath,\n"
    "                 as the installer does (they are not counted as changes)\n"
    "  --check        exit with code 3 when the run left handles open, COM objects unreleased or\n"
    "                 COM initialised (a handle whose release call failed by an injected fault is\n"
    "                 not counted: the program tried)\n"
    "  --restart      then restart the machine: carry out the renames and deletions the run left\n"
    "                 pending (PendingFileRenameOperations on NT, wininit.ini on Windows 9x)\n"
    "  --restart-only restart the machine without running the program: carry out what an\n"
    "                 earlier run of the image left pending\n"
    "  --fault FUNCTION=OCCURRENCE,ERROR\n"
    "                 make a platform call fail: CopyFileA=2,32 fails the second CopyFileA with\n"
    "                 error 32, CopyFileA=2-,32 the second and every later one, CopyFileA=*,32\n"
    "                 every one (as the image's [Faults] section does)\n"
    "  --stop-after-writes N\n"
    "                 end the program at once right after the Nth call that changed the machine,\n"
    "                 as a kill or a power loss would (no exit handlers, nothing after that call);\n"
    "                 the image is saved as it was left (as [Run] StopAfterWrites=N does)\n"
    "  --count-calls  list in the report how often the program made each call that can fail\n"
    "                 (\"Calls made\", one line NAME=N each): the occurrences a fault can be put on\n"
    "  --report text|json\n"
    "                 the change report as readable text (the default) or as one JSON object\n"
    "                 (docs/change-report-json.md); also --report=json\n"
    "The rest is the tool's command line: the arguments joined with single spaces.\n";

std::string DistDir() {
  char exe[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n > 0) {
    exe[n] = '\0';
    fs::path dist = fs::path(exe).parent_path().parent_path() / "dist";
    if (fs::exists(dist / "Resource")) return dist.string();
  }
#ifdef MIGRATE_NATIVE_DIST
  return MIGRATE_NATIVE_DIST;
#else
  return std::string();
#endif
}

// Copies dist/Resource/<lang>/... into the program folder of the image.
bool Deploy(winsim::Machine& machine, std::vector<std::string>* deployed, std::string* error) {
  std::string dist = DistDir();
  if (dist.empty()) {
    *error = "--deploy: this build has no dist folder";
    return false;
  }
  std::string program = machine.config().programPath;
  size_t cut = winsim::FindLastSeparator(program);
  if (cut == std::string::npos) {
    *error = "--deploy: ProgramPath has no folder";
    return false;
  }
  std::string folder = program.substr(0, cut);
  std::error_code ec;
  for (const auto& lang : fs::directory_iterator(fs::path(dist) / "Resource", ec)) {
    for (const auto& file : fs::directory_iterator(lang.path(), ec)) {
      std::string win = folder + "\\Resource\\" + lang.path().filename().string() + "\\" + file.path().filename().string();
      winsim::FileSystem::Node node = machine.fs().Resolve(win);
      if (node.exists) continue;  // the image already has its own
      std::string data, host;
      std::FILE* in = std::fopen(file.path().c_str(), "rb");
      if (!in) continue;
      char buf[4096];
      size_t got;
      while ((got = std::fread(buf, 1, sizeof(buf), in)) > 0) data.append(buf, got);
      std::fclose(in);
      // Make the folders on the way, then the file: through the file
      // system itself, not the platform calls, whose calls are the
      // program's (counted, and where faults are put).
      size_t pos = 0;
      while ((pos = winsim::FindSeparator(win, pos + 1)) != std::string::npos) {
        if (pos <= 2) continue;
        const winsim::FileSystem::Node folderNode = machine.fs().Resolve(win.substr(0, pos));
        if (!folderNode.exists && folderNode.parentExists) machine.fs().CreateDir(folderNode);
      }
      if (machine.fs().WriteFile(win, data) != 0) {
        *error = "--deploy: cannot write " + win;
        return false;
      }
      deployed->push_back(win);
      deployed->push_back(win.substr(0, winsim::FindLastSeparator(win)));
    }
    deployed->push_back(folder + "\\Resource\\" + lang.path().filename().string());
  }
  deployed->push_back(folder + "\\Resource");
  return true;
}

std::string Describe(const winsim::HandleInfo& h) {
  switch (h.kind) {
    case winsim::HandleKind::kKey: return "registry key left open: " + h.what;
    case winsim::HandleKind::kFind: return "find handle left open: " + h.what;
    case winsim::HandleKind::kModule: return "library left loaded: " + h.what;
    case winsim::HandleKind::kLocal: return "local memory not freed: " + h.what;
    case winsim::HandleKind::kComInit: return "COM left initialised: " + h.what;
    case winsim::HandleKind::kComObject: return "COM object not released: " + h.what;
    case winsim::HandleKind::kTaskMemory: return "task memory not freed: " + h.what;
    case winsim::HandleKind::kDdeInstance: return "DDEML instance not uninitialised: " + h.what;
    case winsim::HandleKind::kDdeString: return "DDE string handle not freed: " + h.what;
    case winsim::HandleKind::kDdeConversation: return "DDE conversation not disconnected: " + h.what;
    case winsim::HandleKind::kDdeData: return "DDE data handle not freed: " + h.what;
    case winsim::HandleKind::kSecurityDescriptor: return "security descriptor not freed: " + h.what;
    case winsim::HandleKind::kAcl: return "access-control list not freed: " + h.what;
    case winsim::HandleKind::kSid: return "SID not freed: " + h.what;
  }
  return "handle left open: " + h.what;
}

// One run of the tool on a working copy of the image: the options, the copy
// and the machine. Everything it made is released by its destructor, on
// every way out of main.
struct Run {
  std::string work;  // the working copy; removed at the end unless it became the image
  std::unique_ptr<winsim::Machine> machine;
  ~Run() {
    if (machine && winsim::CurrentMachine() == machine.get()) winsim::SetCurrentMachine(nullptr);
    machine.reset();
    if (!work.empty()) winsim::RemoveTree(work);
  }
};

int HostError(const std::string& text) {
  std::cerr << "migrate: " << text << "\n";
  return 2;
}

// A number of calls from 1 ("3"), or 0 for any other text.
int ParseCount(const std::string& text) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::atoi(text.c_str());
}

std::string Ordinal(int n) {
  const int tens = n % 100, ones = n % 10;
  const char* suffix = (tens >= 11 && tens <= 13) ? "th" : ones == 1 ? "st" : ones == 2 ? "nd" : ones == 3 ? "rd" : "th";
  return std::to_string(n) + suffix;
}

// The whole run; *CUT is set when the program was cut short.
int RunImage(int argc, char** argv, bool* cut) {
  std::string dir;
  bool dryRun = false, deploy = false, check = false, restart = false, restartOnly = false, countCalls = false;
  std::string stopAfterText, reportForm = "text";
  std::vector<std::string> faults, rest;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "--machine" && i + 1 < argc) dir = argv[++i];
    else if (a == "--fault" && i + 1 < argc) faults.push_back(argv[++i]);
    else if (a.compare(0, 8, "--fault=") == 0) faults.push_back(a.substr(8));
    else if (a == "--stop-after-writes" && i + 1 < argc) stopAfterText = argv[++i];
    else if (a.compare(0, 20, "--stop-after-writes=") == 0) stopAfterText = a.substr(20);
    else if (a == "--report" && i + 1 < argc) reportForm = argv[++i];
    else if (a.compare(0, 9, "--report=") == 0) reportForm = a.substr(9);
    else if (a == "--dry-run") dryRun = true;
    else if (a == "--deploy") deploy = true;
    else if (a == "--check") check = true;
    else if (a == "--restart") restart = true;
    else if (a == "--restart-only") restartOnly = true;
    else if (a == "--count-calls") countCalls = true;
    else if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (a.compare(0, 2, "--") == 0) {
      std::cerr << "migrate: unknown option " << a << "\n" << kUsage;
      return 2;
    } else {
      break;
    }
  }
  for (; i < argc; ++i) rest.push_back(argv[i]);
  if (dir.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  if (reportForm != "text" && reportForm != "json")
    return HostError("--report " + reportForm + ": text or json");
  if (restartOnly && (deploy || restart || countCalls || !faults.empty() || !stopAfterText.empty() || !rest.empty()))
    return HostError("--restart-only runs no program: --deploy, --restart, --fault, --stop-after-writes, "
                     "--count-calls and a command line are for a run");
  // Faults are checked before anything is copied: a misspelt one is an
  // error, never a run without it.
  for (const std::string& f : faults) {
    winsim::FaultRule rule;
    std::string why;
    if (!winsim::ParseFaultText(f, &rule, &why)) return HostError("--fault " + f + ": " + why);
  }
  const int stopAfterOption = stopAfterText.empty() ? 0 : ParseCount(stopAfterText);
  if (!stopAfterText.empty() && stopAfterOption == 0)
    return HostError("--stop-after-writes " + stopAfterText + ": a number of calls from 1");
  std::error_code ec;
  fs::path image = fs::absolute(dir, ec);
  while (!image.empty() && !image.has_filename()) image = image.parent_path();
  if (!fs::is_directory(image) || !fs::exists(image / "machine.ini"))
    return HostError(dir + ": not a machine image (no machine.ini)");

  std::string commandLine;
  for (size_t k = 0; k < rest.size(); ++k) commandLine += (k ? " " : "") + rest[k];

  // The working copy sits beside the image, so that the exchange is a
  // rename within one file system; a dry run works in the temp folder.
  // Copies that killed runs left in either place go first (never one whose
  // run is still going: the name holds its process id).
  const std::string imageRuns = "." + image.filename().string() + ".run-", dryRuns = "migrate-dry-run-";
  const std::string temp = fs::temp_directory_path(ec).string();
  if (dryRun && temp.empty()) return HostError("no temp folder for the working copy of a dry run (TMPDIR)");
  winsim::RemoveLeftoverRuns(image.parent_path().string(), imageRuns);
  if (!temp.empty()) winsim::RemoveLeftoverRuns(temp, dryRuns);
  Run run;
  {
    std::string base = dryRun ? winsim::RunFolderTemplate(temp, dryRuns)
                              : winsim::RunFolderTemplate(image.parent_path().string(), imageRuns);
    std::vector<char> tmpl(base.begin(), base.end());
    tmpl.push_back('\0');
    if (::mkdtemp(tmpl.data()) == nullptr) return HostError("cannot make a working copy beside " + image.string());
    run.work = tmpl.data();
    fs::remove(run.work, ec);
  }
  std::string error;
  if (!winsim::CopyTree(image.string(), run.work, &error)) return HostError(error);

  int exitCode = 0;
  std::vector<std::string> defects, deployed;
  run.machine.reset(new winsim::Machine());
  winsim::Machine& machine = *run.machine;
  if (!machine.Load(run.work, &error)) return HostError((image / "").string() + error);
  for (const std::string& f : faults) machine.AddFault(f, &error);
  winsim::SetCurrentMachine(&machine);
  if (deploy && !Deploy(machine, &deployed, &error)) return HostError(error);
  // The tool receives its command line writable, as WinMain does. A run
  // cut short ends where the cutting call returns: the program's exit
  // handlers do not run and the handles it held are not defects (the
  // system closes them as it ends a killed process).
  std::vector<char> cmd(commandLine.begin(), commandLine.end());
  cmd.push_back('\0');
  winsim::RunCut cutAt{winsim::Api::kCount, 0, ""};
  const int stopAfter = stopAfterOption ? stopAfterOption : machine.config().stopAfterWrites;
  if (!restartOnly) {
    machine.CountChanges(stopAfter);
    try {
      // What a killed program held is the system's to take back: the memory
      // a run that is to be cut allocates is not counted as a leak.
      winsim::LeakCheckPause pause(stopAfter > 0);
      exitCode = WinMain(winsim::ProgramInstance(), nullptr, cmd.data(), SW_SHOWNORMAL);
      machine.RunExitHandlers();
    } catch (const winsim::RunCut& c) {
      cutAt = c;
      *cut = true;
    }
    machine.StopCounting();
  }
  const int changes = machine.changes();
  // Counted before the restart, which is the system's work, not the program's.
  winsim::CallCounts calls;
  std::vector<winsim::StepCalls> stepCalls;
  if (countCalls) {
    calls = winsim::CountedCalls(machine);
    stepCalls = winsim::CountedCallsByStep(machine);
  }
  if (!*cut)
    for (const auto& h : machine.LeftOpen()) defects.push_back(Describe(h));
  if ((restart || restartOnly) && !winsim::SimulateRestart(machine))
    defects.push_back("restart: some pending operations could not be carried out");
  if (!machine.Save(&error)) return HostError(error);
  winsim::SetCurrentMachine(nullptr);

  winsim::ReportOptions options;
  options.title = "Change report for " + image.string() + (dryRun ? " (dry run, image left as it was)" : "") +
                  (restart ? " (after a restart)" : "") + (restartOnly ? " (a restart, the program not run)" : "") +
                  "\nCommand line: \"" + commandLine + "\"\nExit code: " +
                  (restartOnly ? std::string("none: the program was not run")
                   : *cut      ? "none: the run was cut after its " + Ordinal(cutAt.change) +
                                " call that changed the machine, " + winsim::ApiName(cutAt.api) + " (" + cutAt.what + ")"
                               : std::to_string(exitCode)) +
                  "\nCalls that changed the machine: " + std::to_string(changes);
  options.run.known = true;
  options.run.image = image.string();
  options.run.commandLine = commandLine;
  options.run.dryRun = dryRun;
  options.run.restart = restart;
  options.run.restartOnly = restartOnly;
  options.run.check = check;
  options.run.exited = !restartOnly && !*cut;
  options.run.exitCode = exitCode;
  options.run.changes = changes;
  options.defects = defects;
  options.ignored = deployed;
  options.calls = calls;
  options.stepCalls = stepCalls;
  const winsim::ChangeModel model = winsim::BuildChangeModel(image.string(), run.work, options);
  std::cout << (reportForm == "json" ? winsim::RenderJson(model) : winsim::RenderText(model));

  // The finished copy takes the image's place; the old image is then what
  // the working folder holds, and goes with it.
  if (!dryRun && !winsim::ExchangeDirs(image.string(), run.work, &error))
    return HostError(error + "; the image was left as it was");
  if (check && !defects.empty()) return 3;
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  bool cut = false;
  const int code = RunImage(argc, argv, &cut);
  if (cut) {
    // What the program held when it was cut is the system's to reclaim, as
    // for a killed process: the process ends without the leak check.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
  }
  return code;
}
