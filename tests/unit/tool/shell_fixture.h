// A machine image for the shortcut steps: the profile tests' image (the
// resource module loaded, which names the key of "DeskTopLink"), with the
// registry read back value by value and shortcut files read by field
// through the tool's own link operations.
#ifndef TESTS_UNIT_TOOL_SHELL_FIXTURE_H
#define TESTS_UNIT_TOOL_SHELL_FIXTURE_H

#include <string>

#include "profile_fixture.h"
#include "shell/shell.h"

class ShellTest : public ProfileTest {
 protected:
  static constexpr const char* kShellFolders =
      "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  static constexpr const char* kUninstall =
      "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

  void TearDown() override {
    if (bComInitialised_) CoUninitialize();
    bComInitialised_ = false;
    ProfileTest::TearDown();
  }

  // Loads the image and initialises COM for the link operations.
  void LoadWithCom() {
    Load();
    bComInitialised_ = SUCCEEDED(CoInitialize(NULL));
    ASSERT_TRUE(bComInitialised_);
  }

  // A value's data as text (a string's NUL left out), "<none>" when the
  // value is missing, with its type in *type.
  std::string Value(const std::string& key, const std::string& name, DWORD* type = nullptr) const {
    winsim::RegValue v;
    if (!machine->registry().GetValue(key, name, &v)) return "<none>";
    if (type != nullptr) *type = v.type;
    std::string data(v.data.begin(), v.data.end());
    if ((v.type == REG_SZ || v.type == REG_EXPAND_SZ) && !data.empty() && data.back() == '\0') data.pop_back();
    return data;
  }
  bool KeyExists(const std::string& key) const { return machine->registry().FindKey(key) != nullptr; }

  // A shortcut written with the tool's own operation, with arguments.
  void WriteLink(const std::string& path, const std::string& target, const std::string& workingDir,
                 const std::string& arguments = "") {
    ASSERT_TRUE(SUCCEEDED(CreateShortcut(path.c_str(), target.c_str(), workingDir.c_str(), NULL))) << path;
    if (!arguments.empty()) ASSERT_TRUE(SUCCEEDED(SetShortcutArguments(path.c_str(), arguments.c_str()))) << path;
  }
  // "target | working directory", or "<no link>" for a file that does not
  // load as one.
  static std::string LinkTarget(const std::string& path) {
    char target[MIGRATE_CCH_PATH], dir[MIGRATE_CCH_PATH];
    if (FAILED(ReadShortcutTarget(path.c_str(), target, sizeof(target), dir, sizeof(dir)))) return "<no link>";
    return std::string(target) + " | " + dir;
  }
  static std::string LinkArguments(const std::string& path) {
    char args[MIGRATE_CCH_PATH];
    if (FAILED(ReadShortcutArguments(path.c_str(), args, sizeof(args)))) return "<no link>";
    return args;
  }

 private:
  bool bComInitialised_ = false;
};

#endif  // TESTS_UNIT_TOOL_SHELL_FIXTURE_H
