// The shell link operations over the image's link files, and the shell
// folders as the registry names them.
#include <string>

#include "shell_fixture.h"

namespace {

std::string Hex(const std::string& bytes) {
  std::string hex;
  for (unsigned char c : bytes) {
    char b[4];
    snprintf(b, sizeof(b), "%02x,", c);
    hex += b;
  }
  if (!hex.empty()) hex.pop_back();
  return hex;
}

TEST_F(ShellTest, ShellFolderIsTheUsersOn9xAndAllUsersOnNT) {
  const struct {
    const char* platform;
    const char* version;
    const char* found;  // null: not found
  } rows[] = {
      {"9x", "4.10", "C:\\User Menu"},
      {"NT", "4.0", "C:\\Common Menu"},
      {"NT", "6.2", "C:\\Common Menu"},
      {"NT", "3.51", nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.platform) + " " + r.version);
    Fresh();
    image->Set("Platform", r.platform);
    image->Set("Version", r.version);
    image->WriteRegistry(
        "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders]\r\n"
        "\"Common Start Menu\"=\"C:\\\\Common Menu\"\r\n\"Start Menu\"=\"C:\\\\Wrong\"\r\n"
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders]\r\n"
        "\"Start Menu\"=\"C:\\\\User Menu\"\r\n\"Common Start Menu\"=\"C:\\\\Wrong\"\r\n");
    Load();
    char path[MIGRATE_CCH_PATH] = "junk";
    EXPECT_EQ(FindShellFolder("Start Menu", path, sizeof(path)) != FALSE, r.found != nullptr);
    EXPECT_STREQ(path, r.found != nullptr ? r.found : "");
  }
}

TEST_F(ShellTest, ShellFolderMustBeATerminatedAbsolutePath) {
  // 259 characters and the NUL fit the buffer with its byte kept for the
  // NUL; 261 bytes without a NUL fill it and count as missing.
  const std::string longest = "C:\\" + std::string(256, 'p');
  const std::string fills = "C:\\" + std::string(258, 'x');
  const struct {
    const char* name;
    std::string data;   // the value's bytes, REG_SZ
    std::string found;  // empty: not found
  } rows[] = {
      {"absolute", std::string("C:\\Menu\0", 8), "C:\\Menu"},
      {"lower-case drive", std::string("d:\\Menu\0", 8), "d:\\Menu"},
      {"network path", std::string("\\\\srv\\Menu\0", 11), "\\\\srv\\Menu"},
      {"short, without its NUL", "C:\\Menu", "C:\\Menu"},
      {"259 characters", longest + '\0', longest},
      {"empty", std::string("\0", 1), ""},
      {"no data", "", ""},
      {"relative", std::string("Menu\0", 5), ""},
      {"root-relative", std::string("\\Menu\0", 6), ""},
      {"drive-relative", std::string("C:Menu\0", 7), ""},
      {"fills the buffer without a NUL", fills, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Fresh();
    image->WriteRegistry(
        "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders]\r\n"
        "\"Common Desktop\"=hex(1):" + Hex(r.data) + "\r\n");
    Load();
    char path[MIGRATE_CCH_PATH];
    memset(path, 'j', sizeof(path));
    EXPECT_EQ(FindShellFolder("Desktop", path, sizeof(path)) != FALSE, !r.found.empty());
    EXPECT_EQ(std::string(path), r.found);
  }
}

}  // namespace
