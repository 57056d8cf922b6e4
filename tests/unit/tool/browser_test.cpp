// The browser step: the path join, the plug-in directories of the three
// registry sources, the folders made for the plug-in files, the deployment
// into one directory and the client engine's command line.
#include <string>
#include <vector>

#include "browser/browser.h"
#include "profile_fixture.h"
#include "steps.h"

namespace {

class BrowserTest : public ProfileTest {
 protected:
  static std::string Long(size_t cch, char c = 'a') { return std::string(cch, c); }

  // The directories the visit runs its action on, in order.
  std::vector<std::string> Visit() {
    std::vector<std::string> found;
    VisitBrowserPluginDirectories(
        [](const char* pszDirectory, void* pContext) {
          static_cast<std::vector<std::string>*>(pContext)->push_back(pszDirectory);
        },
        &found);
    return found;
  }

  // Registry keys and file searches still open (the resource module stays
  // loaded for the whole test).
  size_t KeysAndSearchesLeftOpen() const {
    size_t n = 0;
    for (const auto& h : machine->LeftOpen())
      if (h.kind == winsim::HandleKind::kKey || h.kind == winsim::HandleKind::kFind) n++;
    return n;
  }

  std::vector<std::vector<std::string>> Processes() const {
    std::vector<std::vector<std::string>> started;
    for (const auto& e : machine->events())
      if (e.kind == "Process") started.push_back(e.fields);
    return started;
  }
};

TEST_F(BrowserTest, AppendPathComponentJoinsWithOneBackslashBelow260) {
  const std::string k258 = "C:\\" + Long(255);  // 258 characters
  const struct {
    std::string path, component;
    bool ok;
    std::string after;
  } rows[] = {
      {"C:\\Nav", "program\\plugins", true, "C:\\Nav\\program\\plugins"},
      {"C:\\Nav\\", "program\\plugins", true, "C:\\Nav\\program\\plugins"},
      {"", "plugins", false, ""},
      {k258, "", true, k258 + "\\"},          // 259 characters with the backslash
      {k258, "x", false, k258 + "\\"},        // 260: the backslash stays
      {k258 + "\\", "", true, k258 + "\\"},
      {k258 + "x", "", false, k258 + "x"},    // 259 + a backslash reaches 260
      {"C:\\" + Long(240), Long(15), true, "C:\\" + Long(240) + "\\" + Long(15)},  // 259: exact fit
      {"C:\\" + Long(240), Long(16), false, "C:\\" + Long(240) + "\\"},
  };
  for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); i++) {
    SCOPED_TRACE("row " + std::to_string(i));
    char buf[MIGRATE_CCH_PATH];
    snprintf(buf, sizeof(buf), "%s", rows[i].path.c_str());
    EXPECT_EQ(AppendPathComponent(buf, rows[i].component.c_str()) != FALSE, rows[i].ok);
    EXPECT_EQ(std::string(buf), rows[i].after);
  }
  EXPECT_FALSE(AppendPathComponent(NULL, "x"));
}

