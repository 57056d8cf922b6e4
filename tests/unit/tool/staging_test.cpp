// Staging of profile files: backup and shipped-copy names, what each flag
// word does, long names, and staged files in use on NT and Windows 9x.
#include <string>
#include <vector>

#include "profile_fixture.h"

namespace {

const char* const kIni = "C:\\ZAD\\FILE.INI";
const char* const kBak = "C:\\ZAD\\FILE.Bak";
const char* const kSrc = "C:\\ZAD\\FILE.Src";

TEST_F(ProfileTest, BackupAndShippedCopyNames) {
  const std::string dir259 = "C:\\" + std::string(200, 'd') + "\\" + std::string(55, 'n');  // 259 characters
  const struct {
    const char* codePage;
    std::string path;
    const char* extension;
    size_t cch;
    bool ok;
    std::string name;
  } rows[] = {
      {"1252", "C:\\ZAD\\STACKS.INI", ".Bak", PROFILE_CCH_SIBLING, true, "C:\\ZAD\\STACKS.Bak"},
      {"1252", "C:\\ZAD\\STACKS.INI", ".Src", PROFILE_CCH_SIBLING, true, "C:\\ZAD\\STACKS.Src"},
      {"1252", "C:\\ZAD\\STACKS", ".Bak", PROFILE_CCH_SIBLING, true, "C:\\ZAD\\STACKS.Bak"},
      {"1252", "C:\\ZAD\\a.b.c", ".Bak", PROFILE_CCH_SIBLING, true, "C:\\ZAD\\a.b.Bak"},
      {"1252", "STACKS.INI", ".Bak", PROFILE_CCH_SIBLING, true, "STACKS.Bak"},
      // A dot in a folder name is no extension.
      {"1252", "C:\\ZAD.2\\STACKS", ".Bak", PROFILE_CCH_SIBLING, true, "C:\\ZAD.2\\STACKS.Bak"},
      // On 932, 0x95 0x5C is one character: the last component is "B.C\x95\x5CD".
      {"932", "C:\\A\\B.C\x95\x5C" "D", ".Bak", PROFILE_CCH_SIBLING, true, "C:\\A\\B.Bak"},
      {"1252", "C:\\A\\B.C\x95\x5C" "D", ".Bak", PROFILE_CCH_SIBLING, true, "C:\\A\\B.C\x95\x5C" "D.Bak"},
      // Buffer edges: 263 characters fit the 264 bytes, 264 do not.
      {"1252", dir259, ".Bak", PROFILE_CCH_SIBLING, true, dir259 + ".Bak"},
      {"1252", dir259 + "x", ".Bak", PROFILE_CCH_SIBLING, false, ""},
      {"1252", "AB.INI", ".Bak", 7, true, "AB.Bak"},
      {"1252", "AB.INI", ".Bak", 6, false, ""},
  };
  for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
    const auto& r = rows[i];
    SCOPED_TRACE("row " + std::to_string(i) + ": " + r.path.substr(0, 40));
    Fresh();
    image->Set("CodePage", r.codePage);
    Load();
    char name[PROFILE_CCH_SIBLING];
    memset(name, '#', sizeof(name));
    EXPECT_EQ(MakeSiblingName(name, r.cch, r.path.c_str(), r.extension) != FALSE, r.ok);
    EXPECT_EQ(std::string(name), r.name);
  }
}

