// The desktop shortcut's file class: ".lnk2" and "lnkfile2" copied from the
// shell's classes with every value and name whole, the shortcut moved to
// its ".lnk2" name, and "DeskTopLink".
#include <string>

#include "shell_fixture.h"

namespace {

const std::string kClasses = "HKEY_LOCAL_MACHINE\\Software\\Classes\\";
const std::string kBase = "C:\\Desktop\\ZAD Connection Manager";
// A 600-byte string (599 characters and the NUL) and a 300-character value
// name: both more than the copy's first buffers hold.
const std::string kLongData(599, 'd');
const std::string kLongName = std::string(299, 'n') + "N";

std::string ShellClasses() {
  return "[HKEY_LOCAL_MACHINE\\Software\\Classes\\.lnk]\r\n@=\"lnkfile\"\r\n\"Big\"=\"" + kLongData +
         "\"\r\n\"" + kLongName +
         "\"=\"whole\"\r\n\"Flags\"=dword:0000002a\r\n\"Bytes\"=hex:00,01,02\r\n"
         "[HKEY_LOCAL_MACHINE\\Software\\Classes\\.lnk\\ShellNew]\r\n\"Command\"=\"new\"\r\n"
         "[HKEY_LOCAL_MACHINE\\Software\\Classes\\.lnk\\ShellNew\\Deeper]\r\n@=\"deep\"\r\n"
         "[HKEY_LOCAL_MACHINE\\Software\\Classes\\lnkfile]\r\n@=\"Shortcut\"\r\n\"IsShortcut\"=\"\"\r\n"
         "\"NeverShowExt\"=\"\"\r\n"
         "[HKEY_LOCAL_MACHINE\\Software\\Classes\\lnkfile\\CLSID]\r\n"
         "@=\"{00021401-0000-0000-C000-000000000046}\"\r\n"
         "[HKEY_LOCAL_MACHINE\\Software\\Velmor\\ZAD Client]\r\n";
}

TEST_F(ShellTest, ClassesAreCopiedWholeWithoutTheShortcutMarker) {
  // An earlier run's copy holds a value of its own, which stays; a copied
  // value replaces the one of the same name.
  image->WriteRegistry(ShellClasses() +
                       "[HKEY_LOCAL_MACHINE\\Software\\Classes\\lnkfile2]\r\n\"Extra\"=\"kept\"\r\n"
                       "@=\"earlier\"\r\n");
  Load();
  ConvertDesktopShortcut(kBase.c_str());

  DWORD type = 0;
  EXPECT_EQ(Value(kClasses + ".lnk2", ""), "lnkfile2");
  EXPECT_EQ(Value(kClasses + ".lnk2", "Big"), kLongData);
  EXPECT_EQ(Value(kClasses + ".lnk2", kLongName), "whole");
  EXPECT_EQ(Value(kClasses + ".lnk2", "Flags", &type), std::string("\x2a\0\0\0", 4));
  EXPECT_EQ(type, (DWORD)REG_DWORD);
  EXPECT_EQ(Value(kClasses + ".lnk2", "Bytes", &type), std::string("\0\1\2", 3));
  EXPECT_EQ(type, (DWORD)REG_BINARY);
  EXPECT_EQ(Value(kClasses + ".lnk2\\ShellNew", "Command"), "new");
  EXPECT_EQ(Value(kClasses + ".lnk2\\ShellNew\\Deeper", ""), "deep");

  EXPECT_EQ(Value(kClasses + "lnkfile2", ""), "Shortcut");
  EXPECT_EQ(Value(kClasses + "lnkfile2", "IsShortcut"), "<none>");
  EXPECT_EQ(Value(kClasses + "lnkfile2", "NeverShowExt"), "");
  EXPECT_EQ(Value(kClasses + "lnkfile2", "Extra"), "kept");
  EXPECT_EQ(Value(kClasses + "lnkfile2\\CLSID", ""), "{00021401-0000-0000-C000-000000000046}");
  // The shell's own classes are only read.
  EXPECT_EQ(Value(kClasses + "lnkfile", "IsShortcut"), "");
  EXPECT_EQ(Value(kClasses + ".lnk", ""), "lnkfile");
}

TEST_F(ShellTest, ShortcutMovesToItsLnk2NameOnlyWhenThereIsOne) {
  const struct {
    const char* name;
    const char* link;   // null: absent
    const char* link2;  // null: absent
    const char* linkAfter;
    const char* link2After;
  } rows[] = {
      {"both", "new", "earlier", nullptr, "new"},
      {"only the new one", "new", nullptr, nullptr, "new"},
      // No new shortcut to take its place: the earlier one stays.
      {"only the earlier one", nullptr, "earlier", nullptr, "earlier"},
      {"neither", nullptr, nullptr, nullptr, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Fresh();
    image->WriteRegistry(ShellClasses());
    image->MakeDir("C:\\Desktop");
    if (r.link) image->WriteFile(kBase + ".lnk", r.link);
    if (r.link2) image->WriteFile(kBase + ".lnk2", r.link2);
    Load();
    ConvertDesktopShortcut(kBase.c_str());
    EXPECT_EQ(image->Exists(kBase + ".lnk"), r.linkAfter != nullptr);
    if (r.link2After) {
      EXPECT_EQ(image->ReadFile(kBase + ".lnk2"), r.link2After);
    } else {
      EXPECT_FALSE(image->Exists(kBase + ".lnk2"));
    }
    // Recorded in every case, without the drive.
    EXPECT_EQ(Value("HKEY_LOCAL_MACHINE\\Software\\Velmor\\ZAD Client", "DeskTopLink"),
              "\\Desktop\\ZAD Connection Manager.lnk2");
  }
}

TEST_F(ShellTest, DesktopConversionStopsShortOfWhatIsMissing) {
  const struct {
    const char* name;
    std::string registry;
    std::string base;
    bool lnk2, lnkfile2, moved, recorded;
  } rows[] = {
      {"no .lnk class", "[HKEY_LOCAL_MACHINE\\Software\\Classes\\lnkfile]\r\n@=\"Shortcut\"\r\n"
                        "[HKEY_LOCAL_MACHINE\\Software\\Velmor\\ZAD Client]\r\n",
       kBase, false, false, false, false},
      {"no lnkfile class", "[HKEY_LOCAL_MACHINE\\Software\\Classes\\.lnk]\r\n@=\"lnkfile\"\r\n"
                           "[HKEY_LOCAL_MACHINE\\Software\\Velmor\\ZAD Client]\r\n",
       kBase, true, false, false, false},
      {"no key for DeskTopLink", "[HKEY_LOCAL_MACHINE\\Software\\Classes\\.lnk]\r\n@=\"lnkfile\"\r\n"
                                 "[HKEY_LOCAL_MACHINE\\Software\\Classes\\lnkfile]\r\n@=\"Shortcut\"\r\n",
       kBase, true, true, true, false},
      // A network desktop has no drive to take off: nothing is recorded.
      {"network desktop", ShellClasses(), "\\\\server\\share\\ZAD Connection Manager", true, true, false, false},
      // Names that do not fit: nothing at all is done.
      {"names too long", ShellClasses(), "C:\\Desktop\\" + std::string(246, 'x'), false, false, false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Fresh();
    image->WriteRegistry(r.registry);
    image->WriteFile(kBase + ".lnk", "new");
    Load();
    ConvertDesktopShortcut(r.base.c_str());
    EXPECT_EQ(KeyExists(kClasses + ".lnk2"), r.lnk2);
    EXPECT_EQ(KeyExists(kClasses + "lnkfile2"), r.lnkfile2);
    EXPECT_EQ(image->Exists(kBase + ".lnk2"), r.moved);
    EXPECT_EQ(Value("HKEY_LOCAL_MACHINE\\Software\\Velmor\\ZAD Client", "DeskTopLink") != "<none>", r.recorded);
  }
}

TEST_F(ShellTest, ValueCopyEndsOnEveryEnumerationError) {
  // A platform that refuses the enumeration, or keeps asking for more room
  // than it ever takes, ends the copy: nothing is written past what was
  // read, and the copy does not go on for ever.
  const struct {
    const char* fault;
  } rows[] = {{"RegEnumValueA=*,5"}, {"RegEnumValueA=*,234"}, {"RegEnumKeyExA=*,234"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.fault);
    Fresh();
    image->WriteRegistry(ShellClasses());
    Load();
    std::string why;
    ASSERT_TRUE(machine->AddFault(r.fault, &why)) << why;
    HKEY hSource = NULL, hCopy = NULL;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, ".lnk", 0, KEY_ALL_ACCESS, &hSource), ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "copy", 0, (LPSTR) "", 0, KEY_ALL_ACCESS, NULL, &hCopy, NULL),
              ERROR_SUCCESS);
    CopyKeyTree(hSource, hCopy);
    CopyKeyValues(hSource, hCopy);
    RegCloseKey(hCopy);
    RegCloseKey(hSource);
    const winsim::RegKey* copy = machine->registry().FindKey(kClasses + "copy");
    ASSERT_NE(copy, nullptr);
    if (std::string(r.fault).compare(0, 13, "RegEnumValueA") == 0) {
      // Subkeys still come over, without their values.
      EXPECT_TRUE(copy->values.empty());
      EXPECT_TRUE(KeyExists(kClasses + "copy\\ShellNew"));
      EXPECT_EQ(Value(kClasses + "copy\\ShellNew", "Command"), "<none>");
    } else {
      EXPECT_TRUE(copy->subkeys.empty());
      EXPECT_EQ(Value(kClasses + "copy", "Big"), kLongData);
    }
  }
}

}  // namespace