TEST_F(BrowserTest, SourcesAreVisitedInOrderAndBadValuesPassedOver) {
  const std::string kUser = "[HKEY_CURRENT_USER\\SOFTWARE\\Netscape\\Netscape Navigator\\Main]\n";
  const std::string kNav = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Netscape\\Netscape Navigator]\n\"CurrentVersion\"=\"4.7 (en)\"\n"
                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Netscape\\Netscape Navigator\\4.7 (en)\\Main]\n";
  const std::string kSix = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Netscape\\Netscape 6]\n\"CurrentVersion\"=\"6.2\"\n"
                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Netscape\\Netscape 6\\6.2\\Main]\n";
  // 261 bytes without a NUL: they fill the buffer and have no end.
  std::string unterminated = "\"Plugins Directory\"=hex(1):43,3a,5c";
  for (int i = 0; i < 258; i++) unterminated += ",61";
  const struct {
    const char* what;
    std::string reg;
    std::vector<std::string> dirs;
  } rows[] = {
      {"none", "", {}},
      {"user", kUser + "\"Install Directory\"=\"C:\\\\Nav\"\n", {"C:\\Nav\\program\\plugins"}},
      {"user, trailing backslash", kUser + "\"Install Directory\"=\"C:\\\\Nav\\\\\"\n", {"C:\\Nav\\program\\plugins"}},
      {"navigator as stored", kNav + "\"Plugins Directory\"=\"C:\\\\Nav\\\\Plugins\\\\\"\n", {"C:\\Nav\\Plugins\\"}},
      {"netscape 6", kSix + "\"Install Directory\"=\"D:\\\\N6\"\n", {"D:\\N6\\plugins"}},
      {"all three in order, one directory twice",
       kUser + "\"Install Directory\"=\"C:\\\\Nav\"\n" + kNav +
           "\"Plugins Directory\"=\"C:\\\\Nav\\\\program\\\\plugins\"\n" + kSix + "\"Install Directory\"=\"D:\\\\N6\"\n",
       {"C:\\Nav\\program\\plugins", "C:\\Nav\\program\\plugins", "D:\\N6\\plugins"}},
      {"no Main key for the version",
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Netscape\\Netscape Navigator]\n\"CurrentVersion\"=\"4.8\"\n" + kSix +
           "\"Install Directory\"=\"D:\\\\N6\"\n",
       {"D:\\N6\\plugins"}},
      {"share", kNav + "\"Plugins Directory\"=\"\\\\\\\\srv\\\\apps\\\\plugins\"\n", {"\\\\srv\\apps\\plugins"}},
      {"empty", kUser + "\"Install Directory\"=\"\"\n", {}},
      {"zero-length", kNav + "\"Plugins Directory\"=hex(1):\n", {}},
      {"relative", kNav + "\"Plugins Directory\"=\"plugins\"\n", {}},
      {"drive-relative", kUser + "\"Install Directory\"=\"C:Nav\"\n", {}},
      {"unterminated", kNav + unterminated + "\n", {}},
      {"too long with program\\plugins", kUser + "\"Install Directory\"=\"C:\\\\" + Long(247) + "\"\n", {}},
      {"empty version",
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Netscape\\Netscape Navigator]\n\"CurrentVersion\"=\"\"\n"
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Netscape\\Netscape Navigator\\Main]\n\"Plugins Directory\"=\"C:\\\\P\"\n",
       {}},
      {"version of 75 characters",
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Netscape\\Netscape Navigator]\n\"CurrentVersion\"=\"" + Long(75) + "\"\n" +
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Netscape\\Netscape Navigator\\" + Long(75) + "\\Main]\n" +
           "\"Plugins Directory\"=\"C:\\\\P\"\n",
       {}},
      {"version of 74 characters",
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Netscape\\Netscape Navigator]\n\"CurrentVersion\"=\"" + Long(74) + "\"\n" +
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Netscape\\Netscape Navigator\\" + Long(74) + "\\Main]\n" +
           "\"Plugins Directory\"=\"C:\\\\P\"\n",
       {"C:\\P"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Fresh();
    image->WriteRegistry("REGEDIT4\n\n" + r.reg);
    Load();
    EXPECT_EQ(Visit(), r.dirs);
    EXPECT_TRUE(KeysAndSearchesLeftOpen() == 0);
  }
}

