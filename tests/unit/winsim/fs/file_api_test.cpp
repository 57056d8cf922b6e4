// The file API over a machine image: each call's results and last errors,
// files in use, read-only files, the Windows folder without admin rights,
// names in other letter cases and 8.3 names, directory search and handles.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fs/file_system.h"
#include "registry/registry.h"
#include "restart/pending.h"
#include "test_image.h"
#include "winsim/win32_api.h"

namespace {

const long kInvalid = static_cast<long>(INVALID_FILE_ATTRIBUTES);

void Mark() { winsim::CurrentMachine()->lastError = kErrorMarker; }
DWORD Err() { return winsim::CurrentMachine()->lastError; }

// C:\d holds one file of each kind the rules tell apart; D: is another drive.
void MakeStandard(TestImage& image) {
  image.WriteFile("C:\\d\\src.txt", "SRC");
  image.WriteFile("C:\\d\\dst.txt", "DST");
  image.WriteFile("C:\\d\\ro.txt", "RO");
  image.WriteFile("C:\\d\\hidden.txt", "HID");
  image.WriteFile("C:\\d\\locked.txt", "LCK");
  image.WriteFile("C:\\d\\loaded.dll", "DLL");
  image.WriteFile("C:\\d\\Long File Name.text", "LONG");
  image.WriteFile("C:\\d\\sub\\inner.txt", "IN");
  image.MakeDir("C:\\d\\empty");
  image.MakeDir("D:\\other");
  image.WriteFile("C:\\WINDOWS\\win.ini", "WIN");
  image.MakeDir("C:\\WINDOWS\\empty");
  image.Set("C:\\d\\ro.txt", "RA", "Attributes");
  image.Set("C:\\d\\hidden.txt", "HA", "Attributes");
  image.Set("C:\\d\\locked.txt", "locked", "InUse");
  image.Set("C:\\d\\loaded.dll", "loaded", "InUse");
}

// What a path holds on the host: its bytes, "(dir)" or "(missing)".
std::string State(const TestImage& image, const std::string& winPath) {
  if (!image.Exists(winPath)) return "(missing)";
  if (std::filesystem::is_directory(image.HostPath(winPath))) return "(dir)";
  return image.ReadFile(winPath);
}

// A call with its expected result and last error (checked on failure only:
// a success may leave any value behind, as Windows does).
struct CallRow {
  const char* what;
  std::function<long()> call;
  long ret;
  DWORD err;
  std::vector<std::pair<const char*, const char*>> after;  // host path -> State
};

void RunRows(const std::vector<CallRow>& rows, const std::function<void(TestImage&)>& make) {
  for (size_t i = 0; i < rows.size(); ++i) {
    const CallRow& row = rows[i];
    TestImage image;
    make(image);
    image.Load();
    Mark();
    long ret = row.call();
    EXPECT_EQ(ret, row.ret) << "row " << i << ": " << row.what;
    if (!ret || ret == kInvalid) { EXPECT_EQ(Err(), row.err) << "row " << i << ": " << row.what; }
    for (const auto& a : row.after) EXPECT_EQ(State(image, a.first), a.second) << "row " << i << ": " << row.what;
  }
}

#define CALL(expr) #expr, [] { return static_cast<long>(expr); }

const char* const kMissing = "(missing)";

TEST(CopyFileA, ResultsAndErrors) {
  RunRows(
      {
          {CALL(CopyFileA("C:\\d\\nope.txt", "C:\\d\\new.txt", FALSE)), 0, ERROR_FILE_NOT_FOUND, {}},
          {CALL(CopyFileA("C:\\nodir\\src.txt", "C:\\d\\new.txt", FALSE)), 0, ERROR_PATH_NOT_FOUND, {}},
          {CALL(CopyFileA("C:\\d\\src.txt", "C:\\nodir\\new.txt", FALSE)), 0, ERROR_PATH_NOT_FOUND, {}},
          {CALL(CopyFileA("C:\\d\\src.txt", "C:\\d\\new.txt", TRUE)), 1, 0, {{"C:\\d\\new.txt", "SRC"}}},
          {CALL(CopyFileA("C:\\d\\src.txt", "C:\\d\\dst.txt", FALSE)), 1, 0, {{"C:\\d\\dst.txt", "SRC"}}},
          {CALL(CopyFileA("C:\\d\\src.txt", "C:\\d\\dst.txt", TRUE)), 0, ERROR_FILE_EXISTS, {{"C:\\d\\dst.txt", "DST"}}},
          {CALL(CopyFileA("C:\\d\\src.txt", "C:\\d\\ro.txt", FALSE)), 0, ERROR_ACCESS_DENIED, {{"C:\\d\\ro.txt", "RO"}}},
          {CALL(CopyFileA("C:\\d\\src.txt", "C:\\d\\ro.txt", TRUE)), 0, ERROR_FILE_EXISTS, {}},
          // Documented; Wine overwrites a hidden target.
          {CALL(CopyFileA("C:\\d\\src.txt", "C:\\d\\hidden.txt", FALSE)), 0, ERROR_ACCESS_DENIED,
           {{"C:\\d\\hidden.txt", "HID"}}},
          {CALL(CopyFileA("C:\\d\\src.txt", "C:\\d\\sub", FALSE)), 0, ERROR_ACCESS_DENIED, {}},
          {CALL(CopyFileA("C:\\d\\sub", "C:\\d\\new", FALSE)), 0, ERROR_ACCESS_DENIED, {{"C:\\d\\new", kMissing}}},
          {CALL(CopyFileA("C:\\d\\src.txt", "C:\\D\\SRC.TXT", FALSE)), 0, ERROR_SHARING_VIOLATION, {}},
          {CALL(CopyFileA("C:\\d\\locked.txt", "C:\\d\\new.txt", FALSE)), 0, ERROR_SHARING_VIOLATION,
           {{"C:\\d\\new.txt", kMissing}}},
          {CALL(CopyFileA("C:\\d\\src.txt", "C:\\d\\locked.txt", FALSE)), 0, ERROR_SHARING_VIOLATION,
           {{"C:\\d\\locked.txt", "LCK"}}},
          {CALL(CopyFileA("C:\\d\\src.txt", "C:\\d\\loaded.dll", FALSE)), 0, ERROR_SHARING_VIOLATION,
           {{"C:\\d\\loaded.dll", "DLL"}}},
          {CALL(CopyFileA("C:\\d\\loaded.dll", "C:\\d\\new.dll", FALSE)), 1, 0, {{"C:\\d\\new.dll", "DLL"}}},
          // Another letter case names the same file, which keeps its name.
          {CALL(CopyFileA("C:\\D\\SRC.TXT", "c:\\d\\DST.TXT", FALSE)), 1, 0,
           {{"C:\\d\\dst.txt", "SRC"}, {"C:\\d\\DST.TXT", kMissing}}},
          {CALL(CopyFileA("C:\\d\\LONGFI~1.TEX", "D:\\other\\long.txt", FALSE)), 1, 0, {{"D:\\other\\long.txt", "LONG"}}},
          {CALL(CopyFileA("", "C:\\d\\new.txt", FALSE)), 0, ERROR_PATH_NOT_FOUND, {}},
          {CALL(CopyFileA("C:\\d\\src.txt", "", FALSE)), 0, ERROR_PATH_NOT_FOUND, {}},
          {CALL(CopyFileA("C:\\d\\src.txt", "C:\\d\\a*b", FALSE)), 0, ERROR_INVALID_NAME, {}},
      },
      MakeStandard);
}

TEST(MoveFileA, ResultsAndErrors) {
  RunRows(
      {
          {CALL(MoveFileA("C:\\d\\nope.txt", "C:\\d\\new.txt")), 0, ERROR_FILE_NOT_FOUND, {}},
          {CALL(MoveFileA("C:\\d\\src.txt", "C:\\nodir\\new.txt")), 0, ERROR_PATH_NOT_FOUND, {{"C:\\d\\src.txt", "SRC"}}},
          {CALL(MoveFileA("C:\\d\\src.txt", "C:\\d\\new.txt")), 1, 0,
           {{"C:\\d\\new.txt", "SRC"}, {"C:\\d\\src.txt", kMissing}}},
          {CALL(MoveFileA("C:\\d\\src.txt", "C:\\d\\dst.txt")), 0, ERROR_ALREADY_EXISTS,
           {{"C:\\d\\src.txt", "SRC"}, {"C:\\d\\dst.txt", "DST"}}},
          {CALL(MoveFileA("C:\\d\\ro.txt", "C:\\d\\sub\\ro.txt")), 1, 0, {{"C:\\d\\sub\\ro.txt", "RO"}}},
          {CALL(MoveFileA("C:\\d\\locked.txt", "C:\\d\\new.txt")), 0, ERROR_SHARING_VIOLATION,
           {{"C:\\d\\locked.txt", "LCK"}}},
          {CALL(MoveFileA("C:\\d\\loaded.dll", "C:\\d\\aside.dll")), 1, 0, {{"C:\\d\\aside.dll", "DLL"}}},
          {CALL(MoveFileA("C:\\d\\sub", "C:\\d\\moved")), 1, 0, {{"C:\\d\\moved\\inner.txt", "IN"}}},
          {CALL(MoveFileA("C:\\d\\sub", "C:\\d\\sub\\deeper")), 0, ERROR_INVALID_PARAMETER, {}},
          {CALL(MoveFileA("C:\\d\\src.txt", "C:\\d\\src.txt")), 1, 0, {{"C:\\d\\src.txt", "SRC"}}},
          // A rename that changes only the case takes the new case (NTFS).
          {CALL(MoveFileA("C:\\d\\src.txt", "C:\\d\\SRC.TXT")), 1, 0,
           {{"C:\\d\\SRC.TXT", "SRC"}, {"C:\\d\\src.txt", kMissing}}},
          {CALL(MoveFileA("C:\\d\\LONGFI~1.TEX", "C:\\d\\renamed.txt")), 1, 0,
           {{"C:\\d\\renamed.txt", "LONG"}, {"C:\\d\\Long File Name.text", kMissing}}},
          // Files move to another drive; directories do not.
          {CALL(MoveFileA("C:\\d\\src.txt", "D:\\other\\src.txt")), 1, 0,
           {{"D:\\other\\src.txt", "SRC"}, {"C:\\d\\src.txt", kMissing}}},
          {CALL(MoveFileA("C:\\d\\sub", "D:\\other\\sub")), 0, ERROR_NOT_SAME_DEVICE, {}},
          {CALL(MoveFileA("C:\\", "C:\\x")), 0, ERROR_INVALID_PARAMETER, {}},
          {CALL(MoveFileA("", "C:\\d\\new.txt")), 0, ERROR_PATH_NOT_FOUND, {}},
          {CALL(MoveFileA("C:\\d\\src.txt", "")), 0, ERROR_PATH_NOT_FOUND, {}},
      },
      MakeStandard);
}

TEST(MoveFileExA, ResultsAndErrors) {
  RunRows(
      {
          {CALL(MoveFileExA("C:\\d\\src.txt", "C:\\d\\dst.txt", 0)), 0, ERROR_ALREADY_EXISTS, {}},
          {CALL(MoveFileExA("C:\\d\\src.txt", "C:\\d\\dst.txt", MOVEFILE_REPLACE_EXISTING)), 1, 0,
           {{"C:\\d\\dst.txt", "SRC"}, {"C:\\d\\src.txt", kMissing}}},
          {CALL(MoveFileExA("C:\\d\\src.txt", "C:\\d\\new.txt", MOVEFILE_REPLACE_EXISTING)), 1, 0,
           {{"C:\\d\\new.txt", "SRC"}}},
          {CALL(MoveFileExA("C:\\d\\nope.txt", "C:\\d\\dst.txt", MOVEFILE_REPLACE_EXISTING)), 0, ERROR_FILE_NOT_FOUND, {}},
          // Windows refuses to replace a read-only file; Wine replaces it.
          {CALL(MoveFileExA("C:\\d\\src.txt", "C:\\d\\ro.txt", MOVEFILE_REPLACE_EXISTING)), 0, ERROR_ACCESS_DENIED,
           {{"C:\\d\\ro.txt", "RO"}}},
          {CALL(MoveFileExA("C:\\d\\src.txt", "C:\\d\\locked.txt", MOVEFILE_REPLACE_EXISTING)), 0, ERROR_ACCESS_DENIED,
           {}},
          {CALL(MoveFileExA("C:\\d\\src.txt", "C:\\d\\loaded.dll", MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)),
           0, ERROR_ACCESS_DENIED, {{"C:\\d\\loaded.dll", "DLL"}}},
          {CALL(MoveFileExA("C:\\d\\locked.txt", "C:\\d\\new.txt", MOVEFILE_REPLACE_EXISTING)), 0,
           ERROR_SHARING_VIOLATION, {}},
          {CALL(MoveFileExA("C:\\d\\loaded.dll", "C:\\d\\dst.txt", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)),
           1, 0, {{"C:\\d\\dst.txt", "DLL"}}},
          {CALL(MoveFileExA("C:\\d\\src.txt", "C:\\d\\sub", MOVEFILE_REPLACE_EXISTING)), 0, ERROR_ACCESS_DENIED, {}},
          // Documented: REPLACE_EXISTING cannot move a directory (Wine does).
          {CALL(MoveFileExA("C:\\d\\sub", "C:\\d\\dst.txt", MOVEFILE_REPLACE_EXISTING)), 0, ERROR_ACCESS_DENIED, {}},
          {CALL(MoveFileExA("C:\\d\\src.txt", NULL, 0)), 1, 0, {{"C:\\d\\src.txt", kMissing}}},
          {CALL(MoveFileExA("C:\\d\\ro.txt", NULL, MOVEFILE_REPLACE_EXISTING)), 0, ERROR_ACCESS_DENIED, {}},
          {CALL(MoveFileExA("C:\\d\\src.txt", "D:\\other\\x.txt", 0)), 0, ERROR_NOT_SAME_DEVICE, {}},
          {CALL(MoveFileExA("C:\\d\\src.txt", "D:\\other\\x.txt", MOVEFILE_COPY_ALLOWED)), 1, 0,
           {{"D:\\other\\x.txt", "SRC"}, {"C:\\d\\src.txt", kMissing}}},
          {CALL(MoveFileExA("C:\\d\\loaded.dll", "D:\\other\\x.dll", MOVEFILE_COPY_ALLOWED)), 0, ERROR_ACCESS_DENIED,
           {{"D:\\other\\x.dll", kMissing}}},
          {CALL(MoveFileExA("C:\\d\\src.txt", "C:\\d\\dst.txt", MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)), 0,
           ERROR_ALREADY_EXISTS, {}},
          {CALL(MoveFileExA("C:\\d\\src.txt", "C:\\d\\new.txt", 0x80000010u)), 1, 0, {{"C:\\d\\new.txt", "SRC"}}},
          {CALL(MoveFileExA(NULL, "C:\\d\\new.txt", 0)), 0, ERROR_INVALID_PARAMETER, {}},
      },
      MakeStandard);
}

TEST(DeleteFileA, ResultsAndErrors) {
  RunRows(
      {
          {CALL(DeleteFileA("C:\\d\\nope.txt")), 0, ERROR_FILE_NOT_FOUND, {}},
          {CALL(DeleteFileA("C:\\nodir\\x.txt")), 0, ERROR_PATH_NOT_FOUND, {}},
          {CALL(DeleteFileA("C:\\d\\ro.txt")), 0, ERROR_ACCESS_DENIED, {{"C:\\d\\ro.txt", "RO"}}},
          {CALL(DeleteFileA("C:\\d\\hidden.txt")), 1, 0, {{"C:\\d\\hidden.txt", kMissing}}},
          {CALL(DeleteFileA("C:\\d\\locked.txt")), 0, ERROR_SHARING_VIOLATION, {{"C:\\d\\locked.txt", "LCK"}}},
          {CALL(DeleteFileA("C:\\d\\loaded.dll")), 0, ERROR_ACCESS_DENIED, {{"C:\\d\\loaded.dll", "DLL"}}},
          {CALL(DeleteFileA("C:\\d\\sub")), 0, ERROR_ACCESS_DENIED, {{"C:\\d\\sub", "(dir)"}}},
          {CALL(DeleteFileA("c:\\D\\Src.Txt")), 1, 0, {{"C:\\d\\src.txt", kMissing}}},
          {CALL(DeleteFileA("C:\\d\\LONGFI~1.TEX")), 1, 0, {{"C:\\d\\Long File Name.text", kMissing}}},
          {CALL(DeleteFileA("C:\\d\\*.txt")), 0, ERROR_INVALID_NAME, {{"C:\\d\\src.txt", "SRC"}}},
          {CALL(DeleteFileA("")), 0, ERROR_PATH_NOT_FOUND, {}},
      },
      MakeStandard);
}

TEST(FileApi, WindowsFolderRefusesWritesWithoutAdminRights) {
  static char name[MAX_PATH];
  auto make = [](TestImage& image) {
    MakeStandard(image);
    image.Set("Admin", "0");
  };
  RunRows(
      {
          {CALL(CopyFileA("C:\\d\\src.txt", "C:\\WINDOWS\\new.ini", FALSE)), 0, ERROR_ACCESS_DENIED,
           {{"C:\\WINDOWS\\new.ini", kMissing}}},
          {CALL(CopyFileA("C:\\d\\src.txt", "c:\\windows\\WIN.INI", FALSE)), 0, ERROR_ACCESS_DENIED,
           {{"C:\\WINDOWS\\win.ini", "WIN"}}},
          {CALL(CopyFileA("C:\\WINDOWS\\win.ini", "C:\\d\\win.ini", FALSE)), 1, 0, {{"C:\\d\\win.ini", "WIN"}}},
          {CALL(MoveFileA("C:\\d\\src.txt", "C:\\WINDOWS\\src.txt")), 0, ERROR_ACCESS_DENIED, {}},
          {CALL(MoveFileA("C:\\WINDOWS\\win.ini", "C:\\d\\win.ini")), 0, ERROR_ACCESS_DENIED, {}},
          {CALL(MoveFileExA("C:\\d\\src.txt", "C:\\WINDOWS\\win.ini", MOVEFILE_REPLACE_EXISTING)), 0,
           ERROR_ACCESS_DENIED, {}},
          {CALL(DeleteFileA("C:\\WINDOWS\\win.ini")), 0, ERROR_ACCESS_DENIED, {{"C:\\WINDOWS\\win.ini", "WIN"}}},
          {CALL(DeleteFileA("C:\\WINDOWS\\nope.ini")), 0, ERROR_FILE_NOT_FOUND, {}},
          {CALL(SetFileAttributesA("C:\\WINDOWS\\win.ini", FILE_ATTRIBUTE_READONLY)), 0, ERROR_ACCESS_DENIED, {}},
          {CALL(GetFileAttributesA("C:\\WINDOWS\\win.ini")), 0x20, 0, {}},
          {CALL(CreateDirectoryA("C:\\WINDOWS\\new", NULL)), 0, ERROR_ACCESS_DENIED, {{"C:\\WINDOWS\\new", kMissing}}},
          {CALL(RemoveDirectoryA("C:\\WINDOWS\\empty")), 0, ERROR_ACCESS_DENIED, {}},
          {CALL(GetTempFileNameA("C:\\WINDOWS", "QVN", 0, name)), 0, ERROR_ACCESS_DENIED,
           {{"C:\\WINDOWS\\QVN06A2.TMP", kMissing}}},
          // Delayed moves need admin rights wherever the files are.
          {CALL(MoveFileExA("C:\\d\\src.txt", "C:\\d\\new.txt", MOVEFILE_DELAY_UNTIL_REBOOT)), 0, ERROR_ACCESS_DENIED,
           {}},
          {CALL(CopyFileA("C:\\d\\src.txt", "C:\\d\\new.txt", FALSE)), 1, 0, {{"C:\\d\\new.txt", "SRC"}}},
      },
      make);
}

TEST(FileApi, Windows9xHasNoMoveFileExAndKeepsModulesOpen) {
  auto make = [](TestImage& image) {
    MakeStandard(image);
    image.Set("Platform", "9x");
    image.Set("Version", "4.10");
  };
  RunRows(
      {
          {CALL(MoveFileExA("C:\\d\\src.txt", "C:\\d\\new.txt", 0)), 0, ERROR_CALL_NOT_IMPLEMENTED,
           {{"C:\\d\\src.txt", "SRC"}}},
          {CALL(MoveFileExA("C:\\d\\src.txt", NULL, MOVEFILE_DELAY_UNTIL_REBOOT)), 0, ERROR_CALL_NOT_IMPLEMENTED, {}},
          {CALL(MoveFileA("C:\\d\\loaded.dll", "C:\\d\\aside.dll")), 0, ERROR_SHARING_VIOLATION, {}},
          {CALL(MoveFileA("C:\\d\\src.txt", "C:\\d\\new.txt")), 1, 0, {{"C:\\d\\new.txt", "SRC"}}},
          {CALL(DeleteFileA("C:\\d\\loaded.dll")), 0, ERROR_ACCESS_DENIED, {}},
      },
      make);
}

TEST(FileApi, InUseModuleMovedAsideStaysHeldUnderItsNewName) {
  TestImage image;
  MakeStandard(image);
  image.WriteFile("C:\\d\\new.dll", "NEW");
  winsim::Machine& m = image.Load();
  char temp[MAX_PATH];
  // The replacement sequence for a module in use on NT.
  Mark();
  EXPECT_FALSE(CopyFileA("C:\\d\\new.dll", "C:\\d\\loaded.dll", FALSE));
  EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  ASSERT_EQ(GetTempFileNameA("C:\\d", "QVN", 0, temp), 0x6A2u);
  ASSERT_STREQ(temp, "C:\\d\\QVN06A2.TMP");
  ASSERT_TRUE(MoveFileExA("C:\\d\\loaded.dll", temp, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_TRUE(CopyFileA("C:\\d\\new.dll", "C:\\d\\loaded.dll", FALSE));
  EXPECT_EQ(image.ReadFile("C:\\d\\loaded.dll"), "NEW");
  Mark();
  EXPECT_FALSE(DeleteFileA(temp));
  EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(m.fs().HeldAs("C:\\d\\QVN06A2.TMP"), winsim::InUse::kLoaded);
  EXPECT_EQ(m.fs().HeldAs("C:\\d\\loaded.dll"), winsim::InUse::kNone);
}

TEST(FileAttributes, SetAndReadBack) {
  const struct {
    const char* path;
    DWORD set;
    DWORD read;
  } rows[] = {
      {"C:\\d\\src.txt", FILE_ATTRIBUTE_READONLY, 0x01},
      {"C:\\d\\src.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, 0x21},
      {"C:\\d\\src.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, 0x22},
      {"C:\\d\\src.txt", FILE_ATTRIBUTE_SYSTEM, 0x04},
      {"C:\\d\\src.txt", FILE_ATTRIBUTE_ARCHIVE, 0x20},
      {"C:\\d\\src.txt", FILE_ATTRIBUTE_NORMAL, 0x80},  // Windows; Wine reads back 0x20
      {"C:\\d\\src.txt", 0, 0x80},
      {"C:\\d\\src.txt", FILE_ATTRIBUTE_DIRECTORY, 0x80},  // not settable
      {"C:\\d\\ro.txt", FILE_ATTRIBUTE_ARCHIVE, 0x20},    // read-only files can be changed
      {"C:\\d\\locked.txt", FILE_ATTRIBUTE_HIDDEN, 0x02},
      {"C:\\d\\sub", FILE_ATTRIBUTE_NORMAL, 0x10},
      {"C:\\d\\sub", FILE_ATTRIBUTE_HIDDEN, 0x12},
      {"C:\\D\\SUB\\", FILE_ATTRIBUTE_READONLY, 0x11},
      {"C:\\d\\LONGFI~1.TEX", FILE_ATTRIBUTE_SYSTEM, 0x04},
  };
  for (const auto& row : rows) {
    TestImage image;
    MakeStandard(image);
    image.Load();
    Mark();
    EXPECT_TRUE(SetFileAttributesA(row.path, row.set)) << row.path << " " << row.set;
    EXPECT_EQ(GetFileAttributesA(row.path), row.read) << row.path << " " << row.set;
  }
}

TEST(FileAttributes, ErrorsAndSpecialPaths) {
  RunRows(
      {
          {CALL(GetFileAttributesA("C:\\d\\src.txt")), 0x20, 0, {}},
          {CALL(GetFileAttributesA("C:\\d\\ro.txt")), 0x21, 0, {}},
          {CALL(GetFileAttributesA("C:\\d\\Long File Name.text")), 0x20, 0, {}},
          {CALL(GetFileAttributesA("C:\\d\\sub")), 0x10, 0, {}},
          {CALL(GetFileAttributesA("C:\\d\\sub\\")), 0x10, 0, {}},
          {CALL(GetFileAttributesA("C:\\")), 0x10, 0, {}},
          {CALL(GetFileAttributesA("C:\\d\\sub\\..\\src.txt")), 0x20, 0, {}},
          {CALL(GetFileAttributesA("C:\\d\\nope.txt")), kInvalid, ERROR_FILE_NOT_FOUND, {}},
          {CALL(GetFileAttributesA("C:\\nodir\\x.txt")), kInvalid, ERROR_PATH_NOT_FOUND, {}},
          {CALL(GetFileAttributesA("")), kInvalid, ERROR_PATH_NOT_FOUND, {}},
          {CALL(GetFileAttributesA("C:\\d\\src.txt\\")), kInvalid, ERROR_PATH_NOT_FOUND, {}},
          {CALL(GetFileAttributesA("C:\\d\\src.txt\\x")), kInvalid, ERROR_PATH_NOT_FOUND, {}},
          {CALL(GetFileAttributesA("C:\\d\\*.txt")), kInvalid, ERROR_INVALID_NAME, {}},
          {CALL(SetFileAttributesA("C:\\d\\nope.txt", FILE_ATTRIBUTE_READONLY)), 0, ERROR_FILE_NOT_FOUND, {}},
          {CALL(SetFileAttributesA("C:\\nodir\\x.txt", FILE_ATTRIBUTE_READONLY)), 0, ERROR_PATH_NOT_FOUND, {}},
          {CALL(SetFileAttributesA("", 0)), 0, ERROR_PATH_NOT_FOUND, {}},
      },
      MakeStandard);
}

TEST(FileAttributes, CopyAndMoveCarryThemAndDeleteDropsThem) {
  TestImage image;
  MakeStandard(image);
  image.Load();
  ASSERT_TRUE(CopyFileA("C:\\d\\ro.txt", "C:\\d\\copy.txt", FALSE));
  EXPECT_EQ(GetFileAttributesA("C:\\d\\copy.txt"), 0x21u);
  ASSERT_TRUE(MoveFileA("C:\\d\\ro.txt", "D:\\other\\moved.txt"));
  EXPECT_EQ(GetFileAttributesA("D:\\other\\moved.txt"), 0x21u);
  ASSERT_TRUE(MoveFileA("C:\\d\\hidden.txt", "C:\\d\\sub\\h.txt"));
  EXPECT_EQ(GetFileAttributesA("C:\\d\\sub\\h.txt"), 0x22u);
  ASSERT_TRUE(MoveFileA("C:\\d\\sub", "C:\\d\\sub2"));
  EXPECT_EQ(GetFileAttributesA("C:\\d\\sub2\\h.txt"), 0x22u);
  ASSERT_TRUE(DeleteFileA("C:\\d\\sub2\\h.txt"));
  ASSERT_TRUE(CopyFileA("C:\\d\\src.txt", "C:\\d\\sub2\\h.txt", FALSE));
  EXPECT_EQ(GetFileAttributesA("C:\\d\\sub2\\h.txt"), 0x20u);
}

TEST(FileApi, ReadOnlySurvivesASave) {
  TestImage image;
  MakeStandard(image);
  image.Load();
  ASSERT_TRUE(SetFileAttributesA("C:\\d\\src.txt", FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesA("C:\\d\\ro.txt", FILE_ATTRIBUTE_NORMAL));
  image.Save();
  winsim::Machine again;
  std::string error;
  ASSERT_TRUE(again.Load(image.dir(), &error)) << error;
  winsim::SetCurrentMachine(&again);
  EXPECT_EQ(GetFileAttributesA("C:\\d\\src.txt"), 0x01u);
  EXPECT_EQ(GetFileAttributesA("C:\\d\\ro.txt"), 0x80u);
  EXPECT_EQ(GetFileAttributesA("C:\\d\\hidden.txt"), 0x22u);
  Mark();
  EXPECT_FALSE(DeleteFileA("C:\\d\\src.txt"));
  EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  winsim::SetCurrentMachine(&image.machine());
}

// ---------------------------------------------------------------- search

void MakeFindImage(TestImage& image) {
  for (const char* name : {"a.lnk", "b.lnk2", "c.LNK", "d.lnkx", "Long name shortcut.lnk", "e.lnk.bak", "f", "g.ln",
                           "zz.txt", "Mixed.Lnk"})
    image.WriteFile(std::string("C:\\find\\") + name, "12345");
  image.MakeDir("C:\\find\\subdir.lnk");
}

// The names a search finds, as "name|alias" ("/" after a directory).
std::string FindAll(const char* pattern, DWORD* error) {
  WIN32_FIND_DATAA d;
  Mark();
  HANDLE h = FindFirstFileA(pattern, &d);
  if (h == INVALID_HANDLE_VALUE) {
    *error = Err();
    return "";
  }
  std::string out;
  do {
    if (!out.empty()) out += ",";
    out += d.cFileName;
    if (d.cAlternateFileName[0]) out += std::string("|") + d.cAlternateFileName;
    if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) out += "/";
    Mark();
  } while (FindNextFileA(h, &d));
  *error = Err();
  EXPECT_TRUE(FindClose(h));
  return out;
}

TEST(FindFirstFileA, PatternsMatchLongAndShortNames) {
  TestImage image;
  MakeFindImage(image);
  image.Set("CurrentDir", "C:\\find");
  image.Load();
  const std::string all =
      "a.lnk,b.lnk2|B~1.LNK,c.LNK,d.lnkx|D~1.LNK,e.lnk.bak|ELNK~1.BAK,f,g.ln,Long name shortcut.lnk|LONGNA~1.LNK,"
      "Mixed.Lnk,subdir.lnk/,zz.txt";
  const struct {
    const char* pattern;
    std::string found;  // "" with the error of a failed search
    DWORD error;
  } rows[] = {
      {"C:\\find\\*.lnk",
       "a.lnk,b.lnk2|B~1.LNK,c.LNK,d.lnkx|D~1.LNK,Long name shortcut.lnk|LONGNA~1.LNK,Mixed.Lnk,subdir.lnk/", 0},
      {"C:\\find\\*.LN?", "a.lnk,b.lnk2|B~1.LNK,c.LNK,d.lnkx|D~1.LNK,Long name shortcut.lnk|LONGNA~1.LNK,Mixed.Lnk,"
                          "subdir.lnk/", 0},
      {"C:\\find\\*.lnk*",
       "a.lnk,b.lnk2|B~1.LNK,c.LNK,d.lnkx|D~1.LNK,e.lnk.bak|ELNK~1.BAK,Long name shortcut.lnk|LONGNA~1.LNK,"
       "Mixed.Lnk,subdir.lnk/", 0},
      {"C:\\find\\*.ln", "g.ln", 0},
      {"C:\\find\\?.lnk", "a.lnk,c.LNK", 0},
      {"C:\\find\\*", "./,../," + all, 0},
      {"C:\\find\\*.*", "./,../," + all, 0},
      {"*", "./,../," + all, 0},                     // relative to the current directory
      {"C:\\find\\*.", "./,../,f", 0},               // names without an extension (Wine: every name)
      {"C:\\find\\f.*", "f", 0},
      {"C:\\find\\f.", "f", 0},
      {"C:\\find\\A.LNK", "a.lnk", 0},
      {"C:\\find\\LONGNA~1.LNK", "Long name shortcut.lnk|LONGNA~1.LNK", 0},
      {"C:\\find\\*~*", "b.lnk2|B~1.LNK,d.lnkx|D~1.LNK,e.lnk.bak|ELNK~1.BAK,Long name shortcut.lnk|LONGNA~1.LNK", 0},
      {"C:\\find", "find/", 0},
      {"C:\\find\\.", "find/", 0},
      {"C:\\find\\\\.", "find/", 0},
      {"C:\\find\\subdir.lnk\\..", "find/", 0},
      {"C:\\find\\f\\.", "f", 0},
      {"C:\\*", "find/,WINDOWS/", 0},  // the root has no "." or ".."
      {"C:\\find\\nomatch*", "", ERROR_FILE_NOT_FOUND},
      {"C:\\find\\nomatch", "", ERROR_FILE_NOT_FOUND},
      {"C:\\nodir\\*", "", ERROR_PATH_NOT_FOUND},
      {"C:\\find\\f\\*", "", ERROR_PATH_NOT_FOUND},
      {"", "", ERROR_FILE_NOT_FOUND},
      {"C:\\find\\", "", ERROR_FILE_NOT_FOUND},
      {"C:\\", "", ERROR_FILE_NOT_FOUND},
      {"C:\\.", "", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& row : rows) {
    DWORD error = 0;
    std::string found = FindAll(row.pattern, &error);
    EXPECT_EQ(found, row.found) << row.pattern;
    EXPECT_EQ(error, row.found.empty() ? row.error : static_cast<DWORD>(ERROR_NO_MORE_FILES)) << row.pattern;
  }
}

TEST(FindFirstFileA, AStarMatchesTheRestBeforeTheEndOfAName) {
  // Measured under Wine with these names (its aliases differ, none of them
  // ends in UI.DLL): "*UI.DLL" finds the names that end so, in any case,
  // "UI.DLL" itself and a directory; not a longer extension nor a name that
  // goes on. A name matched only through its 8.3 alias is found as well.
  TestImage image;
  for (const char* name : {"xUI.DLL", "UI.DLL", "xUI.DLLX", "NPYRPNUI.DLL", "Long name fileUI.DLL", "aUI.DLL.bak",
                           "x UI.DLL", "y.dll", "zUIxDLL", "UIUI.DLL", "Other library.dll"})
    image.WriteFile(std::string("C:\\ui\\") + name, "");
  image.MakeDir("C:\\ui\\dirUI.DLL");
  image.Set("C:\\ui\\Other library.dll", "OTHERUI.DLL", "ShortNames");
  image.MakeDir("C:\\none");
  image.Load();
  const std::string found = "dirUI.DLL/,Long name fileUI.DLL|LONGNA~1.DLL,NPYRPNUI.DLL,Other library.dll|OTHERUI.DLL,"
                            "UI.DLL,UIUI.DLL,x UI.DLL|XUI~1.DLL,xUI.DLL";
  const struct {
    const char* pattern;
    std::string found;
    DWORD error;
  } rows[] = {
      {"C:\\ui\\*UI.DLL", found, 0},
      {"C:\\ui\\*ui.dll", found, 0},
      {"C:\\none\\*UI.DLL", "", ERROR_FILE_NOT_FOUND},
      {"C:\\missing\\*UI.DLL", "", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& row : rows) {
    DWORD error = 0;
    EXPECT_EQ(FindAll(row.pattern, &error), row.found) << row.pattern;
    EXPECT_EQ(error, row.found.empty() ? row.error : static_cast<DWORD>(ERROR_NO_MORE_FILES)) << row.pattern;
  }
}

TEST(FindFirstFileA, PatternsTakeDoubleByteCharactersWhole) {
  // Code page 932: 0x83 0x41 (a) and 0x83 0x61 (di) are two characters whose
  // second bytes are the codes of "A" and "a".
  TestImage image;
  image.Set("CodePage", "932");
  image.WriteFile("C:\\k\\x\x83\x41.txt", "");
  image.WriteFile("C:\\k\\y.txt", "");
  image.Set("CurrentDir", "C:\\k");
  image.Load();
  const struct {
    const char* pattern;
    std::string found;
  } rows[] = {
      {"*\x83\x41*", "x\x83\x41.txt"},
      {"*\x83\x61*", ""},
      {"X?.TXT", "x\x83\x41.txt"},  // "?" is one character, two bytes here
      {"X??.TXT", ""},
  };
  for (const auto& row : rows) {
    DWORD error = 0;
    EXPECT_EQ(FindAll(row.pattern, &error), row.found) << ShowBytes(row.pattern);
  }
}

TEST(FindFirstFileA, ReportsSizesTimesAndAttributes) {
  TestImage image;
  MakeFindImage(image);
  image.Set("C:\\find\\zz.txt", "RA", "Attributes");
  const struct timespec times[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01 00:00 UTC
  ASSERT_EQ(::utimensat(AT_FDCWD, image.HostPath("C:\\find\\zz.txt").c_str(), times, 0), 0);
  image.Load();
  WIN32_FIND_DATAA d;
  std::memset(&d, '#', sizeof d);
  HANDLE h = FindFirstFileA("C:\\FIND\\ZZ.TXT", &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(d.cFileName, "zz.txt");
  EXPECT_STREQ(d.cAlternateFileName, "");
  EXPECT_EQ(d.dwFileAttributes, 0x21u);
  EXPECT_EQ(d.nFileSizeLow, 5u);
  EXPECT_EQ(d.nFileSizeHigh, 0u);
  EXPECT_EQ(d.ftLastWriteTime.dwHighDateTime, 0x01BF53EBu);
  EXPECT_EQ(d.ftLastWriteTime.dwLowDateTime, 0x256D4000u);
  EXPECT_TRUE(FindClose(h));
}

TEST(FindFirstFileA, HandlesAreTrackedAndClosedOnce) {
  TestImage image;
  MakeFindImage(image);
  winsim::Machine& m = image.Load();
  WIN32_FIND_DATAA d;
  HANDLE h = FindFirstFileA("C:\\find\\*.ln", &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(m.IsOpen(h, winsim::HandleKind::kFind));
  EXPECT_EQ(m.handles().at(h).what, "C:\\find\\*.ln");
  Mark();
  EXPECT_FALSE(FindNextFileA(h, &d));
  EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(FindClose(h));
  EXPECT_FALSE(m.IsOpen(h, winsim::HandleKind::kFind));
  const struct {
    const char* what;
    HANDLE handle;
  } bad[] = {{"closed", h}, {"INVALID_HANDLE_VALUE", INVALID_HANDLE_VALUE}, {"NULL", nullptr}};
  for (const auto& row : bad) {
    Mark();
    EXPECT_FALSE(FindNextFileA(row.handle, &d)) << row.what;
    EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << row.what;
    Mark();
    EXPECT_FALSE(FindClose(row.handle)) << row.what;
    EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << row.what;
  }
  // A failed search opens nothing.
  EXPECT_EQ(FindFirstFileA("C:\\find\\none*", &d), INVALID_HANDLE_VALUE);
  EXPECT_TRUE(m.handles().empty());
}

// ---------------------------------------------------------------- directories

TEST(Directories, CreateAndRemove) {
  auto make = [](TestImage& image) {
    MakeStandard(image);
    image.MakeDir("C:\\d\\rodir");
    image.Set("C:\\d\\rodir", "R", "Attributes");
    image.MakeDir("C:\\work");
    image.Set("CurrentDir", "C:\\work");
  };
  RunRows(
      {
          {CALL(CreateDirectoryA("C:\\d\\new", NULL)), 1, 0, {{"C:\\d\\new", "(dir)"}}},
          {CALL(CreateDirectoryA("C:\\d\\new\\", NULL)), 1, 0, {{"C:\\d\\new", "(dir)"}}},
          {CALL(CreateDirectoryA("new", NULL)), 1, 0, {{"C:\\work\\new", "(dir)"}}},
          {CALL(CreateDirectoryA("C:\\D\\SUB", NULL)), 0, ERROR_ALREADY_EXISTS, {{"C:\\d\\SUB", kMissing}}},
          {CALL(CreateDirectoryA("C:\\d\\src.txt", NULL)), 0, ERROR_ALREADY_EXISTS, {}},
          {CALL(CreateDirectoryA("C:\\nodir\\new", NULL)), 0, ERROR_PATH_NOT_FOUND, {}},
          {CALL(CreateDirectoryA("", NULL)), 0, ERROR_PATH_NOT_FOUND, {}},
          {CALL(CreateDirectoryA("C:\\d\\x*y", NULL)), 0, ERROR_INVALID_NAME, {}},
          {CALL(RemoveDirectoryA("C:\\d\\empty")), 1, 0, {{"C:\\d\\empty", kMissing}}},
          {CALL(RemoveDirectoryA("C:\\D\\EMPTY\\")), 1, 0, {{"C:\\d\\empty", kMissing}}},
          {CALL(RemoveDirectoryA("C:\\d\\sub")), 0, ERROR_DIR_NOT_EMPTY, {{"C:\\d\\sub\\inner.txt", "IN"}}},
          {CALL(RemoveDirectoryA("C:\\d\\src.txt")), 0, ERROR_DIRECTORY, {{"C:\\d\\src.txt", "SRC"}}},
          {CALL(RemoveDirectoryA("C:\\d\\nope")), 0, ERROR_FILE_NOT_FOUND, {}},
          {CALL(RemoveDirectoryA("C:\\nodir\\nope")), 0, ERROR_PATH_NOT_FOUND, {}},
          {CALL(RemoveDirectoryA("")), 0, ERROR_INVALID_NAME, {}},  // measured: not 3 here
          {CALL(RemoveDirectoryA("C:\\d\\rodir")), 0, ERROR_ACCESS_DENIED, {}},
          {CALL(RemoveDirectoryA("C:\\work")), 0, ERROR_SHARING_VIOLATION, {}},  // the current directory
          {CALL(RemoveDirectoryA("C:\\")), 0, ERROR_DIR_NOT_EMPTY, {}},
      },
      make);
}

TEST(Directories, NewNamesGetTheNextFreeAlias) {
  TestImage image;
  image.MakeDir("C:\\d\\Long Folder B");
  winsim::Machine& m = image.Load();
  ASSERT_TRUE(CreateDirectoryA("C:\\d\\Long Folder A", NULL));
  EXPECT_EQ(m.fs().ShortName("C:\\d\\Long Folder A"), "LONGFO~2");
  ASSERT_TRUE(MoveFileA("C:\\d\\Long Folder B", "C:\\d\\Long Folder C"));
  EXPECT_EQ(m.fs().ShortName("C:\\d\\Long Folder C"), "LONGFO~1");
  char shortPath[MAX_PATH];
  EXPECT_EQ(GetShortPathNameA("C:\\d\\Long Folder A", shortPath, sizeof shortPath), 13u);
  EXPECT_STREQ(shortPath, "C:\\d\\LONGFO~2");
}

// ---------------------------------------------------------------- names

TEST(GetTempFileNameA, FormsAndCreatesNames) {
  const std::string longDir = "C:\\" + std::string(MAX_PATH - 17, 'x');  // MAX_PATH-14 characters
  const struct {
    const char* what;
    std::string dir;
    const char* prefix;
    UINT unique;
    UINT ret;
    const char* name;  // also whether it exists afterwards: "" when the call fails
    bool created;
    DWORD err;
  } rows[] = {
      {"first free from the tick value", "C:\\u", "QVN", 0, 0x6A2, "C:\\u\\QVN06A2.TMP", true, 0},
      {"taken names are passed over", "C:\\t\\", "QVN", 0, 0x6A4, "C:\\t\\QVN06A4.TMP", true, 0},
      {"relative", ".", "QVN", 0, 0x6A2, ".\\QVN06A2.TMP", true, 0},
      {"unique given: only the name", "C:\\t", "QVN", 0x1234, 0x1234, "C:\\t\\QVN1234.TMP", false, 0},
      {"low 16 bits", "C:\\t", "QVN", 0xABCDE, 0xBCDE, "C:\\t\\QVNBCDE.TMP", false, 0},
      {"existing name not checked", "C:\\t", "QVN", 0x6A2, 0x6A2, "C:\\t\\QVN06A2.TMP", true, 0},
      {"three prefix characters", "C:\\t", "QVNXYZ", 7, 7, "C:\\t\\QVN0007.TMP", false, 0},
      {"empty prefix", "C:\\t", "", 7, 7, "C:\\t\\0007.TMP", false, 0},
      {"no prefix", "C:\\t", nullptr, 7, 7, "C:\\t\\0007.TMP", false, 0},
      // Documented: no check when unique is given (Wine gives 267).
      {"missing dir, unique given", "C:\\nodir", "QVN", 9, 9, "C:\\nodir\\QVN0009.TMP", false, 0},
      {"missing dir", "C:\\nodir", "QVN", 0, 0, "", false, ERROR_DIRECTORY},
      {"a file as dir", "C:\\t\\QVN06A2.TMP", "QVN", 0, 0, "", false, ERROR_DIRECTORY},
      {"empty dir", "", "QVN", 0, 0, "", false, ERROR_DIRECTORY},
      {"dir at the limit", longDir, "QVN", 1, 1, nullptr, false, 0},
      {"dir one over the limit", longDir + "x", "QVN", 1, 0, "", false, ERROR_BUFFER_OVERFLOW},
  };
  for (const auto& row : rows) {
    TestImage image;
    image.WriteFile("C:\\t\\QVN06A2.TMP", "");
    image.WriteFile("C:\\t\\qvn06a3.tmp", "");
    image.MakeDir("C:\\t");
    image.Set("CurrentDir", "C:\\u");
    image.MakeDir("C:\\u");
    winsim::Machine& m = image.Load();
    char out[MAX_PATH];
    std::memset(out, '#', sizeof out);
    Mark();
    UINT ret = GetTempFileNameA(row.dir.c_str(), row.prefix, row.unique, out);
    EXPECT_EQ(ret, row.ret) << row.what;
    if (ret == 0) {
      EXPECT_EQ(Err(), row.err) << row.what;
      continue;
    }
    std::string expected = row.name ? row.name : longDir + "\\QVN0001.TMP";
    EXPECT_EQ(out, expected) << row.what;
    winsim::FileSystem::Node n = m.fs().Resolve(expected);
    if (row.created) { EXPECT_TRUE(n.exists && !n.isDir) << row.what; }
    if (row.created && row.unique == 0) { EXPECT_EQ(image.ReadFile(n.full), "") << row.what; }
    if (!row.created) { EXPECT_FALSE(n.exists) << row.what; }
  }
}

TEST(GetShortPathNameA, ResultsBuffersAndErrors) {
  TestImage image;
  image.WriteFile("C:\\probe\\Long File Name.text", "x");
  image.WriteFile("C:\\probe\\Long Directory Name\\inner long file.txt", "x");
  image.WriteFile("C:\\probe\\short.txt", "x");
  image.WriteFile("C:\\probe\\lower8.ext", "x");
  image.Set("CurrentDir", "C:\\probe");
  image.Load();
  const char* const kLong = "C:\\probe\\Long File Name.text";  // C:\probe\LONGFI~1.TEX: 21 characters
  const struct {
    const char* in;
    DWORD size;
    DWORD ret;
    const char* out;  // nullptr: the buffer is untouched
    DWORD err;        // for ret 0
  } rows[] = {
      {kLong, MAX_PATH + 1, 21, "C:\\probe\\LONGFI~1.TEX", 0},
      {kLong, 22, 21, "C:\\probe\\LONGFI~1.TEX", 0},  // exact fit
      {kLong, 21, 22, nullptr, 0},                     // one short: the size needed, NUL included
      {kLong, 1, 22, nullptr, 0},
      {kLong, 0, 22, nullptr, 0},
      {"C:\\probe\\Long Directory Name\\inner long file.txt", MAX_PATH, 30, "C:\\probe\\LONGDI~1\\INNERL~1.TXT", 0},
      {"C:\\probe\\Long Directory Name\\", MAX_PATH, 18, "C:\\probe\\LONGDI~1\\", 0},
      {"C:\\probe\\short.txt", MAX_PATH, 18, "C:\\probe\\short.txt", 0},
      {"C:\\PROBE\\LOWER8.EXT", MAX_PATH, 19, "C:\\probe\\lower8.ext", 0},  // on-disk case
      {"c:\\PROBE\\short.txt", MAX_PATH, 18, "c:\\probe\\short.txt", 0},    // the drive letter as given
      {"C:\\probe/short.txt", MAX_PATH, 18, "C:\\probe/short.txt", 0},
      {"C:\\probe\\.\\short.txt", MAX_PATH, 20, "C:\\probe\\.\\short.txt", 0},
      {"SHORT.TXT", MAX_PATH, 9, "short.txt", 0},  // relative: not made absolute
      {".\\Long File Name.text", MAX_PATH, 14, ".\\LONGFI~1.TEX", 0},
      {"C:\\probe\\LONGDI~1\\inner long file.txt", MAX_PATH, 30, "C:\\probe\\LONGDI~1\\INNERL~1.TXT", 0},
      {"C:\\probe\\nope.txt", MAX_PATH, 0, nullptr, ERROR_FILE_NOT_FOUND},
      {"C:\\nodir\\nope.txt", MAX_PATH, 0, nullptr, ERROR_FILE_NOT_FOUND},
      {"C:\\probe\\*.txt", MAX_PATH, 0, nullptr, ERROR_INVALID_NAME},
      {"", MAX_PATH, 0, nullptr, ERROR_BAD_PATHNAME},
  };
  for (const auto& row : rows) {
    char buf[MAX_PATH + 1];
    std::memset(buf, '#', sizeof buf);
    Mark();
    DWORD ret = GetShortPathNameA(row.in, buf, row.size);
    EXPECT_EQ(ret, row.ret) << row.in << " n=" << row.size;
    if (row.out) {
      EXPECT_STREQ(buf, row.out) << row.in << " n=" << row.size;
    } else {
      EXPECT_EQ(buf[0], '#') << row.in << " n=" << row.size;
    }
    if (ret == 0) { EXPECT_EQ(Err(), row.err) << row.in; }
  }
  Mark();
  EXPECT_EQ(GetShortPathNameA(kLong, NULL, 0), 22u);
  char inPlace[MAX_PATH];
  std::strcpy(inPlace, kLong);
  EXPECT_EQ(GetShortPathNameA(inPlace, inPlace, sizeof inPlace), 21u);
  EXPECT_STREQ(inPlace, "C:\\probe\\LONGFI~1.TEX");
}

// ---------------------------------------------------------------- delayed moves

std::string PendingOperations() {
  winsim::RegValue v;
  if (!winsim::CurrentMachine()->registry().GetValue(winsim::kSessionManagerKey, winsim::kPendingRenamesValue, &v))
    return "(none)";
  EXPECT_EQ(v.type, static_cast<DWORD>(REG_MULTI_SZ));
  return std::string(v.data.begin(), v.data.end());
}

TEST(MoveFileExA, DelayUntilRebootRecordsPendingOperations) {
  TestImage image;
  MakeStandard(image);
  image.Set("CurrentDir", "C:\\d");
  image.Load();
  const DWORD kDelay = MOVEFILE_DELAY_UNTIL_REBOOT;
  const struct {
    const char* src;
    const char* dst;
    DWORD flags;
    BOOL ret;
    DWORD err;
    std::string appended;
  } rows[] = {
      {"C:\\d\\dst.txt", NULL, kDelay, TRUE, 0, std::string("\\??\\C:\\d\\dst.txt\0\0", 18)},
      {"C:\\d\\src.txt", "C:\\d\\dst.txt", kDelay, TRUE, 0,
       std::string("\\??\\C:\\d\\src.txt\0\\??\\C:\\d\\dst.txt\0", 34)},
      {"C:\\d\\a.txt", "C:\\d\\b.txt", kDelay | MOVEFILE_REPLACE_EXISTING, TRUE, 0,
       std::string("\\??\\C:\\d\\a.txt\0!\\??\\C:\\d\\b.txt\0", 31)},
      {"C:\\d\\c.txt", NULL, kDelay | MOVEFILE_REPLACE_EXISTING, TRUE, 0, std::string("\\??\\C:\\d\\c.txt\0\0", 16)},
      {"rel.txt", "..\\x\\y.txt", kDelay, TRUE, 0, std::string("\\??\\C:\\d\\rel.txt\0\\??\\C:\\x\\y.txt\0", 32)},
      {"C:\\d\\locked.txt", NULL, kDelay, TRUE, 0, std::string("\\??\\C:\\d\\locked.txt\0\0", 21)},
      {"C:\\d\\src.txt", "", kDelay, FALSE, ERROR_PATH_NOT_FOUND, ""},
      {"C:\\d\\src.txt", "C:\\d\\x.txt", kDelay | MOVEFILE_COPY_ALLOWED, FALSE, ERROR_INVALID_PARAMETER, ""},
  };
  std::string expected;
  for (const auto& row : rows) {
    Mark();
    EXPECT_EQ(MoveFileExA(row.src, row.dst, row.flags), row.ret) << row.src;
    if (!row.ret) { EXPECT_EQ(Err(), row.err) << row.src; }
    expected += row.appended;
    EXPECT_EQ(PendingOperations(), expected + std::string(1, '\0')) << row.src;
  }
  // Nothing is touched before the restart.
  EXPECT_EQ(State(image, "C:\\d\\src.txt"), "SRC");
  EXPECT_EQ(State(image, "C:\\d\\dst.txt"), "DST");
}

// ---------------------------------------------------------------- C runtime

TEST(CRuntimeFiles, AccessChecksExistenceAndReadOnly) {
  TestImage image;
  MakeStandard(image);
  image.Load();
  const struct {
    const char* path;
    int mode;
    int ret;
    int err;
  } rows[] = {
      {"C:\\d\\src.txt", 0, 0, 0},           {"C:\\D\\SRC.TXT", 2, 0, 0},          {"C:\\d\\sub", 0, 0, 0},
      {"C:\\d\\sub\\", 0, 0, 0},             {"C:\\d\\ro.txt", 4, 0, 0},           {"C:\\d\\ro.txt", 2, -1, EACCES},
      {"C:\\d\\ro.txt", 6, -1, EACCES},      {"C:\\d\\locked.txt", 6, 0, 0},       {"C:\\d\\nope.txt", 0, -1, ENOENT},
      {"C:\\nodir\\x.txt", 0, -1, ENOENT},   {"", 0, -1, ENOENT},
  };
  for (const auto& row : rows) {
    errno = 0;
    EXPECT_EQ(winsim::Access(row.path, row.mode), row.ret) << row.path << " " << row.mode;
    if (row.ret) { EXPECT_EQ(errno, row.err) << row.path << " " << row.mode; }
  }
}

TEST(CRuntimeFiles, FopenRefusesWhatWindowsRefuses) {
  const struct {
    const char* path;
    const char* mode;
    int err;  // 0: opens
  } rows[] = {
      {"C:\\d\\src.txt", "r", 0},
      {"C:\\D\\SRC.TXT", "r+", 0},
      {"C:\\d\\new.txt", "w", 0},
      {"C:\\d\\new.txt", "a", 0},
      {"C:\\d\\new.txt", "r", ENOENT},
      {"C:\\nodir\\new.txt", "w", ENOENT},
      {"C:\\d\\sub", "r", ENOENT},  // measured
      {"C:\\d\\locked.txt", "r", EACCES},
      {"C:\\d\\loaded.dll", "rb", 0},
      {"C:\\d\\loaded.dll", "wb", EACCES},
      {"C:\\d\\ro.txt", "r", 0},
      {"C:\\d\\ro.txt", "w", EACCES},
      {"C:\\d\\ro.txt", "a", EACCES},
      {"C:\\d\\ro.txt", "r+", EACCES},
      {"C:\\WINDOWS\\win.ini", "r", 0},
      {"C:\\WINDOWS\\win.ini", "a", EACCES},  // no admin rights
      {"C:\\WINDOWS\\new.ini", "w", EACCES},
      {"C:\\d\\src.txt", "q", EINVAL},
      {"C:\\d\\src.txt", "rx", EINVAL},
      {"", "r", ENOENT},
  };
  for (const auto& row : rows) {
    TestImage image;
    MakeStandard(image);
    image.Set("Admin", "0");
    image.Load();
    errno = 0;
    FILE* f = winsim::Fopen(row.path, row.mode);
    EXPECT_EQ(f != nullptr, row.err == 0) << row.path << " " << row.mode;
    if (f) std::fclose(f);
    else EXPECT_EQ(errno, row.err) << row.path << " " << row.mode;
  }
}

TEST(CRuntimeFiles, FopenTextModeTranslatesLineEnds) {
  TestImage image;
  image.WriteFile("C:\\d\\in.txt", std::string("x\r\ny\r\rz\x1A" "after", 13));
  winsim::Machine& m = image.Load();
  FILE* f = winsim::Fopen("C:\\d\\Out Text.txt", "w");
  ASSERT_NE(f, nullptr);
  std::fputs("a\nb\n", f);
  std::fclose(f);
  EXPECT_EQ(image.ReadFile("C:\\d\\Out Text.txt"), "a\r\nb\r\n");
  EXPECT_EQ(m.fs().ShortName("C:\\d\\Out Text.txt"), "OUTTEX~1.TXT");
  f = winsim::Fopen("C:\\d\\out.bin", "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("a\nb\n", f);
  std::fclose(f);
  EXPECT_EQ(image.ReadFile("C:\\d\\out.bin"), "a\nb\n");
  char buf[32] = {0};
  f = winsim::Fopen("C:\\D\\IN.TXT", "r");
  ASSERT_NE(f, nullptr);
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, n), "x\ny\r\rz");  // a lone CR stays; Ctrl-Z ends the text
}

// ---------------------------------------------------------------- fault injection

TEST(FileApi, InjectedFaultsFailTheNamedCallOnce) {
  char buf[MAX_PATH];
  WIN32_FIND_DATAA d;
  const struct {
    const char* api;
    std::function<bool()> fails;  // true when the call failed
  } rows[] = {
      {"CopyFileA", [] { return !CopyFileA("C:\\d\\src.txt", "C:\\d\\new.txt", FALSE); }},
      {"MoveFileA", [] { return !MoveFileA("C:\\d\\src.txt", "C:\\d\\new.txt"); }},
      {"MoveFileExA", [] { return !MoveFileExA("C:\\d\\src.txt", "C:\\d\\new.txt", 0); }},
      {"DeleteFileA", [] { return !DeleteFileA("C:\\d\\src.txt"); }},
      {"GetFileAttributesA", [] { return GetFileAttributesA("C:\\d\\src.txt") == INVALID_FILE_ATTRIBUTES; }},
      {"SetFileAttributesA", [] { return !SetFileAttributesA("C:\\d\\src.txt", FILE_ATTRIBUTE_HIDDEN); }},
      {"FindFirstFileA",
       [&d] {
         HANDLE h = FindFirstFileA("C:\\d\\*", &d);
         if (h != INVALID_HANDLE_VALUE) FindClose(h);
         return h == INVALID_HANDLE_VALUE;
       }},
      {"CreateDirectoryA", [] { return !CreateDirectoryA("C:\\d\\newdir", NULL); }},
      {"RemoveDirectoryA", [] { return !RemoveDirectoryA("C:\\d\\empty"); }},
      {"GetTempFileNameA", [&buf] { return GetTempFileNameA("C:\\d", "QVN", 0, buf) == 0; }},
      {"GetShortPathNameA", [&buf] { return GetShortPathNameA("C:\\d\\src.txt", buf, sizeof buf) == 0; }},
      {"_access", [] { return winsim::Access("C:\\d\\src.txt", 0) != 0; }},
      {"fopen",
       [] {
         FILE* f = winsim::Fopen("C:\\d\\src.txt", "r");
         if (f) std::fclose(f);
         return f == nullptr;
       }},
  };
  for (const auto& row : rows) {
    TestImage image;
    MakeStandard(image);
    winsim::Machine& m = image.Load();
    m.AddFault(row.api, 1, ERROR_SHARING_VIOLATION);
    Mark();
    EXPECT_TRUE(row.fails()) << row.api;
    EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << row.api;
    EXPECT_EQ(State(image, "C:\\d\\src.txt"), "SRC") << row.api;  // nothing happened
    EXPECT_FALSE(row.fails()) << row.api << " (second call)";
  }
  // FindNextFileA and FindClose fail on their own turn.
  TestImage image;
  MakeStandard(image);
  winsim::Machine& m = image.Load();
  m.AddFault("FindNextFileA", 1, ERROR_NOT_ENOUGH_MEMORY);
  m.AddFault("FindClose", 1, ERROR_NOT_ENOUGH_MEMORY);
  HANDLE h = FindFirstFileA("C:\\d\\*", &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(FindNextFileA(h, &d));
  EXPECT_EQ(Err(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_FALSE(FindClose(h));
  EXPECT_TRUE(m.IsOpen(h, winsim::HandleKind::kFind));
  EXPECT_TRUE(FindClose(h));
}

}  // namespace

namespace {

TEST(GetFullPathNameA, ResolvesAgainstTheCurrentDirectory) {
  TestImage image;
  image.Set("CurrentDir", "C:\\Program Files\\ZAD");
  image.Load();
  const struct {
    const char* path;
    const char* full;
    const char* filePart;  // "" for none
  } rows[] = {
      {".\\STACKS.INI", "C:\\Program Files\\ZAD\\STACKS.INI", "STACKS.INI"},
      {"..\\x/y.txt", "C:\\Program Files\\x\\y.txt", "y.txt"},
      {".\\", "C:\\Program Files\\ZAD\\", ""},
      {"D:\\a\\..\\b", "D:\\b", "b"},
      {"\\top", "C:\\top", "top"},
  };
  for (const auto& row : rows) {
    char buf[MAX_PATH];
    char* part = reinterpret_cast<char*>(1);
    const DWORD n = GetFullPathNameA(row.path, sizeof buf, buf, &part);
    EXPECT_EQ(n, strlen(row.full)) << row.path;
    EXPECT_STREQ(buf, row.full) << row.path;
    EXPECT_STREQ(part ? part : "", row.filePart) << row.path;
  }
  // Too small a buffer: the size needed, the buffer untouched.
  char small[8] = "#######";
  EXPECT_EQ(GetFullPathNameA(".\\STACKS.INI", sizeof small, small, nullptr), 31u + 1);
  EXPECT_STREQ(small, "#######");
}

}  // namespace