TEST_F(ProfileTest, StageFileFlagWords) {
  const char* const none = "<none>";
  const struct {
    DWORD flags;
    bool file, shipped;
    bool existed;
    const char *fileAfter, *backupAfter;
  } rows[] = {
      {0, true, true, true, "old", none},                                     // locate only
      {0, false, true, false, none, none},
      {STAGE_BACKUP, true, true, true, "old", "old"},
      {STAGE_RESTORE, true, true, true, "new", none},
      {STAGE_RESTORE_IF_MISSING, true, true, true, "old", none},
      {STAGE_BACKUP | STAGE_RESTORE, true, true, true, "new", "old"},
      {STAGE_BACKUP | STAGE_BACKUP_BY_MOVE, true, true, true, none, "old"},
      {5, true, true, true, "old", "old"},                                    // RAVAROZU.INI, SERVERS.INI
      {5, false, true, false, "new", none},
      {5, false, false, false, none, none},
      {11, true, true, true, "new", "old"},                                   // STACKS.INI
      {11, false, true, false, "new", none},
      // No shipped copy to take the file's place: backed up by copy, kept.
      {11, true, false, true, "old", "old"},
  };
  for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
    const auto& r = rows[i];
    SCOPED_TRACE("row " + std::to_string(i) + ": flags " + std::to_string(r.flags));
    Fresh();
    if (r.file) image->WriteFile(kIni, "old");
    if (r.shipped) image->WriteFile(kSrc, "new");
    image->WriteFile(kBak, "earlier");
    Load();
    char path[MIGRATE_CCH_PATH];
    memset(path, '#', sizeof(path));
    EXPECT_EQ(StageFile("FILE.INI", "C:\\ZAD\\", r.flags, path, sizeof(path), NULL) != FALSE, r.existed);
    EXPECT_EQ(std::string(path), r.existed ? kIni : "");
    EXPECT_EQ(image->Exists(kIni) ? image->ReadFile(kIni) : none, std::string(r.fileAfter));
    std::string backup = image->ReadFile(kBak);
    EXPECT_EQ(backup == "earlier" ? none : backup, std::string(r.backupAfter));
    EXPECT_EQ(image->Exists(kSrc), r.shipped);  // the shipped copy stays
    EXPECT_EQ(Boxes().size(), 0u) << BoxTexts();
    EXPECT_FALSE(g_bRestartNeeded);
  }
}

TEST_F(ProfileTest, ReadOnlyFileAndBackupAreBackedUp) {
  image->WriteFile(kIni, "old");
  image->WriteFile(kBak, "earlier");
  image->Set(kIni, "R", "Attributes");
  image->Set(kBak, "RA", "Attributes");
  Load();
  char path[MIGRATE_CCH_PATH];
  EXPECT_TRUE(StageFile("FILE.INI", "C:\\ZAD\\", 5, path, sizeof(path), NULL));
  EXPECT_EQ(image->ReadFile(kBak), "old");
  EXPECT_EQ(GetFileAttributesA(kIni) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(GetFileAttributesA(kBak) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(Boxes().size(), 0u) << BoxTexts();
}

TEST_F(ProfileTest, StageFileNeverActsOnACutName) {
  // "FILE.INI" is 8 characters; a directory of 251 makes the path 259.
  const std::string dir251 = "C:\\" + std::string(200, 'd') + "\\" + std::string(46, 'e') + "\\";
  const std::string dir252 = "C:\\" + std::string(200, 'd') + "\\" + std::string(47, 'e') + "\\";
  const struct {
    std::string directory;
    const char* name;
    DWORD flags;
    bool existed;
    bool installed;
    size_t boxes;
  } rows[] = {
      {dir251, "FILE.INI", 11, true, true, 0},
      {dir252, "FILE.INI", 11, false, false, 1},
      {dir252, "FILE.INI", 11 | STAGE_QUIET, false, false, 0},
      {dir252, "FILE.INI", 0, false, false, 0},
      {dir251, "", 27, false, false, 0},  // no name: the directory itself is never staged
  };
  for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
    const auto& r = rows[i];
    SCOPED_TRACE("row " + std::to_string(i));
    Fresh();
    image->WriteFile(r.directory + "FILE.INI", "old");
    image->WriteFile(r.directory + "FILE.Src", "new");
    Load();
    char path[MIGRATE_CCH_PATH];
    EXPECT_EQ(StageFile(r.name, r.directory.c_str(), r.flags, path, sizeof(path), NULL) != FALSE, r.existed);
    EXPECT_EQ(image->ReadFile(r.directory + "FILE.INI"), r.installed ? "new" : "old");
    EXPECT_EQ(image->Exists(r.directory + "FILE.Bak"), r.installed);
    std::vector<Box> boxes = Boxes();
    ASSERT_EQ(boxes.size(), r.boxes) << BoxTexts();
    if (r.boxes > 0) {
      EXPECT_EQ(boxes[0].text, "Error 111: the file \"FILE.INI\" could not be copied to \"" + r.directory +
                                   "\".\n\nThe file name is too long.\r\n");
      EXPECT_EQ(boxes[0].style, "0x00000030");
    }
  }
}

TEST_F(ProfileTest, EmptyNameLeavesADottedInstallDirectoryAlone) {
  image->WriteFile("C:\\ZAD.2\\FILE.INI", "old");
  image->WriteFile("C:\\ZAD.Src", "stray");
  Load();
  char path[MIGRATE_CCH_PATH];
  EXPECT_FALSE(StageFile("", "C:\\ZAD.2\\", 27, path, sizeof(path), NULL));
  EXPECT_EQ(image->ReadFile("C:\\ZAD.2\\FILE.INI"), "old");
  EXPECT_FALSE(image->Exists("C:\\ZAD.Bak"));
  EXPECT_EQ(Boxes().size(), 0u) << BoxTexts();
}

// A staged file that another process holds, by platform: after the restart
// the backup holds the old file and the file the shipped copy.
TEST_F(ProfileTest, FileInUseIsStagedThroughTheRestart) {
  const char* const dir = "C:\\Program Files\\ZAD Client\\";
  const std::string ini = std::string(dir) + "STACKS.INI";
  const std::string bak = std::string(dir) + "STACKS.Bak";
  const std::string src = std::string(dir) + "STACKS.Src";
  const struct {
    const char* platform;
    const char* version;
    const char* held;
    DWORD flags;
  } rows[] = {
      {"NT", "5.1", "locked", 11},
      {"NT", "4.0", "locked", 11},
      {"9x", "4.10", "locked", 11},
      {"9x", "4.0", "locked", 11},
  };
  for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
    const auto& r = rows[i];
    SCOPED_TRACE(std::string("row ") + std::to_string(i) + ": " + r.platform + " " + r.version + " " + r.held);
    Fresh();
    image->Set("Platform", r.platform);
    image->Set("Version", r.version);
    image->WriteFile(ini, "old");
    image->WriteFile(src, "new");
    image->Set(ini, r.held, "InUse");
    Load();
    char path[MIGRATE_CCH_PATH];
    EXPECT_TRUE(StageFile("STACKS.INI", dir, r.flags, path, sizeof(path), NULL));
    EXPECT_EQ(Boxes().size(), 0u) << BoxTexts();
    EXPECT_TRUE(g_bRestartNeeded);
    Restart();
    EXPECT_EQ(image->ReadFile(ini), "new");
    EXPECT_EQ(image->ReadFile(bak), "old");
    EXPECT_EQ(image->ReadFile(src), "new");
    WIN32_FIND_DATAA find;
    HANDLE hFind = FindFirstFileA((std::string(dir) + "QVN*").c_str(), &find);
    EXPECT_EQ(hFind, INVALID_HANDLE_VALUE) << "left over: " << find.cFileName;
    if (hFind != INVALID_HANDLE_VALUE) FindClose(hFind);
  }
}