TEST_F(BrowserTest, EnsureDirectoryMakesTheMissingLevelsFromTheTop) {
  const struct {
    const char* dir;
    bool ok;
    std::vector<std::string> made;
  } rows[] = {
      {"C:\\Nav\\Plugins", true, {}},
      {"C:\\Nav\\Plugins\\", true, {}},
      {"C:\\Nav\\Plugins\\New", true, {"C:\\Nav\\Plugins\\New"}},
      {"C:\\Nav\\A\\B\\C\\", true, {"C:\\Nav\\A", "C:\\Nav\\A\\B", "C:\\Nav\\A\\B\\C"}},
      // The first level below the drive root: the root itself has no entry
      // that FindFirstFileA could find.
      {"C:\\New\\Plugins", true, {"C:\\New", "C:\\New\\Plugins"}},
      {"C:\\", true, {}},
      {"plugins", false, {}},
      {"C:\\Nav\\file.txt\\x", false, {}},
      {"", false, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.dir);
    Fresh();
    image->MakeDir("C:\\Nav\\Plugins");
    image->WriteFile("C:\\Nav\\file.txt", "x");
    Load();
    EXPECT_EQ(EnsureDirectory(r.dir) != FALSE, r.ok);
    for (const auto& d : r.made) EXPECT_EQ(GetFileAttributesA(d.c_str()), (DWORD)FILE_ATTRIBUTE_DIRECTORY) << d;
    EXPECT_EQ(GetFileAttributesA("C:\\Nav\\file.txt\\x"), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(KeysAndSearchesLeftOpen() == 0);
  }
  std::string k260 = "C:\\" + Long(257);
  EXPECT_FALSE(EnsureDirectory(k260.c_str()));
  EXPECT_FALSE(EnsureDirectory(NULL));
}

TEST_F(BrowserTest, OnlyThePresentFilesAndLanguagesAreCopied) {
  image->WriteFile("C:\\ZAD\\npyrpn.dll", "plug");
  image->WriteFile("C:\\ZAD\\ZADClObj.class", "class");
  image->WriteFile("C:\\ZAD\\Resource\\de\\npyrpnUI.DLL", "de");
  image->WriteFile("C:\\ZAD\\Resource\\ja\\ZADClOUI.DLL", "ja");
  image->MakeDir("C:\\Nav");
  Load();
  DeployPluginFiles("C:\\ZAD\\", "C:\\Nav\\Plugins");
  EXPECT_EQ(image->ReadFile("C:\\Nav\\Plugins\\npyrpn.dll"), "plug");
  EXPECT_EQ(image->ReadFile("C:\\Nav\\Plugins\\ZADClObj.class"), "class");
  EXPECT_EQ(image->ReadFile("C:\\Nav\\Plugins\\Resource\\de\\npyrpnUI.DLL"), "de");
  EXPECT_EQ(image->ReadFile("C:\\Nav\\Plugins\\Resource\\ja\\ZADClOUI.DLL"), "ja");
  for (const char* lang : {"en", "fr", "es"}) {
    EXPECT_FALSE(image->Exists(std::string("C:\\Nav\\Plugins\\Resource\\") + lang)) << lang;
  }
  EXPECT_FALSE(g_bRestartNeeded);
  EXPECT_TRUE(KeysAndSearchesLeftOpen() == 0);
}

TEST_F(BrowserTest, AListingThatFailsLeavesNoLibraryBehind) {
  // The language folders are listed first, one FindFirstFileA each in the
  // order en, de, fr, es, ja. A listing that ends on another error than the
  // end of the folder is not trusted: its libraries are looked for by name.
  const DWORD kNetNameDeleted = 64;  // ERROR_NETNAME_DELETED: a network folder gone away
  const std::vector<std::string> kAll = {"npyrpn.dll", "gwxcore.dll", "Resource\\en\\gwxcorUI.DLL",
                                         "Resource\\en\\tcpxseUI.DLL", "Resource\\de\\tcpxseUI.DLL"};
  const struct {
    int occurrence;  // counted from the deployment's start, 0 every call; -1 no fault
    winsim::Api api;
    DWORD error;
    std::vector<std::string> copied;
  } rows[] = {
      {-1, winsim::Api::FindFirstFileA, 0, kAll},
      {1, winsim::Api::FindFirstFileA, ERROR_NOT_ENOUGH_MEMORY, kAll},  // the listing of en
      {2, winsim::Api::FindFirstFileA, kNetNameDeleted, kAll},          // the listing of de
      {1, winsim::Api::FindNextFileA, kNetNameDeleted, kAll},           // en after its first library
      {0, winsim::Api::FindNextFileA, ERROR_NOT_ENOUGH_MEMORY, kAll},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(winsim::ApiName(r.api)) + " " + std::to_string(r.occurrence));
    Fresh();
    image->MakeDir("C:\\Nav");
    for (const auto& f : kAll) image->WriteFile("C:\\ZAD\\" + f, f);
    Load();
    if (r.occurrence > 0) {
      ASSERT_TRUE(machine->AddFault(winsim::ApiName(r.api), machine->CallCount(r.api) + r.occurrence, r.error));
    } else if (r.occurrence == 0) {
      ASSERT_TRUE(machine->AddFault(winsim::ApiName(r.api), 0, r.error));
    }
    DeployPluginFiles("C:\\ZAD", "C:\\Nav\\Plugins");
    if (r.occurrence >= 0) EXPECT_FALSE(machine->firedFaults().empty()) << "the deployment makes the call";
    std::vector<std::string> copied;
    for (const auto& f : kAll)
      if (image->Exists("C:\\Nav\\Plugins\\" + f) && image->ReadFile("C:\\Nav\\Plugins\\" + f) == f) copied.push_back(f);
    EXPECT_EQ(copied, r.copied);
    EXPECT_TRUE(KeysAndSearchesLeftOpen() == 0);
  }
}

