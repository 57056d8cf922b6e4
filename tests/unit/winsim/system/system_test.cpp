// System information, folders, messages and the environment.
#include <gtest/gtest.h>

#include <cstring>

#include "core/machine.h"
#include "system/system.h"
#include "test_image.h"

namespace {

TEST(Version, EachPlatformReportsItsVersion) {
  const struct {
    const char* platform;
    const char* version;
    DWORD id, major, minor, build;
  } rows[] = {
      {"9x", "4.0", VER_PLATFORM_WIN32_WINDOWS, 4, 0, 0x040003B6},
      {"9x", "4.10", VER_PLATFORM_WIN32_WINDOWS, 4, 10, 0x040A08AE},
      {"NT", "3.51", VER_PLATFORM_WIN32_NT, 3, 51, 1057},
      {"NT", "4.0", VER_PLATFORM_WIN32_NT, 4, 0, 1381},
      {"NT", "5.1", VER_PLATFORM_WIN32_NT, 5, 1, 2600},
      {"NT", "6.2", VER_PLATFORM_WIN32_NT, 6, 2, 9200},
  };
  for (const auto& r : rows) {
    TestImage image;
    image.Set("Platform", r.platform);
    image.Set("Version", r.version);
    image.Load();
    SCOPED_TRACE(std::string(r.platform) + " " + r.version);
    OSVERSIONINFOA info;
    memset(&info, 0xCC, sizeof(info));
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_EQ(sizeof(info), 148u);
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, r.id);
    EXPECT_EQ(info.dwMajorVersion, r.major);
    EXPECT_EQ(info.dwMinorVersion, r.minor);
    EXPECT_EQ(info.dwBuildNumber, r.build);
  }
}

TEST(Version, WrongStructureSizeIsRefused) {
  TestImage image;
  image.Load();
  OSVERSIONINFOA info;
  info.dwOSVersionInfoSize = 100;
  SetLastError(kErrorMarker);
  EXPECT_FALSE(GetVersionExA(&info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(Directories, SizeNeededIncludesTheNul) {
  TestImage image;
  image.Load();
  char buf[16];
  memset(buf, '#', sizeof(buf));
  EXPECT_EQ(GetWindowsDirectoryA(buf, 3), 11u);  // "C:\WINDOWS" + NUL
  EXPECT_EQ(buf[0], '#');
  EXPECT_EQ(GetWindowsDirectoryA(buf, sizeof(buf)), 10u);
  EXPECT_STREQ(buf, "C:\\WINDOWS");
}

TEST(Messages, SystemTextIsAllocatedAndTracked) {
  TestImage image;
  winsim::Machine& m = image.Load();
  char* text = nullptr;
  DWORD n = FormatMessageA(0x1300, nullptr, ERROR_SHARING_VIOLATION, 0x400, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(n, strlen(text));
  EXPECT_STREQ(text, "The process cannot access the file because it is being used by another process.\r\n");
  EXPECT_TRUE(m.IsOpen(text, winsim::HandleKind::kLocal));
  EXPECT_EQ(LocalFree(text), nullptr);
  EXPECT_TRUE(m.handles().empty());

  text = nullptr;
  SetLastError(kErrorMarker);
  EXPECT_EQ(FormatMessageA(0x1300, nullptr, 0x12345, 0x400, reinterpret_cast<LPSTR>(&text), 0, nullptr), 0u);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
}

TEST(Messages, BoxesAndDebugOutputAreRecorded) {
  TestImage image;
  winsim::Machine& m = image.Load();
  EXPECT_EQ(MessageBoxA(nullptr, "Text\twith tab", "Caption", MB_OK | MB_ICONEXCLAMATION), IDOK);
  OutputDebugStringA("debug line");
  ASSERT_EQ(m.events().size(), 2u);
  EXPECT_EQ(m.events()[0].kind, "MessageBox");
  EXPECT_EQ(m.events()[0].fields, (std::vector<std::string>{"0x00000030", "Caption", "Text\twith tab"}));
  EXPECT_EQ(m.events()[1].fields, std::vector<std::string>{"debug line"});
}

TEST(Processes, OnlyProgramFilesStartAndEachIsAnEvent) {
  TestImage image;
  image.WriteFile("C:\\Long Dir\\engine.exe", "#winsim-program\r\n");
  image.WriteFile("C:\\real.exe", std::string("MZ\x90\0", 4));
  image.WriteFile("C:\\text.exe", "just text\r\n");
  image.WriteFile("C:\\almost.exe", "#winsim-programs\r\n");
  image.MakeDir("C:\\Folder");
  winsim::Machine& m = image.Load();
  const struct {
    const char* cmd;
    UINT show;
    UINT result;
  } rows[] = {
      {"\"C:\\Long Dir\\engine.exe\" /regserver", SW_HIDE, 33},
      {"C:\\Long Dir\\engine.exe /x", SW_SHOWNORMAL, 33},  // the longer text up to a later blank
      {"C:\\real /y", SW_HIDE, 33},                           // ".exe" left off
      {"C:\\text.exe", SW_HIDE, ERROR_BAD_FORMAT},
      {"C:\\almost.exe", SW_HIDE, ERROR_BAD_FORMAT},
      {"C:\\missing.exe", SW_HIDE, ERROR_FILE_NOT_FOUND},
      {"C:\\nowhere\\x.exe", SW_HIDE, ERROR_FILE_NOT_FOUND},
      {"C:\\Folder", SW_HIDE, ERROR_FILE_NOT_FOUND},
      {"", SW_HIDE, ERROR_FILE_NOT_FOUND},
  };
  for (const auto& r : rows) EXPECT_EQ(WinExec(r.cmd, r.show), r.result) << r.cmd;
  ASSERT_EQ(m.events().size(), 3u);
  EXPECT_EQ(m.events()[0].kind, "Process");
  EXPECT_EQ(m.events()[0].fields, (std::vector<std::string>{"\"C:\\Long Dir\\engine.exe\" /regserver", "0"}));
  EXPECT_EQ(m.events()[1].fields, (std::vector<std::string>{"C:\\Long Dir\\engine.exe /x", "1"}));
  EXPECT_EQ(m.events()[2].fields, (std::vector<std::string>{"C:\\real /y", "0"}));
}

TEST(Environment, MachineVariablesAndHostMessageLog) {
  TestImage image;
  image.Set("ZAD_TEST", "value", "Environment");
  image.Load();
  char buf[32];
  EXPECT_EQ(GetEnvironmentVariableA("zad_test", buf, sizeof(buf)), 5u);
  EXPECT_STREQ(buf, "value");
  EXPECT_EQ(GetEnvironmentVariableA("ZAD_TEST", buf, 3), 6u);
  SetLastError(kErrorMarker);
  EXPECT_EQ(GetEnvironmentVariableA("PATH", buf, sizeof(buf)), 0u);  // host variables stay out
  EXPECT_EQ(GetLastError(), 203u);
}

}  // namespace
