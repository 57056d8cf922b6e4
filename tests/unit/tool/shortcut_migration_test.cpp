// The Start Menu and Desktop walk: shortcuts to the former manager and help
// file pointed at the new ones, everything else left alone, the desktop
// shortcut re-created, and paths that do not fit skipped.
#include <string>
#include <vector>

#include "core/apis.h"
#include "shell_fixture.h"

namespace {

const std::string kDir = "C:\\ZAD";
const std::string kMenu = "C:\\Menu";
const std::string kDesk = "C:\\Desk";
const std::string kTitle = "ZAD Connection Manager";
const std::string kManager = kDir + "\\lx.exe";
const std::string kFormer = kDir + "\\hxcmgr32.exe";

class ShortcutTest : public ShellTest {
 protected:
  void Prepare(const std::string& extraRegistry = "") {
    image->WriteRegistry(std::string("[") + kShellFolders + "]\r\n\"Common Start Menu\"=\"C:\\\\Menu\"\r\n" +
                         "\"Common Desktop\"=\"C:\\\\Desk\"\r\n\"Common Programs\"=\"C:\\\\Menu\\\\Programs\"\r\n" +
                         "[HKEY_LOCAL_MACHINE\\Software\\Classes\\.lnk]\r\n@=\"lnkfile\"\r\n"
                         "[HKEY_LOCAL_MACHINE\\Software\\Classes\\lnkfile]\r\n\"IsShortcut\"=\"\"\r\n"
                         "[HKEY_LOCAL_MACHINE\\Software\\Velmor\\ZAD Client]\r\n" +
                         extraRegistry);
    image->WriteFile(kManager, "MZ");
    image->MakeDir(kMenu);
    image->MakeDir(kDesk);
  }
  void Migrate() { MigrateShellShortcuts((kDir + "\\").c_str(), kTitle.c_str()); }
  // The paths of a walk of one tree on its own.
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_TRUE(MakeShortcutPaths(&paths_, kDir.c_str(), kTitle.c_str()));
  }
  SHORTCUT_PATHS paths_;
};

TEST_F(ShortcutTest, OldShortcutsArePointedAtTheNewFiles) {
  const struct {
    std::string link, target, workingDir;
    std::string after;     // the link afterwards: "target | dir", or "" when gone
    std::string newLink;   // a shortcut made in its place ("" none), and its fields
    std::string newAfter;
  } rows[] = {
      {kMenu + "\\Programs\\ZAD\\Old Manager.lnk", kFormer, "C:\\Work", "", kMenu + "\\Programs\\ZAD\\" + kTitle + ".lnk",
       kManager + " | C:\\Work"},
      // Case aside, the same path.
      {kMenu + "\\Upper\\Old.lnk", "c:\\zad\\HXCMGR32.EXE", "C:\\W", "", kMenu + "\\Upper\\" + kTitle + ".lnk",
       kManager + " | C:\\W"},
      // The help shortcut keeps its name.
      {kMenu + "\\Programs\\ZAD\\Help.lnk", kDir + "\\hxcpub.hlp", "C:\\HelpDir", kDir + "\\lxguide.hlp | C:\\HelpDir",
       "", ""},
      // Already named after the item title: written over, not deleted.
      {kMenu + "\\Again\\" + kTitle + ".lnk", kFormer, "C:\\W2", kManager + " | C:\\W2", "", ""},
      // The comparison is on the whole path: a short name or another
      // directory is another target.
      {kMenu + "\\Short.lnk", "C:\\ZAD\\HXCMGR~1.EXE", "C:\\W", "C:\\ZAD\\HXCMGR~1.EXE | C:\\W", "", ""},
      {kMenu + "\\Other.lnk", "C:\\OTHER\\hxcmgr32.exe", "C:\\W", "C:\\OTHER\\hxcmgr32.exe | C:\\W", "", ""},
      {kMenu + "\\Longer.lnk", kFormer + "x", "C:\\W", kFormer + "x | C:\\W", "", ""},
      // The desktop tree is walked as well.
      {kDesk + "\\Tools\\Manager.lnk", kFormer, "C:\\D", "", kDesk + "\\Tools\\" + kTitle + ".lnk", kManager + " | C:\\D"},
  };
  Prepare();
  LoadWithCom();
  for (const auto& r : rows) {
    image->MakeDir(r.link.substr(0, r.link.rfind('\\')));
    WriteLink(r.link, r.target, r.workingDir);
  }
  image->WriteFile(kMenu + "\\NoLink.lnk", "not a link");
  Migrate();

  for (const auto& r : rows) {
    SCOPED_TRACE(r.link);
    if (r.after.empty()) {
      EXPECT_FALSE(image->Exists(r.link));
    } else {
      EXPECT_EQ(LinkTarget(r.link), r.after);
    }
    if (!r.newLink.empty()) EXPECT_EQ(LinkTarget(r.newLink), r.newAfter);
  }
  EXPECT_EQ(image->ReadFile(kMenu + "\\NoLink.lnk"), "not a link");
  // The desktop shortcut, moved to its own class.
  EXPECT_FALSE(image->Exists(kDesk + "\\" + kTitle + ".lnk"));
  EXPECT_EQ(LinkTarget(kDesk + "\\" + kTitle + ".lnk2"), kManager + " | " + kDir);
}