TEST_F(BrowserTest, AFolderThatCouldNotBeMadeIsAskedForAgain) {
  // C:\Nav holds nothing: the CreateDirectoryA calls make C:\Nav\Plugins,
  // then ...\Resource and ...\Resource\en for the first library. A folder
  // that failed is made again for the next file into it, and neither it nor
  // the levels above it count as there for the folders below.
  const struct {
    int occurrence;  // the CreateDirectoryA that fails
    std::vector<std::string> present, copied;
  } rows[] = {
      {1, {"npyrpn.dll", "gwxcore.dll"}, {"gwxcore.dll"}},
      {1, {"npyrpn.dll", "Resource\\en\\npyrpnUI.DLL"}, {"Resource\\en\\npyrpnUI.DLL"}},
      {2, {"npyrpn.dll", "Resource\\en\\npyrpnUI.DLL", "Resource\\de\\npyrpnUI.DLL"},
       {"npyrpn.dll", "Resource\\de\\npyrpnUI.DLL"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.occurrence) + " " + r.present.back());
    Fresh();
    image->MakeDir("C:\\Nav");
    for (const auto& f : r.present) image->WriteFile("C:\\ZAD\\" + f, f);
    Load();
    int before = machine->CallCount(winsim::Api::CreateDirectoryA);
    ASSERT_TRUE(machine->AddFault("CreateDirectoryA", before + r.occurrence, ERROR_ACCESS_DENIED));
    DeployPluginFiles("C:\\ZAD", "C:\\Nav\\Plugins");
    EXPECT_EQ(machine->firedFaults().size(), 1u);
    std::vector<std::string> copied;
    for (const auto& f : r.present)
      if (image->Exists("C:\\Nav\\Plugins\\" + f) && image->ReadFile("C:\\Nav\\Plugins\\" + f) == f) copied.push_back(f);
    EXPECT_EQ(copied, r.copied);
  }
}

TEST_F(BrowserTest, ALibraryIsFoundByAnyCaseOfItsNameAndByItsShortName) {
  image->WriteFile("C:\\ZAD\\Resource\\en\\NPYRPNUI.dll", "en");
  image->WriteFile("C:\\ZAD\\Resource\\de\\gwx core library.dll", "de");
  image->Set("C:\\ZAD\\Resource\\de\\gwx core library.dll", "GWXCORUI.DLL", "ShortNames");
  image->WriteFile("C:\\ZAD\\Resource\\fr\\xnpyrpnUI.DLL", "fr");  // ends like a library, is none
  image->MakeDir("C:\\Nav");
  Load();
  DeployPluginFiles("C:\\ZAD\\", "C:\\Nav\\Plugins");
  EXPECT_EQ(image->ReadFile("C:\\Nav\\Plugins\\Resource\\en\\npyrpnUI.DLL"), "en");
  EXPECT_EQ(image->ReadFile("C:\\Nav\\Plugins\\Resource\\de\\gwxcorUI.DLL"), "de");
  EXPECT_FALSE(image->Exists("C:\\Nav\\Plugins\\Resource\\fr"));
  EXPECT_TRUE(KeysAndSearchesLeftOpen() == 0);
}

TEST_F(BrowserTest, NothingToCopyMakesNoFolder) {
  const struct {
    const char* what;
    const char* install;
    const char* plugins;
  } rows[] = {
      {"no files", "C:\\ZAD\\", "C:\\Nav\\Plugins"},
      {"install directory too long for Resource\\en", nullptr, "C:\\Nav\\Plugins"},
      {"plug-in directory too long for Resource\\en", "C:\\ZAD\\", nullptr},
  };
  const std::string kLong = "C:\\" + Long(246);  // 249 + "\Resource\en" reaches 260
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Fresh();
    image->MakeDir("C:\\Nav");
    image->MakeDir("C:\\ZAD");
    if (r.install == nullptr) image->WriteFile(kLong + "\\npyrpn.dll", "plug");
    if (r.plugins == nullptr) image->WriteFile("C:\\ZAD\\npyrpn.dll", "plug");
    Load();
    DeployPluginFiles(r.install ? r.install : (kLong + "\\").c_str(), r.plugins ? r.plugins : kLong.c_str());
    EXPECT_FALSE(image->Exists("C:\\Nav\\Plugins"));
    if (r.plugins == nullptr) EXPECT_FALSE(image->Exists(kLong));
  }
}