TEST_F(ProfileTest, Windows9xRenamesBackupBeforeReplacement) {
  // The order of the [Rename] lines is what makes the result: the old file
  // must reach its backup name before the shipped copy takes its name.
  const char* const dir = "C:\\Program Files\\ZAD Client\\";
  const std::string ini = std::string(dir) + "STACKS.INI";
  image->Set("Platform", "9x");
  image->Set("Version", "4.10");
  image->WriteFile(ini, "old");
  image->WriteFile(std::string(dir) + "STACKS.Src", "new");
  image->Set(ini, "locked", "InUse");
  Load();
  char path[MIGRATE_CCH_PATH];
  ASSERT_TRUE(StageFile("STACKS.INI", dir, 11, path, sizeof(path), NULL));

  char shortIni[MAX_PATH], shortBak[MAX_PATH];
  ASSERT_GT(GetShortPathNameA(ini.c_str(), shortIni, sizeof(shortIni)), 0u);
  // The backup exists, empty, so that it has an 8.3 name for wininit.ini.
  ASSERT_GT(GetShortPathNameA((std::string(dir) + "STACKS.Bak").c_str(), shortBak, sizeof(shortBak)), 0u);
  EXPECT_EQ(image->ReadFile(std::string(dir) + "STACKS.Bak"), "");
  std::vector<std::string> keys = Keys(WininitPath(), "Rename");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], shortBak);
  EXPECT_EQ(Get(WininitPath(), "Rename", keys[0].c_str()), shortIni);
  EXPECT_EQ(keys[1], shortIni);
  const std::string temp = Get(WininitPath(), "Rename", keys[1].c_str());
  EXPECT_NE(temp.find("\\QVN"), std::string::npos) << temp;
  EXPECT_EQ(ReadThrough(temp), "new");
}