// Each folder is listed once for its shortcuts and its subfolders: a
// shortcut is what "*.lnk" finds (also by its 8.3 name), a folder named like
// a shortcut is walked as a folder, and other files are left alone.
TEST_F(ShortcutTest, OneListingOfEachFolderFindsShortcutsAndSubfolders) {
  Prepare();
  LoadWithCom();
  image->MakeDir(kMenu + "\\Programs\\ZAD");
  image->MakeDir(kMenu + "\\Folder.lnk");
  WriteLink(kMenu + "\\Programs\\ZAD\\Old.lnkx", kFormer, "C:\\W1");  // 8.3 name OLD~1.LNK
  WriteLink(kMenu + "\\Folder.lnk\\Inner.lnk", kFormer, "C:\\W2");
  WriteLink(kMenu + "\\Help.lnk.txt", kFormer, "C:\\W3");  // no shortcut by either name
  const int listingsBefore = machine->CallCount(winsim::Api::FindFirstFileA);
  MigrateShortcutTree(kMenu.c_str(), &paths_);
  EXPECT_FALSE(image->Exists(kMenu + "\\Programs\\ZAD\\Old.lnkx"));
  EXPECT_EQ(LinkTarget(kMenu + "\\Programs\\ZAD\\" + kTitle + ".lnk"), kManager + " | C:\\W1");
  EXPECT_FALSE(image->Exists(kMenu + "\\Folder.lnk\\Inner.lnk"));
  EXPECT_EQ(LinkTarget(kMenu + "\\Folder.lnk\\" + kTitle + ".lnk"), kManager + " | C:\\W2");
  EXPECT_EQ(LinkTarget(kMenu + "\\Help.lnk.txt"), kFormer + " | C:\\W3");
  // Menu, Programs, ZAD and Folder.lnk: one listing each.
  EXPECT_EQ(machine->CallCount(winsim::Api::FindFirstFileA) - listingsBefore, 4);
}

TEST_F(ShortcutTest, OldShortcutStaysWhenTheNewOneCannotBeWritten) {
  // A folder stands where the new shortcut would go.
  Prepare();
  image->MakeDir(kMenu + "\\Blocked\\" + kTitle + ".lnk");
  LoadWithCom();
  WriteLink(kMenu + "\\Blocked\\Old.lnk", kFormer, "C:\\W");
  Migrate();
  EXPECT_EQ(LinkTarget(kMenu + "\\Blocked\\Old.lnk"), kFormer + " | C:\\W");
}