TEST_F(BrowserTest, TheInstallDirectoryAsPluginDirectoryKeepsItsFiles) {
  // CopyFileA onto itself fails; the in-use replacement would then move the
  // file aside and have it deleted at the restart.
  for (const char* dir : {"C:\\Program Files\\ZAD\\", "c:\\program files\\zad", "C:\\PROGRA~1\\ZAD",
                          "C:\\Program Files\\ZAD\\Resource\\..\\"}) {
    SCOPED_TRACE(dir);
    Fresh();
    image->WriteFile("C:\\Program Files\\ZAD\\npyrpn.dll", "plug");
    image->WriteFile("C:\\Program Files\\ZAD\\Resource\\en\\npyrpnUI.DLL", "en");
    image->Set("C:\\Program Files", "PROGRA~1", "ShortNames");
    Load();
    DeployPluginFiles("C:\\Program Files\\ZAD\\", dir);
    EXPECT_EQ(image->ReadFile("C:\\Program Files\\ZAD\\npyrpn.dll"), "plug");
    EXPECT_EQ(image->ReadFile("C:\\Program Files\\ZAD\\Resource\\en\\npyrpnUI.DLL"), "en");
    EXPECT_TRUE(PendingRenames().empty());
    EXPECT_FALSE(g_bRestartNeeded);
  }
}

TEST_F(BrowserTest, ATargetInUseIsReplacedThroughTheRestart) {
  image->WriteFile("C:\\ZAD\\npyrpn.dll", "new");
  image->WriteFile("C:\\Nav\\Plugins\\npyrpn.dll", "old");
  image->Set("C:\\Nav\\Plugins\\npyrpn.dll", "loaded", "InUse");
  Load();
  DeployPluginFiles("C:\\ZAD\\", "C:\\Nav\\Plugins\\");
  EXPECT_EQ(image->ReadFile("C:\\Nav\\Plugins\\npyrpn.dll"), "new");
  ASSERT_EQ(PendingRenames().size(), 2u);
  EXPECT_EQ(PendingRenames()[1], "");
  EXPECT_TRUE(g_bRestartNeeded);
}

TEST_F(BrowserTest, TheEngineIsStartedByItsQuotedPathWhenTheCommandFits) {
  // "\"" + path + "\" /regserver" in 261 bytes: a path of at most 247
  // characters.
  const std::string k236 = "C:\\" + Long(232) + "\\";  // + HXYRP32.EXE = 247
  const std::string k237 = "C:\\" + Long(233) + "\\";
  const struct {
    std::string installDir;
    std::string command;  // "" for none started
  } rows[] = {
      {"C:\\Program Files\\ZAD\\", "\"C:\\Program Files\\ZAD\\HXYRP32.EXE\" /regserver"},
      {".\\", "\".\\HXYRP32.EXE\" /regserver"},
      {k236, "\"" + k236 + "HXYRP32.EXE\" /regserver"},
      {k237, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.installDir);
    Fresh();
    image->Set("CurrentDir", "C:\\Program Files\\ZAD");
    image->WriteFile("C:\\Program Files\\ZAD\\HXYRP32.EXE", "#winsim-program\n");
    if (r.installDir.size() > 200) image->WriteFile(r.installDir + "HXYRP32.EXE", "#winsim-program\n");
    Load();
    RegisterFileTypeAndPlugins(r.installDir.c_str());
    auto started = Processes();
    if (r.command.empty()) {
      EXPECT_TRUE(started.empty());
    } else {
      ASSERT_EQ(started.size(), 1u);
      EXPECT_EQ(started[0][0], r.command);
    }
    // The MIME entry is written in every case.
    HKEY hKey = NULL;
    char buf[16] = {0};
    DWORD cb = sizeof(buf), type = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "MIME\\Database\\Content Type\\application/x-zad", 0, KEY_READ, &hKey), 0);
    EXPECT_EQ(RegQueryValueExA(hKey, "Extension", NULL, &type, (BYTE*)buf, &cb), 0);
    RegCloseKey(hKey);
    EXPECT_EQ(type, (DWORD)REG_SZ);
    EXPECT_EQ(std::string(buf, cb), std::string(".zad", 5));
  }
}

}  // namespace