// A failed backup is reported, and the file is then kept as it is: the
// shipped copy would replace it with no copy of it left.
TEST_F(ProfileTest, FailedBackupIsReportedAndTheFileKept) {
  // A move that is refused is tried as a copy: both fail here.
  const struct {
    DWORD flags;
    const char* api;
    std::string text;
  } rows[] = {
      {11, "MoveFileExA",
       "Error 5: the file \"C:\\ZAD\\FILE.INI\" could not be moved to \"C:\\ZAD\\FILE.Bak\".\n\nAccess is denied.\r\n"},
      {5, "CopyFileA",
       "Error 5: the file \"C:\\ZAD\\FILE.INI\" could not be copied to \"C:\\ZAD\\FILE.Bak\".\n\nAccess is denied.\r\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.api);
    Fresh();
    image->WriteFile(kIni, "old");
    image->WriteFile(kSrc, "new");
    Load();
    machine->AddFault(r.api, 1, ERROR_ACCESS_DENIED);
    machine->AddFault("CopyFileA", 1, ERROR_ACCESS_DENIED);
    char path[MIGRATE_CCH_PATH];
    EXPECT_TRUE(StageFile("FILE.INI", "C:\\ZAD\\", r.flags, path, sizeof(path), NULL));
    std::vector<Box> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u) << BoxTexts();
    EXPECT_EQ(boxes[0].text, r.text);
    EXPECT_EQ(boxes[0].style, "0x00000030");
    EXPECT_EQ(image->ReadFile(kIni), "old");
    EXPECT_EQ(image->ReadFile(kSrc), "new");
  }
}

TEST_F(ProfileTest, ShippedCopyThatCannotBeInstalledIsReportedUnlessQuiet) {
  const DWORD flags[] = {STAGE_RESTORE, STAGE_RESTORE | STAGE_QUIET};
  for (DWORD f : flags) {
    SCOPED_TRACE("flags " + std::to_string(f));
    Fresh();
    image->WriteFile(kIni, "old");
    image->WriteFile(kSrc, "new");
    image->Set(kIni, "R", "Attributes");
    Load();
    char path[MIGRATE_CCH_PATH];
    EXPECT_TRUE(StageFile("FILE.INI", "C:\\ZAD\\", f, path, sizeof(path), NULL));
    EXPECT_EQ(image->ReadFile(kIni), "old");
    std::vector<Box> boxes = Boxes();
    ASSERT_EQ(boxes.size(), (f & STAGE_QUIET) ? 0u : 1u) << BoxTexts();
    if (!boxes.empty()) {
      EXPECT_EQ(boxes[0].text, "Error 5: the file \"C:\\ZAD\\FILE.Src\" could not be copied to \"C:\\ZAD\\FILE.INI\"."
                               "\n\nAccess is denied.\r\n");
    }
  }
}

}  // namespace