TEST_F(ShortcutTest, DesktopShortcutFollowsTheManager) {
  const struct {
    const char* name;
    bool manager;
    std::string lnk2After;  // "" none
  } rows[] = {
      {"manager there", true, kManager + " | " + kDir},
      // A shortcut to a program that is not there is not left behind.
      {"manager missing", false, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Fresh();
    Prepare();
    LoadWithCom();
    WriteLink(kDesk + "\\" + kTitle + ".lnk", "C:\\Earlier\\lx.exe", "C:\\Earlier");
    if (!r.manager) DeleteFileA(kManager.c_str());
    Migrate();
    EXPECT_FALSE(image->Exists(kDesk + "\\" + kTitle + ".lnk"));
    if (r.lnk2After.empty()) {
      EXPECT_FALSE(image->Exists(kDesk + "\\" + kTitle + ".lnk2"));
    } else {
      EXPECT_EQ(LinkTarget(kDesk + "\\" + kTitle + ".lnk2"), r.lnk2After);
    }
    EXPECT_EQ(Value("HKEY_LOCAL_MACHINE\\Software\\Velmor\\ZAD Client", "DeskTopLink"),
              "\\Desk\\" + kTitle + ".lnk2");
  }
}

TEST_F(ShortcutTest, PathsThatDoNotFitAreSkipped) {
  // A folder of 240 characters: its shortcut's path fits, the new name's
  // does not (267), so the old one stays rather than a cut name being
  // written; in a folder of 201 characters the new name fits and the
  // shortcut is replaced.
  const std::string deep = kMenu + "\\" + std::string(240 - kMenu.size() - 1, 'd');
  const std::string sibling = kMenu + "\\" + std::string(200, 's');
  Prepare();
  image->MakeDir(deep);
  image->MakeDir(sibling);
  LoadWithCom();
  WriteLink(deep + "\\a.lnk", kFormer, "C:\\W");
  WriteLink(sibling + "\\a.lnk", kFormer, "C:\\W");
  Migrate();
  EXPECT_EQ(LinkTarget(deep + "\\a.lnk"), kFormer + " | C:\\W");
  EXPECT_FALSE(image->Exists(sibling + "\\a.lnk"));
  EXPECT_EQ(LinkTarget(sibling + "\\" + kTitle + ".lnk"), kManager + " | C:\\W");
}

TEST_F(ShortcutTest, DoubleByteTrailBytesAreNoLetters) {
  // On code page 932 the second byte of a double-byte character can be a
  // letter's byte: "\x83\x41" and "\x83\x61" are two characters, not one in
  // two cases, and a shortcut into the other folder is not the manager's.
  image->Set("CodePage", "932");
  const std::string dir = "C:\\\x83\x41";
  const std::string other = "C:\\\x83\x61";
  image->WriteRegistry(std::string("[") + kShellFolders + "]\r\n\"Common Start Menu\"=\"C:\\\\Menu\"\r\n");
  image->WriteFile(dir + "\\lx.exe", "MZ");
  image->MakeDir(kMenu);
  LoadWithCom();
  WriteLink(kMenu + "\\Other.lnk", other + "\\hxcmgr32.exe", "C:\\W");
  WriteLink(kMenu + "\\Same.lnk", dir + "\\HXCMGR32.EXE", "C:\\W");
  MigrateShellShortcuts((dir + "\\").c_str(), kTitle.c_str());
  EXPECT_EQ(LinkTarget(kMenu + "\\Other.lnk"), other + "\\hxcmgr32.exe | C:\\W");
  EXPECT_FALSE(image->Exists(kMenu + "\\Same.lnk"));
  EXPECT_EQ(LinkTarget(kMenu + "\\" + kTitle + ".lnk"), dir + "\\lx.exe | C:\\W");
}

TEST_F(ShortcutTest, NoFolderNoWalkButTheUninstallEntry) {
  // Without shell folders nothing is walked or made, not even in the current
  // drive's root; the uninstall entry is still updated.
  image->Set("CurrentDir", kDir);
  image->WriteRegistry(std::string("[") + kShellFolders + "]\r\n\"Common Start Menu\"=\"\"\r\n" +
                       "\"Common Desktop\"=\"Desk\"\r\n" + "[" + kUninstall + "\\ZAD]\r\n" +
                       "\"UninstallString\"=\"C:\\\\un.exe -f\\\"C:\\\\ZAD\\\\x.isu\\\"\"\r\n");
  image->WriteFile(kManager, "MZ");
  LoadWithCom();
  WriteLink("C:\\Root.lnk", kFormer, "C:\\W");
  WriteLink(kDir + "\\Desk.lnk", kFormer, "C:\\W");
  Migrate();
  EXPECT_EQ(LinkTarget("C:\\Root.lnk"), kFormer + " | C:\\W");
  EXPECT_EQ(LinkTarget(kDir + "\\Desk.lnk"), kFormer + " | C:\\W");
  EXPECT_FALSE(image->Exists("C:\\" + kTitle + ".lnk"));
  EXPECT_FALSE(image->Exists(kDir + "\\Desk\\" + kTitle + ".lnk2"));
  EXPECT_EQ(Value(std::string(kUninstall) + "\\ZAD", "UninstallString"),
            "C:\\un.exe -f\"C:\\ZAD\\x.isu\" -c\"C:\\ZAD\\uninstlx.dll\"");
}

TEST_F(ShortcutTest, UninstallerShortcutsGainTheOption) {
  const std::string folder = kMenu + "\\Programs\\ZAD Client";
  const std::string option = " -c" + kDir + "\\uninstlx.dll";
  // 261 characters with the option; one fewer fits.
  const std::string longArgs = "-f" + std::string(260 - 2 - option.size() + 1, 'a');
  const std::string fitArgs = "-f" + std::string(260 - 2 - option.size(), 'a');
  const struct {
    const char* name;
    std::string arguments, after;
  } rows[] = {
      {"Uninstall.lnk", "-f\"C:\\ZAD\\x.isu\"", "-f\"C:\\ZAD\\x.isu\"" + option},
      {"Later.lnk", "-y -fC:\\x.isu", "-y -fC:\\x.isu" + option},
      {"Done.lnk", "-fC:\\x.isu -cC:\\ZAD\\uninstlx.dll", "-fC:\\x.isu -cC:\\ZAD\\uninstlx.dll"},
      // No "-f" option: "C:\my-files" only holds the letters.
      {"Files.lnk", "C:\\my-files\\a.txt", "C:\\my-files\\a.txt"},
      {"Corp.lnk", "-fC:\\my-corp\\x.isu", "-fC:\\my-corp\\x.isu" + option},
      {"Long.lnk", longArgs, longArgs},
      {"Fits.lnk", fitArgs, fitArgs + option},
  };
  image->Set("CurrentDir", kDir);
  Prepare("[" + std::string(kUninstall) + "\\ZAD Client]\r\n\"UninstallString\"=\"C:\\\\ZAD\\\\un.exe\"\r\n");
  image->MakeDir(folder);
  LoadWithCom();
  for (const auto& r : rows) WriteLink(folder + "\\" + r.name, "C:\\ZAD\\un.exe", kDir, r.arguments);
  UpdateUninstallEntries();
  for (const auto& r : rows) EXPECT_EQ(LinkArguments(folder + "\\" + r.name), r.after) << r.name;
  // The other fields stay.
  EXPECT_EQ(LinkTarget(folder + "\\Uninstall.lnk"), "C:\\ZAD\\un.exe | " + kDir);
}

TEST_F(ShellTest, LinkPathsThatDoNotFitFailBeforeAnyObject) {
  // Counted in UTF-16 units: on code page 932 a path of double-byte
  // characters fits in half its bytes.
  const struct {
    const char* codePage;
    std::string path;
    bool save, load;  // the path reaches the object (Save / Load)
    bool saved;       // and the file is written
  } rows[] = {
      {"1252", "C:\\" + std::string(251, 'x') + ".lnk", true, true, true},       // 258 characters
      {"1252", "C:\\" + std::string(252, 'x') + ".lnk", false, true, false},     // 259
      {"1252", "C:\\" + std::string(253, 'x') + ".lnk", false, true, false},     // 260
      {"1252", "C:\\" + std::string(254, 'x') + ".lnk", false, false, false},    // 261
      {"932", "C:\\" + std::string(300, '\x88') + ".lnk", true, true, false},    // 157 units
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path.size());
    Fresh();
    image->Set("CodePage", r.codePage);
    LoadWithCom();
    // (No such file yet: the read fails either way, before or at Load.)
    char target[MIGRATE_CCH_PATH] = "junk", dir[MIGRATE_CCH_PATH] = "junk";
    int before = machine->CallCount(winsim::Api::CoCreateInstance);
    EXPECT_TRUE(FAILED(ReadShortcutTarget(r.path.c_str(), target, sizeof(target), dir, sizeof(dir))));
    EXPECT_EQ(machine->CallCount(winsim::Api::CoCreateInstance) - before, r.load ? 1 : 0);
    EXPECT_STREQ(target, "");
    EXPECT_STREQ(dir, "");
    before = machine->CallCount(winsim::Api::CoCreateInstance);
    HRESULT hr = CreateShortcut(r.path.c_str(), "C:\\x.exe", "C:\\", NULL);
    // (Whether the platform then takes a name of more than 259 bytes is its
    // own business, not measured here: only the code page 1252 rows say.)
    if (std::string(r.codePage) == "1252") EXPECT_EQ(SUCCEEDED(hr), r.saved) << std::hex << hr;
    EXPECT_EQ(machine->CallCount(winsim::Api::CoCreateInstance) - before, r.save ? 1 : 0);
  }
}

