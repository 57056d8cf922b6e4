// Program Manager groups: which items the step replaces, the commands it
// sends for them, and how it reads replies that are cut, unterminated or
// longer than its limits. Each case runs the whole step against the
// image's simulated Program Manager and compares the transactions it made.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/machine.h"
#include "shell/progman_groups.h"
#include "shell/shell.h"
#include "steps.h"
#include "test_image.h"

namespace {

#define BYTES(literal) std::string(literal, sizeof(literal) - 1)

const char* const kTitle = "ZAD Connection Manager";

std::string Ok(const std::string& command) { return "execute | " + command + " | 5000 | accepted"; }
std::string Refused(const std::string& command) { return "execute | " + command + " | 5000 | refused"; }
std::string Asked(const std::string& item, const char* outcome = "answered") {
  return "request | " + item + " | " + (item == "Groups" ? "1000" : "5000") + " | " + outcome;
}

// The two sequences that replace the item N of GROUP by a new one.
std::vector<std::string> Replace(const std::string& group, const std::string& n, const std::string& addItem) {
  return {Ok("[CreateGroup(\"" + group + "\")]"), Ok("[ReplaceItem(" + n + ")]"),
          Ok("[AddItem(,\"" + n + "\",\"\",0,,,\"\")]"), Ok("[CreateGroup(\"" + group + "\")]"), Ok(addItem)};
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::string kManagerAdd =
    "[AddItem(\"C:\\ZAD\\lx.exe\",\"ZAD Connection Manager\",\"\"C:\\ZAD\\lx.exe\"\",0,,,\"\"C:\\ZAD\")]";
const std::string kHelpAdd = "[AddItem(\"C:\\ZAD\\lxguide.hlp\",\"ZAD Help\",\"\"C:\\ZAD\\lxguide.hlp\"\",0,,,\"\"C:\\ZAD\")]";
const std::string kUninstallLine =
    "\"Uninstall ZAD\",\"C:\\WINDOWS\\UNINST.EXE -fC:\\ZAD\\Uninst.isu\",C:\\WINDOWS,C:\\WINDOWS\\UNINST.EXE,0";
const std::string kUninstallAdd =
    "[AddItem(\"C:\\WINDOWS\\UNINST.EXE -fC:\\ZAD\\Uninst.isu -cC:\\ZAD\\uninstlx.dll\",\"Uninstall ZAD\","
    "\"C:\\WINDOWS\\UNINST.EXE\",0,,,\"C:\\WINDOWS\")]";
const std::vector<std::string> kAskZad = {Asked("Groups"), Asked("ZAD")};

// An NT 3.51 machine with the former manager and help file in C:\ZAD, the
// current directory, and a running Program Manager.
class Machine {
 public:
  TestImage image;

  Machine() {
    image.Set("Platform", "NT");
    image.Set("Version", "3.51");
    image.Set("CurrentDir", "C:\\ZAD");
    image.Set("Running", "1", "ProgramManager");
    image.WriteFile("C:\\ZAD\\hxcmgr32.exe", "MZ");
    image.WriteFile("C:\\ZAD\\hxcpub.hlp", "?_");
  }
  void Reply(const std::string& item, const std::string& bytes) {
    std::filesystem::create_directories(image.dir() + "/progman");
    std::ofstream(image.dir() + "/progman/" + item + ".reply", std::ios::binary) << bytes;
  }
  // The groups list of the one group "ZAD", whose item lines are LINES.
  void Group(const std::string& lines) {
    Reply("Groups", BYTES("ZAD\r\n\0"));
    Reply("ZAD", "\"ZAD\",C:\\ZAD.GRP,0,0\r\n" + lines + std::string(1, '\0'));
  }
  // Runs the step; the DDE transactions it made.
  std::vector<std::string> Run(const char* installDir = "C:\\ZAD\\") {
    winsim::Machine& m = image.Load();
    MigrateProgmanGroups(installDir, kTitle);
    std::vector<std::string> out;
    for (const winsim::Event& e : m.events()) {
      if (e.kind != "DDE") continue;
      std::string line;
      for (const std::string& f : e.fields) line += (line.empty() ? "" : " | ") + f;
      out.push_back(line);
    }
    EXPECT_TRUE(m.LeftOpen().empty()) << "a DDE handle was left";
    return out;
  }
};

TEST(ProgmanGroups, ManagerItemIsReplacedWhenItsCommandNamesTheFormerManager) {
  const struct {
    const char* line;
    bool present;  // hxcmgr32.exe exists
    bool replaced;
  } rows[] = {
      {"\"Old\",\"C:\\ZAD\\hxcmgr32.exe\",C:\\ZAD,C:\\ZAD\\hxcmgr32.exe,0", true, true},
      {"\"Old\",\"C:\\zad\\HXCMGR32.EXE\",C:\\ZAD,,0", true, true},
      {"\"Old\",\"C:\\zad\\HXCMGR32.EXE\",C:\\ZAD,,0", false, true},  // the same text, letter case aside
      {"\"Old\",\"\"C:\\ZAD\\hxcmgr32.exe\"\",C:\\ZAD,,0", true, true},  // quoted twice
      {"\"Old\",\"C:\\ZAD\\hxcmgr32.exe /x\",C:\\ZAD,,0", true, false},  // with arguments
      {"\"Old\",\"C:\\Other\\hxcmgr32.exe\",C:\\ZAD,,0", true, false},
      {"\"Old\",\"C:\\ZAD\\hxcmgr32.exe\"", true, false},  // no comma after the command field
      {"\"Old\"", true, false},
      {"\"Old\",", true, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.line) + (r.present ? "" : " (file gone)"));
    Machine m;
    if (!r.present) std::filesystem::remove(m.image.HostPath("C:\\ZAD\\hxcmgr32.exe"));
    m.Group(std::string(r.line) + "\r\n");
    EXPECT_EQ(m.Run(), r.replaced ? Join(kAskZad, Replace("ZAD", "\"Old\"", kManagerAdd)) : kAskZad);
  }
}

TEST(ProgmanGroups, ManagerItemNamedByItsShortPath) {
  const struct {
    bool present;
    bool replaced;
  } rows[] = {{true, true}, {false, false}};  // a short path names only an existing file
  for (const auto& r : rows) {
    SCOPED_TRACE(r.present);
    Machine m;
    m.image.Set("CurrentDir", "C:\\Program Files\\ZAD");
    if (r.present) m.image.WriteFile("C:\\Program Files\\ZAD\\hxcmgr32.exe", "MZ");
    m.image.MakeDir("C:\\Program Files\\ZAD");
    m.Group("\"Old\",\"C:\\PROGRA~1\\ZAD\\HXCMGR32.EXE\",C:\\ZAD,,0\r\n");
    const std::string add =
        "[AddItem(\"C:\\Program Files\\ZAD\\lx.exe\",\"ZAD Connection Manager\",\"\"C:\\Program Files\\ZAD\\lx.exe\"\",0,,,"
        "\"\"C:\\Program Files\\ZAD\")]";
    EXPECT_EQ(m.Run("C:\\Program Files\\ZAD\\"), r.replaced ? Join(kAskZad, Replace("ZAD", "\"Old\"", add)) : kAskZad);
  }
}

TEST(ProgmanGroups, HelpItemKeepsItsNameAndOpensTheNewHelpFile) {
  Machine m;
  m.Group("\"ZAD Help\",\"C:\\ZAD\\hxcpub.hlp\",C:\\ZAD,C:\\WINDOWS\\winhlp32.exe,0\r\n");
  EXPECT_EQ(m.Run(), Join(kAskZad, Replace("ZAD", "\"ZAD Help\"", kHelpAdd)));
}

TEST(ProgmanGroups, UninstallerItemGainsTheOptionOnce) {
  const struct {
    std::string line;
    bool rewritten;
  } rows[] = {
      {kUninstallLine, true},
      // Extended before: the text after the marker no longer equals it.
      {"\"Uninstall ZAD\",\"C:\\WINDOWS\\UNINST.EXE -fC:\\ZAD\\Uninst.isu -cC:\\ZAD\\uninstlx.dll\",C:\\WINDOWS,,0",
       false},
      // The first "-" of the line is the name's.
      {"\"Un-install ZAD\",\"C:\\WINDOWS\\UNINST.EXE -fC:\\ZAD\\Uninst.isu\",C:\\WINDOWS,C:\\WINDOWS\\UNINST.EXE,0",
       false},
      {"\"Uninstall ZAD\",\"C:\\WINDOWS\\UNINST.EXE -fC:\\zad\\UNINST.ISU\",C:\\WINDOWS,C:\\WINDOWS\\UNINST.EXE,0",
       true},  // the marker compares without regard to case
      {"\"Uninstall ZAD\",\"C:\\WINDOWS\\UNINST.EXE -fC:\\ZAD\\Uninst.isu\",C:\\WINDOWS", false},  // no icon field
      {"\"Uninstall ZAD\",\"C:\\WINDOWS\\UNINST.EXE -fC:\\ZAD\\Uninst.isu", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line);
    Machine m;
    m.Group(r.line + "\r\n");
    std::vector<std::string> expected = kAskZad;
    if (r.rewritten) {
      std::string add = kUninstallAdd;
      if (r.line.find("zad\\UNINST.ISU") != std::string::npos)
        add.replace(add.find("ZAD\\Uninst.isu"), 14, "zad\\UNINST.ISU");  // the command keeps its text
      expected = Join(kAskZad, Replace("ZAD", "Uninstall ZAD", add));
      expected[3] = Ok("[ReplaceItem(Uninstall ZAD)]");
      expected[4] = Ok("[AddItem(,\"Uninstall ZAD\",\"\",0,,,\"\")]");
    }
    EXPECT_EQ(m.Run(), expected);
  }
}

TEST(ProgmanGroups, DashCCountsOnlyAsAnOption) {
  const struct {
    const char* commandLine;
    bool option;
  } rows[] = {
      {"-cC:\\ZAD", true},         {"u.exe -cC:\\ZAD", true},  {"u.exe\t-cC:\\ZAD", true},
      {"C:\\my-corp\\u.exe", false}, {"u.exe -fC:\\my-corp", false}, {"u.exe a-c", false},
      {"", false},
  };
  for (const auto& r : rows) EXPECT_EQ(HasOption(r.commandLine, "-c") != FALSE, r.option) << r.commandLine;
}

TEST(ProgmanGroups, UninstallerOfADirectoryWithDashCIsRewritten) {
  Machine m;
  m.image.Set("CurrentDir", "C:\\my-corp");
  m.image.MakeDir("C:\\my-corp");
  m.Group("\"Uninstall\",\"C:\\WINDOWS\\UNINST.EXE -fC:\\my-corp\\Uninst.isu\",C:\\WINDOWS,C:\\WINDOWS\\UNINST.EXE,0\r\n");
  std::vector<std::string> got = m.Run("C:\\my-corp\\");
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[6], Ok("[AddItem(\"C:\\WINDOWS\\UNINST.EXE -fC:\\my-corp\\Uninst.isu -cC:\\my-corp\\uninstlx.dll\","
                       "\"Uninstall\",\"C:\\WINDOWS\\UNINST.EXE\",0,,,\"C:\\WINDOWS\")]"));
}

