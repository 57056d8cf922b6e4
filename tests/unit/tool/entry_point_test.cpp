// The entry point: the message library, the choice of mode, the exit code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "migrate.h"
#include "modules/modules.h"
#include "test_image.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd);

namespace {

const char kClientDir[] = "C:\\Program Files\\ZAD";

std::string ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// An image with the English resource module beside the program and a
// STACKS.INI with its shipped copy: full migration backs it up.
void Prepare(TestImage& image, bool withResources) {
  if (withResources)
    image.WriteFile(std::string(kClientDir) + "\\Resource\\en\\migratUI.DLL",
                    ReadHost(std::string(NATIVE_DIST) + "/Resource/en/migratUI.DLL"));
  image.WriteFile(std::string(kClientDir) + "\\STACKS.INI", "[TCP/IP]\r\nDriver=old.dll\r\n");
  image.WriteFile(std::string(kClientDir) + "\\STACKS.Src", "[TCP/IP]\r\nDriver=new.dll\r\n");
}

int RunTool(winsim::Machine& m, const std::string& commandLine) {
  std::string text = commandLine;
  int rc = WinMain(winsim::ProgramInstance(), nullptr, &text[0], SW_SHOWNORMAL);
  m.RunExitHandlers();
  return rc;
}

TEST(EntryPoint, ModeIsChosenByACaseSensitiveSubstring) {
  const struct {
    std::string commandLine;
    bool fullMigration;
  } rows[] = {
      {std::string(kClientDir) + " /thinclientinstall", false},
      {std::string(kClientDir) + " /thinclientinstallx", false},
      {std::string(kClientDir) + "/thinclientinstall", false},
      {std::string(kClientDir) + " /ThinClientInstall", true},
      {std::string(kClientDir), true},
  };
  for (const auto& r : rows) {
    TestImage image;
    Prepare(image, true);
    winsim::Machine& m = image.Load();
    SCOPED_TRACE(r.commandLine);
    EXPECT_EQ(RunTool(m, r.commandLine), 0);
    EXPECT_EQ(image.Exists(std::string(kClientDir) + "\\STACKS.Bak"), r.fullMigration);
    EXPECT_TRUE(m.handles().empty());
    EXPECT_EQ(g_hResourceModule, nullptr);  // released at exit
  }
}

TEST(EntryPoint, WithoutTheResourceModuleNothingChanges) {
  TestImage image;
  Prepare(image, false);
  winsim::Machine& m = image.Load();
  EXPECT_EQ(RunTool(m, kClientDir), 0);
  EXPECT_FALSE(image.Exists(std::string(kClientDir) + "\\STACKS.Bak"));
  EXPECT_EQ(image.ReadFile(std::string(kClientDir) + "\\STACKS.INI"), "[TCP/IP]\r\nDriver=old.dll\r\n");
  EXPECT_TRUE(m.events().empty());
  EXPECT_TRUE(m.handles().empty());
}

// The platform cannot change during a run: asked once however many steps
// test it. An answer that could not be had is asked for again, and a step
// called on its own after the run asks afresh.
TEST(EntryPoint, ThePlatformIsAskedOncePerRun) {
  const struct {
    std::string commandLine;
    int failFirst;     // GetVersionExA's first call fails
    int callsInRun;
  } rows[] = {
      {kClientDir, 0, 1},
      {std::string(kClientDir) + " /thinclientinstall", 0, 1},
      {kClientDir, 1, 2},
  };
  for (const auto& r : rows) {
    TestImage image;
    Prepare(image, true);
    winsim::Machine& m = image.Load();
    SCOPED_TRACE(r.commandLine + (r.failFirst ? " (first ask fails)" : ""));
    if (r.failFirst) ASSERT_TRUE(m.AddFault("GetVersionExA", 1, ERROR_INVALID_PARAMETER));
    EXPECT_EQ(RunTool(m, r.commandLine), 0);
    EXPECT_EQ(m.CallCount(winsim::Api::GetVersionExA), r.callsInRun);
    EXPECT_TRUE(IsWindowsNT());
    EXPECT_TRUE(IsWindowsNT());
    EXPECT_EQ(m.CallCount(winsim::Api::GetVersionExA), r.callsInRun + 2);
  }
}

}  // namespace
