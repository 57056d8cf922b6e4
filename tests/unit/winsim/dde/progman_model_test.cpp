// The simulated Program Manager's pure rules: short-path placeholders in
// replies and back in log lines, reply file names.
#include <gtest/gtest.h>

#include "dde/progman_model.h"

namespace {

using winsim::progman::ShortName;

std::string FakeShort(const std::string& path) {
  if (path == "C:\\Program Files\\ZAD") return "C:\\PROGRA~1\\ZAD";
  if (path == "C:\\Program Files\\ZAD\\Uninst.isu") return "C:\\PROGRA~1\\ZAD\\UNINST.ISU";
  return path;  // no short form: the path itself, as the call fails
}

TEST(ProgmanReplies, PlaceholdersExpandWithTheSideShortNames) {
  const struct {
    const char* reply;
    const char* expanded;
    size_t names;
  } rows[] = {
      {"Main\r\n", "Main\r\n", 0},
      {"\"U\",\"-f{short:C:\\Program Files\\ZAD}\\Uninst.isu\"", "\"U\",\"-fC:\\PROGRA~1\\ZAD\\Uninst.isu\"", 1},
      {"{short:C:\\Program Files\\ZAD}{short:C:\\Program Files\\ZAD}", "C:\\PROGRA~1\\ZADC:\\PROGRA~1\\ZAD", 1},
      {"{short:C:\\missing}", "C:\\missing", 1},
      // No closing brace: left as it is, and nothing past the reply is read.
      {"x{short:C:\\Program Files", "x{short:C:\\Program Files", 0},
      {"{short:", "{short:", 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.reply);
    std::vector<ShortName> names;
    EXPECT_EQ(winsim::progman::ExpandShortNames(r.reply, FakeShort, &names), r.expanded);
    EXPECT_EQ(names.size(), r.names);
  }
}

TEST(ProgmanReplies, LogLinesShowShortPathsAsTheirPlaceholder) {
  const std::vector<ShortName> names = {{"C:\\Program Files\\ZAD", "C:\\PROGRA~1\\ZAD"},
                                        {"C:\\Program Files\\ZAD\\Uninst.isu", "C:\\PROGRA~1\\ZAD\\UNINST.ISU"},
                                        {"C:\\same", "C:\\same"}};
  const struct {
    const char* text;
    const char* shown;
  } rows[] = {
      {"[AddItem(\"C:\\PROGRA~1\\ZAD\\x.exe\")]", "[AddItem(\"{short:C:\\Program Files\\ZAD}\\x.exe\")]"},
      // The longer short path wins where both start.
      {"-fC:\\PROGRA~1\\ZAD\\UNINST.ISU", "-f{short:C:\\Program Files\\ZAD\\Uninst.isu}"},
      // A path whose short form is itself is never marked.
      {"C:\\same\\a", "C:\\same\\a"},
      {"", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(winsim::progman::ShowShortNames(r.text, names), r.shown);
  }
}

TEST(ProgmanReplies, ReplyFileNames) {
  const struct {
    std::string item;
    const char* file;
  } rows[] = {
      {"Groups", "Groups.reply"},
      {"ZAD Client", "ZAD Client.reply"},
      {"", ""},
      {"a\\b", ""},
      {"a/b", ""},
      {"a*", ""},
      {"a:b", ""},
      {std::string("a\0b", 3), ""},
      {"..", ""},
      {std::string(200, 'g'), nullptr},
      {std::string(201, 'g'), ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.item.size());
    EXPECT_EQ(winsim::progman::ReplyFileName(r.item), r.file ? std::string(r.file) : r.item + ".reply");
  }
}

}  // namespace