TEST_F(ShellTest, ArgumentsChangeAloneAndNonLinksStayEmpty) {
  LoadWithCom();
  ASSERT_TRUE(SUCCEEDED(CreateShortcut("C:\\a.lnk", "C:\\x.exe", "C:\\wd", "About x")));
  ASSERT_TRUE(SUCCEEDED(SetShortcutArguments("C:\\a.lnk", "-f y")));
  EXPECT_EQ(LinkTarget("C:\\a.lnk"), "C:\\x.exe | C:\\wd");
  EXPECT_EQ(LinkArguments("C:\\a.lnk"), "-f y");

  image->WriteFile("C:\\no.lnk", "no link");
  char target[MIGRATE_CCH_PATH] = "junk", dir[MIGRATE_CCH_PATH] = "junk", args[MIGRATE_CCH_PATH] = "junk";
  EXPECT_TRUE(FAILED(ReadShortcutTarget("C:\\no.lnk", target, sizeof(target), dir, sizeof(dir))));
  EXPECT_TRUE(FAILED(ReadShortcutArguments("C:\\no.lnk", args, sizeof(args))));
  EXPECT_TRUE(FAILED(SetShortcutArguments("C:\\no.lnk", "-c")));
  EXPECT_STREQ(target, "");
  EXPECT_STREQ(dir, "");
  EXPECT_STREQ(args, "");
  EXPECT_EQ(image->ReadFile("C:\\no.lnk"), "no link");
}

