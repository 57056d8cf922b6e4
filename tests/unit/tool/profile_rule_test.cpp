// What the profile steps must never lose, tried against every obstacle the
// native build can set up: a file held by another program (without sharing,
// with read and write sharing, as a running module), its backup or shipped
// copy held, a failure of each call the steps make (every occurrence of every
// call of a clean run), and the run cut off after each change it makes.
//
// After the run with the obstacle: each of the three profile files exists
// and holds its old content or its new content (that of a clean run), and
// each backup that exists holds its file as it was. Then the machine
// restarts, the obstacle is gone, and the migration runs again: the install
// folder must then hold exactly what a clean run leaves.
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "core/apis.h"
#include "core/leak_check.h"
#include "profile_fixture.h"


namespace {

const std::string kDir = "C:\\Program Files\\ZAD Client\\";
const char* const kProfiles[] = {"STACKS.INI", "RAVAROZU.INI", "SERVERS.INI"};

// An earlier release: drivers the alias table does not know (their sections
// are carried over; "TCP/IP" is a new name already, so its old section
// stands in the new file in place of the shipped one), two connections on the same device ("#2"), a direct
// connection, an unused port, a user's own values that the defaults replace.
const std::map<std::string, std::string> kRelease = {
    {"STACKS.INI", "[TCP/IP]\r\nModule=OLDTCP.DLL\r\n[Custom]\r\nModule=CUSTOM.DLL\r\nPort=7\r\n"},
    {"STACKS.Src", "[TCP/IP]\r\nModule=TCPIP.DLL\r\n[Standard COM Port]\r\nModule=SERIAL.DLL\r\n"},
    {"RAVAROZU.INI",
     "[RAVarozu]\r\nVersion=1\r\nBrowserRetry=5\r\nUserName=jdoe\r\n[Serial Ports]\r\nCOM1: - Modem=\r\n"
     "COM2: - Modem=\r\nCOM3: - Unused=\r\nCOM4: - Direct Connect=\r\n[COM1: - Modem]\r\nPortNumber=1\r\n"
     "[COM2: - Modem]\r\nPortNumber=2\r\nBaud=9600\r\n[COM3: - Unused]\r\nPortNumber=3\r\n"
     "[COM4: - Direct Connect]\r\nPortNumber=4\r\n"},
    {"RAVAROZU.Src", "[RAVarozu]\r\nVersion=2\r\n"},
    {"SERVERS.INI",
     "[RAVarozu]\r\nVersion=1\r\nMouseTimer=200\r\n[ApplicationServers]\r\nA=\r\nB=\r\nC=\r\nD=\r\n"
     "[A]\r\nTransportDriver=Custom\r\nDeviceName=COM2: - Modem\r\n"
     "[B]\r\nTransportDriver=Serial Port\r\nDeviceName=COM1: - Modem\r\nIconPath=C:\\OLD\\CM.EXE\r\n"
     "[C]\r\nTransportDriver=Microsoft WinSock TCP/IP\r\nDeviceName=COM4: - Direct Connect\r\nIconIndex=2\r\n"
     "[D]\r\nTransportDriver=TCP/IP\r\n"},
    {"SERVERS.Src", "[RAVarozu]\r\nVersion=2\r\n"},
};

// The bytes without one section (its header line to the next header).
std::string WithoutSection(const std::string& text, const std::string& section) {
  const std::string header = "[" + section + "]\r\n";
  size_t start = text.find(header);
  if (start == std::string::npos) return text;
  size_t end = text.find("\r\n[", start + header.size() - 2);
  return text.substr(0, start) + (end == std::string::npos ? "" : text.substr(end + 2));
}

std::string Sibling(const std::string& name, const char* extension) {
  return name.substr(0, name.rfind('.')) + extension;
}

// One obstacle: how the first run is hampered.
struct Obstacle {
  std::string what;
  std::string platform;                                 // "NT" or "9x"
  std::vector<std::pair<std::string, std::string>> held;  // file -> locked, shared, loaded
  winsim::Api api = winsim::Api::kCount;                // a fault: the call ...
  int occurrence = 0;                                   // ... the how-many-th of it
  int cutAfter = 0;                                     // the run cut after this change
  bool againBeforeRestart = false;  // a second run, the obstacle still there, before the restart
};

class ProfileRuleTest : public ProfileTest {
 protected:
  void Prepare(const std::string& platform) {
    Fresh();
    image->Set("Platform", platform);
    image->Set("Version", platform == "NT" ? "5.1" : "4.10");
    for (const auto& f : kRelease) image->WriteFile(kDir + f.first, f.second);
  }