namespace {

// Which file an earlier release left and which one staging made.
TEST_F(ProfileTest, StagedCopiesAndOldFormatBackupsAreTold) {
  const std::string shipped = "[TCP/IP]\r\nModule=TCPIP.DLL\r\n[COM]\r\nModule=SERIAL.DLL\r\n";
  const std::string oldTcp = "[TCP/IP]\r\nModule=OLDTCP.DLL\r\n[COM]\r\nModule=SERIAL.DLL\r\n";
  const struct {
    std::string file;
    const char* backup;  // nullptr: none
    bool staged;
  } rows[] = {
      {"[TCP/IP]\r\nModule=TCPIP.DLL\r\n[COM]\r\nModule=SERIAL.DLL\r\n", nullptr, true},
      {"[COM]\r\nmodule=SERIAL.DLL\r\n[tcp/ip]\r\nModule=TCPIP.DLL\r\n[Custom]\r\nModule=C.DLL\r\n", nullptr,
       true},                                                     // sections added
      {oldTcp, nullptr, false},                                   // one value of its own
      {oldTcp, "[TCP/IP]\r\nModule=OLDTCP.DLL\r\n", true},       // the backup's value, carried from it
      {oldTcp, "[TCP/IP]\r\nModule=V2TCP.DLL\r\n", false},       // neither the shipped value nor the backup's
      {oldTcp, "[Other]\r\nModule=OLDTCP.DLL\r\n", false},       // another entry's value
      {"[TCP/IP]\r\nModule=TCPIP.DLL\r\n", "[COM]\r\n", false},  // an entry missing, from the backup too
      {"[TCP/IP]\r\nModule=TCPIP.DLL\r\n[COM]\r\nModule=\r\n", nullptr, false},  // one empty
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(ShowBytes(r.file));
    Fresh();
    image->WriteFile(kIni, r.file);
    image->WriteFile(kSrc, shipped);
    if (r.backup != nullptr) image->WriteFile(kBak, r.backup);
    image->WriteFile("C:\\ZAD\\EMPTY.Src", "; nothing\r\n");
    Load();
    const char* backup = r.backup != nullptr ? kBak : nullptr;
    EXPECT_EQ(IsStagedCopy(kIni, kSrc, backup), r.staged);
    EXPECT_FALSE(IsStagedCopy(kIni, "C:\\ZAD\\EMPTY.Src", backup));  // a shipped copy without entries says nothing
  }

  const struct {
    const char* file;
    const char* backup;  // nullptr: none
    bool keeps;
  } backups[] = {
      {"[RAVarozu]\r\nVersion=2\r\n", "[RAVarozu]\r\nVersion=1\r\n", true},
      {"[RAVarozu]\r\nVersion=2\r\n", "[RAVarozu]\r\nVersion=2\r\n", false},
      {"[RAVarozu]\r\nVersion=1\r\n", "[RAVarozu]\r\nVersion=1\r\n", false},  // an old file is the one to keep
      {"[RAVarozu]\r\nVersion=2\r\n", nullptr, false},
  };
  for (const auto& b : backups) {
    SCOPED_TRACE(std::string(b.file) + " / " + (b.backup ? b.backup : "none"));
    Fresh();
    image->WriteFile(kIni, b.file);
    if (b.backup) image->WriteFile(kBak, b.backup);
    Load();
    EXPECT_EQ(KeepsOldFormatBackup(kIni), b.keeps);
  }
}

// A work copy takes the file's place in one step, also when another program
// holds the file; one that holds what the file holds leaves it untouched.
TEST_F(ProfileTest, WorkCopiesTakeTheFilesPlace) {
  const char* const work = "C:\\ZAD\\FILE.New";
  const struct {
    const char* platform;
    const char* held;  // nullptr: not held
    const char* workText;
    bool restart;  // something waits for the restart
  } rows[] = {
      {"NT", nullptr, "new", false},
      {"9x", nullptr, "new", false},
      {"NT", "loaded", "new", true},   // moved aside and replaced now; the old copy goes at the restart
      {"9x", "loaded", "new", true},   // Windows 9x keeps a running module in place: replaced then
      {"NT", "loaded", "old", false},  // nothing to change: no restart for nothing
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.platform) + " " + (r.held ? r.held : "free") + " " + r.workText);
    Fresh();
    image->Set("Platform", r.platform);
    image->Set("Version", std::string(r.platform) == "NT" ? "5.1" : "4.10");
    image->WriteFile(kIni, "old");
    image->Set(kIni, "R", "Attributes");
    if (r.held) image->Set(kIni, r.held, "InUse");
    Load();
    char name[PROFILE_CCH_SIBLING];
    ASSERT_TRUE(MakeWorkCopy(kIni, name, sizeof(name)));
    EXPECT_STREQ(name, work);
    EXPECT_EQ(GetFileAttributesA(work) & FILE_ATTRIBUTE_READONLY, 0u);  // the conversion must write it
    image->WriteFile(work, r.workText);
    EXPECT_TRUE(CommitWorkCopy(work, kIni, FALSE, NULL, 0));
    EXPECT_FALSE(image->Exists(work));
    EXPECT_EQ(g_bRestartNeeded != FALSE, r.restart);
    Restart();
    EXPECT_EQ(image->ReadFile(kIni), r.workText);
    EXPECT_EQ(Boxes().size(), 0u) << BoxTexts();
  }
}

}  // namespace