// A field the link object refuses fails the shortcut, which is then not
// saved: the help shortcut written over keeps pointing at the old help file
// (the fault sweep found it saved without its target, and a second run then
// no longer knew it). The rest of the walk goes on.
TEST_F(ShortcutTest, AFieldRefusedLeavesTheOldShortcut) {
  const char* const calls[] = {"IShellLinkA_SetPath", "IShellLinkA_SetWorkingDirectory",
                               "IShellLinkA_SetDescription"};
  for (const char* call : calls) {
    SCOPED_TRACE(call);
    Fresh();
    Prepare();
    const std::string help = kMenu + "\\Help.lnk";
    LoadWithCom();
    ASSERT_TRUE(SUCCEEDED(CreateShortcut(help.c_str(), (kDir + "\\hxcpub.hlp").c_str(), "C:\\HelpDir", NULL)));
    const std::string before = image->ReadFile(help);
    // The next call of it (a rule counts from when it is added) is the help
    // shortcut's, written over.
    ASSERT_TRUE(machine->AddFault(call, 1, ERROR_ACCESS_DENIED));
    Migrate();
    EXPECT_EQ(image->ReadFile(help), before);
    EXPECT_EQ(LinkTarget(help), kDir + "\\hxcpub.hlp | C:\\HelpDir");
  }
}

}  // namespace