  // The install folder's files.
  std::map<std::string, std::string> Folder() const {
    std::map<std::string, std::string> files;
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA((kDir + "*").c_str(), &d);
    if (h == INVALID_HANDLE_VALUE) return files;
    do {
      if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      files[d.cFileName] = image->ReadFile(kDir + d.cFileName);
    } while (FindNextFileA(h, &d));
    FindClose(h);
    return files;
  }

  // Runs the profile steps; a cut ends them as a kill would.
  void Migrate(int cutAfter) {
    machine->CountChanges(cutAfter);
    try {
      // Memory the steps hold when they are cut off is a killed program's.
      winsim::LeakCheckPause pause(cutAfter > 0);
      MigrateProfiles(kDir.c_str());
    } catch (const winsim::RunCut&) {
    }
    machine->StopCounting();
  }

  // The clean run: its folder after the restart, and how often each call
  // and change happened (the points an obstacle can be put on).
  void Clean(const std::string& platform) {
    Prepare(platform);
    Load();
    Migrate(0);
    changes_ = machine->changes();
    for (size_t i = 0; i < static_cast<size_t>(winsim::Api::kCount); ++i)
      calls_[i] = machine->CallCount(static_cast<winsim::Api>(i));
    Restart();
    clean_ = Folder();
    ASSERT_EQ(Boxes().size(), 0u) << BoxTexts();
  }

  // Each profile file exists and holds its old or its new content; each
  // backup that exists holds its file as it was.
  void CheckRule(const char* when) {
    SCOPED_TRACE(when);
    const std::map<std::string, std::string> now = Folder();
    for (const char* name : kProfiles) {
      auto it = now.find(name);
      ASSERT_NE(it, now.end()) << name << " is gone";
      // The client profile keeps its record of renames until the server
      // entries have followed it: with the record, it is still new.
      const std::string& bytes = it->second;
      EXPECT_TRUE(bytes == kRelease.at(name) || bytes == clean_.at(name) ||
                  (std::string(name) == "RAVAROZU.INI" &&
                   WithoutSection(bytes, PROFILE_SERIAL_RECORD) == clean_.at(name)))
          << name << " holds neither its old nor its new content:\n"
          << ShowBytes(it->second);
      auto backup = now.find(Sibling(name, ".Bak"));
      if (backup != now.end()) {
        EXPECT_EQ(backup->second, kRelease.at(name)) << Sibling(name, ".Bak");
      }
    }
  }

  void Check(const Obstacle& o) {
    SCOPED_TRACE(o.platform + ": " + o.what);
    Prepare(o.platform);
    for (const auto& h : o.held) image->Set(kDir + h.first, h.second, "InUse");
    Load();
    if (o.api != winsim::Api::kCount) machine->AddFault(winsim::ApiName(o.api), o.occurrence, ERROR_ACCESS_DENIED);
    Migrate(o.cutAfter);
    if (o.againBeforeRestart) {
      // The setup run again before the restart, the obstacle still there.
      CheckRule("after the first run");
      g_bRestartNeeded = FALSE;  // a new process
      g_uRenameCounter = 100;
      ForgetProfileFailures();
      Migrate(0);
    }

    // The rule, right after the run and after the restart that follows it.
    CheckRule("after the run");
    Restart();
    CheckRule("after the restart");

    // The obstacle gone, the migration again: as if nothing had happened.
    machine->ClearFaults();
    g_bRestartNeeded = FALSE;
    g_uRenameCounter = 100;
    Migrate(0);
    Restart();
    const std::map<std::string, std::string> after = Folder();
    for (const auto& f : clean_) {
      auto it = after.find(f.first);
      if (it == after.end()) {
        ADD_FAILURE() << f.first << " is missing after the second run";
      } else {
        EXPECT_EQ(ShowBytes(it->second), ShowBytes(f.second)) << f.first << " after the second run";
      }
    }
    for (const auto& f : after)
      if (!clean_.count(f.first)) ADD_FAILURE() << f.first << " is left over after the second run";
  }

