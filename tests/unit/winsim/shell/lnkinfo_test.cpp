// An outside reader of the links winsim writes: Debian's lnkinfo
// (liblnk-utils, which scripts/ensure-deps.sh installs) must find the target,
// working directory, arguments, description and icon of links saved through
// IShellLinkA and IPersistFile on an image. Skipped when lnkinfo is absent.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/codepage.h"
#include "test_image.h"
#include "winsim/win32_api.h"
#include "windows/shell_link_rows.h"

namespace {

using shell_link_rows::Com;
using shell_link_rows::Object;
using shell_link_rows::Wide;

bool HaveLnkinfo() { return std::system("command -v lnkinfo >/dev/null 2>&1") == 0; }

// lnkinfo reads LinkInfo's paths in the code page it is told, as the format
// has them in the system's.
std::string Lnkinfo(const std::string& hostPath, unsigned codePage) {
  std::string out;
  FILE* p = popen(("lnkinfo -c windows-" + std::to_string(codePage) + " '" + hostPath + "' 2>&1").c_str(), "r");
  if (p == nullptr) return out;
  char buf[512];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
  pclose(p);
  return out;
}

TEST(Lnkinfo, ReadsTheLinksWinsimSaves) {
  if (!HaveLnkinfo()) GTEST_SKIP() << "lnkinfo is not installed (Debian package liblnk-utils): skipped";
  const struct {
    const char* what;
    unsigned codePage;
    const char* target;
    const char* workDir;
    const char* args;
    const char* description;
    const char* icon;
  } rows[] = {
      {"plain", 1252, "C:\\App\\app.exe", "C:\\App", "/x", "The app", "C:\\App\\app.exe"},
      {"blanks and quotes", 1252, "C:\\Program Files\\ZAD Client\\zad.exe", "C:\\Program Files\\ZAD Client",
       "\"C:\\Data Folder\\a b.ini\" /quiet", "ZAD Client (start)", "C:\\Program Files\\ZAD Client\\icons.dll"},
      {"code page 1252 letters", 1252, "C:\\Caf\xE9\\na\xEFve.exe", "C:\\Caf\xE9", "/r\xE9sum\xE9", "Men\xFC",
       "C:\\Caf\xE9\\na\xEFve.exe"},
      {"code page 932", 932, "C:\\\x83\x76\x83\x8D\\app.exe", "C:\\\x83\x76\x83\x8D", "/x", "\x83\x41\x83\x43",
       "C:\\\x83\x76\x83\x8D\\app.exe"},
  };
  for (const auto& row : rows) {
    TestImage image;
    image.Set("CodePage", std::to_string(row.codePage));
    image.WriteFile(row.target, "MZ");
    image.MakeDir("C:\\Links");
    image.Load();
    {
      Com com;
      Object o;
      ASSERT_EQ(o.Make(), S_OK) << row.what;
      EXPECT_EQ(o.link->SetPath(row.target), S_OK) << row.what;
      o.link->SetWorkingDirectory(row.workDir);
      o.link->SetArguments(row.args);
      o.link->SetDescription(row.description);
      o.link->SetIconLocation(row.icon, 4);
      ASSERT_EQ(o.file->Save(Wide("C:\\Links\\App.lnk").w, TRUE), S_OK) << row.what;
    }
    const std::string out = Lnkinfo(image.HostPath("C:\\Links\\App.lnk"), row.codePage);
    auto field = [&](const char* name, const char* value) {
      return std::string(name) + "\t\t: " + winsim::AnsiToUtf8(value, row.codePage) + "\n";
    };
    const std::string expected[] = {field("\tLocal path\t", row.target), field("\tDescription\t", row.description),
                                    field("\tWorking directory", row.workDir),
                                    field("\tCommand line arguments", row.args), field("\tIcon location\t", row.icon),
                                    "\tIcon index\t\t\t: 4\n"};
    for (const std::string& e : expected) EXPECT_NE(out.find(e), std::string::npos) << row.what << ": " << e << "\n" << out;
  }
}

}  // namespace