TEST(ProgmanGroups, StartedWithoutAnInstallDirectoryUsesTheCurrentDirectory) {
  Machine m;
  m.Group("\"Old\",\"C:\\ZAD\\hxcmgr32.exe\",C:\\ZAD,,0\r\n");
  EXPECT_EQ(m.Run(".\\"), Join(kAskZad, Replace("ZAD", "\"Old\"", kManagerAdd)));
}

TEST(ProgmanGroups, NoProgramManagerNoCommand) {
  Machine m;
  m.image.Set("Running", "0", "ProgramManager");
  m.Group("\"Old\",\"C:\\ZAD\\hxcmgr32.exe\",C:\\ZAD,,0\r\n");
  EXPECT_TRUE(m.Run().empty());
}

TEST(ProgmanGroups, GroupListsAreReadWithinTheirSize) {
  // Text after the last CR is no line: it pads a list to a size.
  const auto padded = [](size_t size) {
    std::string s = "ZAD\r\n";
    s += std::string(size - s.size() - 1, 'x');
    return s + std::string(1, '\0');
  };
  const struct {
    const char* what;
    std::string list;
    int listRequests;
    bool zadVisited;
  } rows[] = {
      {"1024 bytes", padded(1024), 1, true},
      {"1025 bytes", padded(1025), 2, true},
      {"the last name without its CR", BYTES("Main\r\nZAD\0"), 1, false},
      {"ending in a bare CR, no NUL", BYTES("Main\r\nZAD\r"), 1, true},
      {"no CR at all", BYTES("ZAD"), 1, false},
      {"CR without LF", BYTES("ZAD\rMain\r\n\0"), 1, true},
      {"empty", "", 1, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Machine m;
    m.Group("\"Old\",\"C:\\ZAD\\hxcmgr32.exe\",C:\\ZAD,,0\r\n");
    m.Reply("Groups", r.list);
    std::vector<std::string> got = m.Run();
    int listRequests = 0;
    bool zadVisited = false;
    for (const std::string& l : got) {
      if (l == Asked("Groups")) ++listRequests;
      if (l == Asked("ZAD")) zadVisited = true;
    }
    EXPECT_EQ(listRequests, r.listRequests);
    EXPECT_EQ(zadVisited, r.zadVisited);
    EXPECT_EQ(std::find(got.begin(), got.end(), Ok(kManagerAdd)) != got.end(), r.zadVisited);
  }
}

TEST(ProgmanGroups, GroupRepliesAreReadWithinTheirSize) {
  const std::string item = "\"Old\",\"C:\\ZAD\\hxcmgr32.exe\",C:\\ZAD,,0";
  const struct {
    const char* what;
    std::string reply;
    bool replaced;
  } rows[] = {
      {"well-formed", "\"ZAD\"\r\n" + item + "\r\n" + std::string(1, '\0'), true},
      // The character after the CR is kept when it is no LF.
      {"CR without LF", "\"ZAD\"\r" + item + "\r", true},
      {"item line without its CR", "\"ZAD\"\r\n" + item, false},
      {"only the group's line, ending in a bare CR", BYTES("\"ZAD\"\r"), false},
      {"no CR at all", BYTES("\"ZAD\""), false},
      {"a NUL inside the item line", "\"ZAD\"\r\n\"Old\",\"C:\\ZAD\\hxcmgr32.exe\"\0,C:\\ZAD,,0\r\n", false},
      {"empty", "", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Machine m;
    m.Reply("Groups", BYTES("ZAD\r\n\0"));
    m.Reply("ZAD", r.reply);
    EXPECT_EQ(m.Run(), r.replaced ? Join(kAskZad, Replace("ZAD", "\"Old\"", kManagerAdd)) : kAskZad);
  }
}

TEST(ProgmanGroups, LinesOverTheLimitsAreSkippedWithNothingSent) {
  const std::string manager = ",\"C:\\ZAD\\hxcmgr32.exe\",C:\\ZAD,,0";
  const struct {
    const char* what;
    std::string line;
  } rows[] = {
      {"item line of 1040 characters", "\"Old\"" + manager + "," + std::string(1040 - 6 - manager.size(), 'x')},
      {"command field text of 520 characters", "\"Old\"" + manager + "," + std::string(521 - manager.size(), 'x')},
      {"item name of 520 characters", "\"" + std::string(518, 'n') + "\"" + manager},
      {"uninstaller name of 260 characters",
       "\"" + std::string(260, 'n') + "\",\"C:\\WINDOWS\\UNINST.EXE -fC:\\ZAD\\Uninst.isu\",C:\\WINDOWS,C:\\U.EXE,0"},
      {"uninstaller icon of 260 characters",
       "\"Uninstall ZAD\",\"C:\\WINDOWS\\UNINST.EXE -fC:\\ZAD\\Uninst.isu\",C:\\WINDOWS,C:\\" + std::string(257, 'i') +
           ",0"},
      {"rewritten uninstaller command of 260 characters",
       "\"Uninstall ZAD\",\"C:\\" + std::string(213, 'u') +
           " -fC:\\ZAD\\Uninst.isu\",C:\\WINDOWS,C:\\U.EXE,0"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Machine m;
    m.Group(r.line + "\r\n");
    EXPECT_EQ(m.Run(), kAskZad);
  }
  // One character shorter, each fits (the limits are not off by one).
  Machine m;
  m.Group("\"Old\"" + manager + "," + std::string(520 - manager.size(), 'x') + "\r\n");
  EXPECT_EQ(m.Run(), Join(kAskZad, Replace("ZAD", "\"Old\"", kManagerAdd)));
  Machine u;
  u.Group("\"Uninstall ZAD\",\"C:\\" + std::string(212, 'u') +
          " -fC:\\ZAD\\Uninst.isu\",C:\\WINDOWS,C:\\U.EXE,0\r\n");
  EXPECT_EQ(u.Run().size(), 7u);
}

TEST(ProgmanGroups, GroupNameOverTheLimitIsNotRequested) {
  Machine m;
  const std::string longName(260, 'g');
  m.Reply("Groups", longName + "\r\n" + std::string("ZAD\r\n") + std::string(1, '\0'));
  m.Reply("ZAD", BYTES("\"ZAD\"\r\n\0"));
  EXPECT_EQ(m.Run(), kAskZad);
}

TEST(ProgmanGroups, ReplacementsOverTheLimitSkipOnlyTheirCase) {
  // D of 250 characters: D\hxcmgr32.exe and D\hxcpub.hlp are too long, the
  // uninstaller marker (its short form, 8.3 names) still fits.
  const std::string dir = "C:\\" + std::string(247, 'd');
  Machine m;
  m.image.Set("CurrentDir", dir);
  m.image.MakeDir(dir);
  m.Group("\"Old\",\"" + dir + "\\hxcmgr32.exe\",C:\\ZAD,,0\r\n");
  EXPECT_EQ(m.Run((dir + "\\").c_str()), kAskZad);
}

TEST(ProgmanGroups, RefusedCommandEndsOnlyItsSequence) {
  Machine m;
  m.image.Set("Refuse", "[ReplaceItem(\"Old\")]", "ProgramManager");
  m.Group("\"Old\",\"C:\\ZAD\\hxcmgr32.exe\",C:\\ZAD,,0\r\n" + kUninstallLine + "\r\n");
  std::vector<std::string> expected = Join(kAskZad, {Ok("[CreateGroup(\"ZAD\")]"), Refused("[ReplaceItem(\"Old\")]"),
                                                     Ok("[CreateGroup(\"ZAD\")]"), Ok(kManagerAdd)});
  expected = Join(expected, {Ok("[CreateGroup(\"ZAD\")]"), Ok("[ReplaceItem(Uninstall ZAD)]"),
                             Ok("[AddItem(,\"Uninstall ZAD\",\"\",0,,,\"\")]"), Ok("[CreateGroup(\"ZAD\")]"),
                             Ok(kUninstallAdd)});
  EXPECT_EQ(m.Run(), expected);
}

TEST(ProgmanGroups, GroupThatNeverAnswersIsSkipped) {
  Machine m;
  m.image.Set("Silent", "Slow", "ProgramManager");
  m.Reply("Groups", BYTES("Slow\r\nMissing\r\nZAD\r\n\0"));
  m.Reply("ZAD", "\"ZAD\"\r\n\"Old\",\"C:\\ZAD\\hxcmgr32.exe\",C:\\ZAD,,0\r\n" + std::string(1, '\0'));
  EXPECT_EQ(m.Run(), Join({Asked("Groups"), Asked("Slow", "timed out"), Asked("Missing", "refused"), Asked("ZAD")},
                          Replace("ZAD", "\"Old\"", kManagerAdd)));
}

}  // namespace

namespace {

// The uninstall entry is updated last, whether Program Manager answered or not.
TEST(ProgmanGroups, UninstallEntryIsUpdatedLast) {
  const struct {
    const char* what;
    const char* running;
    std::string dir;
  } rows[] = {
      {"Program Manager running", "1", "C:\\ZAD"},
      {"Program Manager not running", "0", "C:\\ZAD"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Machine m;
    m.image.Set("Running", r.running, "ProgramManager");
    m.image.Set("CurrentDir", r.dir);
    m.image.MakeDir(r.dir);
    std::string escaped;
    for (char c : r.dir) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    m.image.WriteRegistry(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZAD]\r\n"
        "\"UninstallString\"=\"" + escaped + "\\\\UNINST.EXE\"\r\n");
    m.Group("\"Old\",\"" + r.dir + "\\hxcmgr32.exe\",C:\\ZAD,,0\r\n");
    m.Run((r.dir + "\\").c_str());
    HKEY hKey = NULL;
    char szValue[300] = "";
    DWORD cb = sizeof(szValue);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZAD", 0,
                            KEY_READ, &hKey),
              ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(hKey, "UninstallString", NULL, NULL, (LPBYTE)szValue, &cb), ERROR_SUCCESS);
    RegCloseKey(hKey);
    EXPECT_EQ(std::string(szValue), r.dir + "\\UNINST.EXE -c\"" + r.dir + "\\uninstlx.dll\"");
  }
}

}  // namespace