  std::map<std::string, std::string> clean_;
  int changes_ = 0;
  int calls_[static_cast<size_t>(winsim::Api::kCount)] = {};
};

const char* const kPlatforms[] = {"NT", "9x"};

TEST_F(ProfileRuleTest, ASecondRunLosesNothing) {
  for (const char* platform : kPlatforms) {
    Clean(platform);
    Check({"no obstacle: the second run of a migrated installation", platform, {}});
  }
}

// By platform.
class ProfileRuleOnPlatform : public ProfileRuleTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ProfileRuleOnPlatform, FilesHeldByAnotherProgram) {
  const char* platform = GetParam();
  Clean(platform);
  for (const char* name : kProfiles) {
    for (const char* how : {"locked", "shared", "loaded"}) {
      for (const char* which : {"", ".Bak", ".Src"}) {
        const std::string file = which[0] ? Sibling(name, which) : std::string(name);
        Check({file + " " + how, platform, {{file, how}}});
        Obstacle twice{file + " " + how + ", the setup run twice before the restart", platform, {{file, how}}};
        twice.againBeforeRestart = true;
        Check(twice);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Platforms, ProfileRuleOnPlatform, ::testing::ValuesIn(kPlatforms),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The many obstacles of one kind shared out between a few tests of each
// platform, which run side by side: obstacle n goes to share n % kShares.
constexpr int kShares = 6;
class ProfileRuleShare : public ProfileRuleTest,
                         public ::testing::WithParamInterface<std::tuple<const char*, int>> {
 protected:
  const char* Platform() const { return std::get<0>(GetParam()); }
  bool Mine(int n) const { return n % kShares == std::get<1>(GetParam()); }
};

TEST_P(ProfileRuleShare, EachCallFailing) {
  Clean(Platform());
  int n = 0;
  for (size_t i = 0; i < static_cast<size_t>(winsim::Api::kCount); ++i) {
    const winsim::Api api = static_cast<winsim::Api>(i);
    if (!winsim::ApiCanFail(api)) continue;
    for (int occurrence = 1; occurrence <= calls_[i]; ++occurrence) {
      if (!Mine(n++)) continue;
      Obstacle o{std::string(winsim::ApiName(api)) + " call " + std::to_string(occurrence) + " fails", Platform(), {}};
      o.api = api;
      o.occurrence = occurrence;
      Check(o);
    }
  }
  // Every share has calls to fail: a clean run makes hundreds.
  EXPECT_GT(n, 100);
}

TEST_P(ProfileRuleShare, CutOffAfterEachChange) {
  Clean(Platform());
  ASSERT_GT(changes_, 10);
  for (int n = 1; n <= changes_; ++n) {
    if (!Mine(n)) continue;
    Obstacle o{"cut after change " + std::to_string(n), Platform(), {}};
    o.cutAfter = n;
    Check(o);
  }
}

INSTANTIATE_TEST_SUITE_P(Shares, ProfileRuleShare,
                         ::testing::Combine(::testing::ValuesIn(kPlatforms), ::testing::Range(0, kShares)),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, int>>& info) {
                           return std::string(std::get<0>(info.param)) + "_share" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
