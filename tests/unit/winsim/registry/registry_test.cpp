// The registry: its REGEDIT4 file form and the Reg* calls over it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

#include "registry/registry.h"
#include "test_image.h"

using winsim::RegKey;
using winsim::Registry;
using winsim::RegValue;

namespace {

std::string Bytes(const std::vector<BYTE>& d) { return std::string(d.begin(), d.end()); }

RegValue Value(const std::string& name, DWORD type, const std::string& bytes) {
  RegValue v;
  v.name = name;
  v.type = type;
  v.data.assign(bytes.begin(), bytes.end());
  return v;
}

std::string Lf2Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A machine image with a registry and machine.ini settings, loaded as the
// current machine.
struct Image {
  TestImage image;
  winsim::Machine* m = nullptr;
  explicit Image(const std::string& reg, std::vector<std::pair<std::string, std::string>> settings = {}) {
    for (const auto& s : settings) image.Set(s.first, s.second);
    image.WriteRegistry(reg);
    m = &image.Load();
  }
  Registry& reg() { return m->registry(); }
  // The path a key handle is registered under, "" when it is not open.
  std::string HandlePath(HKEY h) const {
    auto it = m->handles().find(h);
    if (it == m->handles().end() || it->second.kind != winsim::HandleKind::kKey) return "";
    return it->second.what;
  }
  // Runs a call with the last error set to the marker; Reg* calls return
  // their error and must not change it.
  LONG Call(const std::function<LONG()>& f) {
    m->lastError = kErrorMarker;
    LONG rc = f();
    EXPECT_EQ(m->lastError, kErrorMarker) << "a registry call changed the last error";
    return rc;
  }
};

const char kBaseRegistry[] =
    "[HKEY_CURRENT_USER\\Software\\T]\r\n"
    "\"sz\"=\"hello\"\r\n"
    "\"dw\"=dword:0000002a\r\n"
    "\"bin\"=hex:01,02,03\r\n"
    "@=\"def\"\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\T\\abc]\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\T\\Sub\\Deep]\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Classes]\r\n"
    "@=\"classes\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Velmor]\r\n"
    "\"x\"=\"1\"\r\n";

const std::vector<std::pair<std::string, std::string>> k9x = {{"Platform", "9x"}, {"Version", "4.10"}};

}  // namespace

// ---------------------------------------------------------------- the file

TEST(RegFile, ReadsEveryValueForm) {
  const struct {
    const char* line;
    const char* name;
    DWORD type;
    std::string data;
  } rows[] = {
      {"\"a\"=\"text\"", "a", REG_SZ, std::string("text\0", 5)},
      {"\"a\"=\"\"", "a", REG_SZ, std::string("\0", 1)},
      {"\"q\\\"\\\\\"=\"C:\\\\x\\\"\"", "q\"\\", REG_SZ, std::string("C:\\x\"\0", 6)},
      {"@=\"d\"", "", REG_SZ, std::string("d\0", 2)},
      {"\"a\" = \"spaced\"  ", "a", REG_SZ, std::string("spaced\0", 7)},
      {"\"a\"=dword:0000002a", "a", REG_DWORD, std::string("\x2a\0\0\0", 4)},
      {"\"a\"=DWORD:FfFf", "a", REG_DWORD, std::string("\xff\xff\0\0", 4)},
      {"\"a\"=hex:01,ff", "a", REG_BINARY, "\x01\xff"},
      {"\"a\"=hex:", "a", REG_BINARY, ""},
      {"\"a\"=hex: 1 , 2", "a", REG_BINARY, "\x01\x02"},
      {"\"a\"=hex(2):25,00", "a", REG_EXPAND_SZ, std::string("%\0", 2)},
      {"\"a\"=hex(7):61,00,00", "a", REG_MULTI_SZ, std::string("a\0\0", 3)},
      {"\"a\"=hex(1):61,62", "a", REG_SZ, "ab"},
      {"\"a\"=hex(b):01,02,03,04,05,06,07,08", "a", 11, "\x01\x02\x03\x04\x05\x06\x07\x08"},
      {"\"a\"=hex(0):", "a", REG_NONE, ""},
      {"\"a\"=hex:01,\\\n  02,\\\r\n\t03", "a", REG_BINARY, "\x01\x02\x03"},
      {"\"a\"=\"x\"\n\"a\"=hex:05", "a", REG_BINARY, "\x05"},
  };
  for (const auto& row : rows) {
    for (const char* eol : {"\n", "\r\n"}) {
      Registry reg;
      std::string text = std::string("REGEDIT4") + eol + "[HKEY_CURRENT_USER\\K]" + eol + row.line + eol;
      std::string error;
      ASSERT_TRUE(reg.LoadText(text, "registry.reg", &error)) << row.line << ": " << error;
      RegValue v;
      ASSERT_TRUE(reg.GetValue("HKEY_CURRENT_USER\\K", row.name, &v)) << row.line;
      EXPECT_EQ(v.type, row.type) << row.line;
      EXPECT_EQ(Bytes(v.data), row.data) << row.line;
      EXPECT_EQ(reg.FindKey("HKEY_CURRENT_USER\\K")->values.size(), 1u) << row.line;
    }
  }
}

TEST(RegFile, WritesKeysInTreeOrderAndValuesInSetOrder) {
  Registry reg;
  std::string error;
  ASSERT_TRUE(reg.LoadText(
      "REGEDIT4\n"
      "; a comment\n"
      "\n"
      "[HKEY_CURRENT_USER\\Order]\n"
      "[HKEY_CURRENT_USER\\Order\\b]\n[HKEY_CURRENT_USER\\Order\\A]\n[HKEY_CURRENT_USER\\Order\\c]\n"
      "[HKEY_CURRENT_USER\\Order\\B2]\n[HKEY_CURRENT_USER\\Order\\a1]\n[HKEY_CURRENT_USER\\Order\\_x]\n"
      "[HKEY_CURRENT_USER\\Order\\10]\n[HKEY_CURRENT_USER\\Order\\9]\n[hkey_current_user\\ORDER\\B]\n"
      "[HKEY_CLASSES_ROOT\\.zad]\n"
      "@=\"zadfile\"\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Gone\\Child]\n"
      "\"v\"=\"1\"\n"
      "[-HKEY_LOCAL_MACHINE\\Software\\Gone]\n"
      "[-HKEY_LOCAL_MACHINE\\Software\\NeverThere]\n"
      "[HKEY_CURRENT_USER\\Values]\n"
      "\"z\"=\"1\"\n"
      "\"a\"=dword:2a\n"
      "\"M\"=hex(2):25,00\n"
      "\"Z\"=\"2\"\n"
      "\"drop\"=\"x\"\n"
      "\"drop\"=-\n"
      "\"never\"=-\n"
      "[HKEY_CURRENT_USER]\n"
      "\"atroot\"=\"r\"\n",
      "registry.reg", &error))
      << error;
  // Subkeys compare upper-cased, as in Windows hives: "_" (0x5F) after "C".
  EXPECT_EQ(reg.ToText(), Lf2Crlf("REGEDIT4\n\n"
                                  "[HKEY_LOCAL_MACHINE\\Software]\n\n"
                                  "[HKEY_LOCAL_MACHINE\\Software\\Classes]\n\n"
                                  "[HKEY_LOCAL_MACHINE\\Software\\Classes\\.zad]\n@=\"zadfile\"\n\n"
                                  "[HKEY_CURRENT_USER]\n\"atroot\"=\"r\"\n\n"
                                  "[HKEY_CURRENT_USER\\Order]\n\n"
                                  "[HKEY_CURRENT_USER\\Order\\10]\n\n"
                                  "[HKEY_CURRENT_USER\\Order\\9]\n\n"
                                  "[HKEY_CURRENT_USER\\Order\\A]\n\n"
                                  "[HKEY_CURRENT_USER\\Order\\a1]\n\n"
                                  "[HKEY_CURRENT_USER\\Order\\b]\n\n"
                                  "[HKEY_CURRENT_USER\\Order\\B2]\n\n"
                                  "[HKEY_CURRENT_USER\\Order\\c]\n\n"
                                  "[HKEY_CURRENT_USER\\Order\\_x]\n\n"
                                  "[HKEY_CURRENT_USER\\Values]\n"
                                  "\"z\"=\"2\"\n"
                                  "\"a\"=dword:0000002a\n"
                                  "\"M\"=hex(2):25,00\n\n"));
}

TEST(RegFile, FormatsEachValueAndReadsItBack) {
  const struct {
    RegValue value;
    const char* line;
  } rows[] = {
      {Value("s", REG_SZ, std::string("abc\0", 4)), "\"s\"=\"abc\""},
      {Value("", REG_SZ, std::string("abc\0", 4)), "@=\"abc\""},
      {Value("@", REG_SZ, std::string("\0", 1)), "\"@\"=\"\""},
      {Value("q\"\\", REG_SZ, std::string("C:\\\"x\"\0", 7)), "\"q\\\"\\\\\"=\"C:\\\\\\\"x\\\"\""},
      {Value("hi", REG_SZ, std::string("\xe9\0", 2)), "\"hi\"=\"\xe9\""},
      // Not exactly one terminating NUL, or a line break inside: hex(1).
      {Value("s", REG_SZ, "abc"), "\"s\"=hex(1):61,62,63"},
      {Value("s", REG_SZ, ""), "\"s\"=hex(1):"},
      {Value("s", REG_SZ, std::string("a\0b\0", 4)), "\"s\"=hex(1):61,00,62,00"},
      {Value("s", REG_SZ, std::string("a\0\0", 3)), "\"s\"=hex(1):61,00,00"},
      {Value("s", REG_SZ, std::string("a\r\nb\0", 5)), "\"s\"=hex(1):61,0d,0a,62,00"},
      {Value("d", REG_DWORD, std::string("\x2a\0\0\x80", 4)), "\"d\"=dword:8000002a"},
      {Value("d", REG_DWORD, "\x01\x02\x03"), "\"d\"=hex(4):01,02,03"},
      {Value("b", REG_BINARY, ""), "\"b\"=hex:"},
      {Value("b", REG_BINARY, "\xab\xcd"), "\"b\"=hex:ab,cd"},
      {Value("e", REG_EXPAND_SZ, std::string("%A%\0", 4)), "\"e\"=hex(2):25,41,25,00"},
      {Value("m", REG_MULTI_SZ, std::string("a\0\0", 3)), "\"m\"=hex(7):61,00,00"},
      {Value("n", REG_NONE, "\x01"), "\"n\"=hex(0):01"},
      {Value("q", 11, std::string("\x01\0\0\0\0\0\0\0", 8)), "\"q\"=hex(b):01,00,00,00,00,00,00,00"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Registry::FormatValue(row.value), row.line);
    Registry reg;
    std::string error;
    ASSERT_TRUE(reg.LoadText(std::string("REGEDIT4\r\n[HKEY_USERS\\K]\r\n") + row.line + "\r\n", "registry.reg", &error))
        << row.line << ": " << error;
    RegValue back;
    ASSERT_TRUE(reg.GetValue("HKEY_USERS\\K", row.value.name, &back)) << row.line;
    EXPECT_EQ(back.type, row.value.type) << row.line;
    EXPECT_EQ(Bytes(back.data), Bytes(row.value.data)) << row.line;
  }
}

TEST(RegFile, WrapsLongHexListsAsRegedit) {
  // Line lengths measured on regedit exports under Wine: after each "xx,"
  // that leaves the line past column 76 the list continues on a new line.
  std::string bytes64, bytes72;
  for (int i = 0; i < 72; ++i) (i < 64 ? bytes64 : bytes72) += static_cast<char>(i);
  bytes72 = bytes64 + bytes72;
  const struct {
    std::string name;
    std::string data;
    std::vector<size_t> lengths;
  } rows[] = {
      {"a", bytes64, {78, 78, 49}},
      {"ab", bytes64, {79, 78, 49}},
      {"abc", bytes64, {80, 78, 49}},
      {"x24", bytes72, {80, 78, 73}},
      {"a very long value name that goes on and on and on past the wrap column", "\x01\x02\x03", {81, 7}},
      {"short", "\x01\x02\x03", {20}},
  };
  for (const auto& row : rows) {
    const RegValue v = Value(row.name, REG_BINARY, row.data);
    std::istringstream lines(Registry::FormatValue(v, "\n"));
    std::vector<size_t> lengths;
    std::string line;
    while (std::getline(lines, line)) {
      EXPECT_EQ(lengths.empty(), line.compare(0, 2, "  ") != 0) << row.name << ": " << line;
      EXPECT_EQ(line.back() == '\\', lengths.size() + 1 < row.lengths.size()) << row.name << ": " << line;
      lengths.push_back(line.size());
    }
    EXPECT_EQ(lengths, row.lengths) << row.name;
    Registry reg;
    std::string error;
    ASSERT_TRUE(reg.LoadText("REGEDIT4\r\n[HKEY_USERS\\K]\r\n" + Registry::FormatValue(v) + "\r\n", "registry.reg", &error))
        << error;
    RegValue back;
    ASSERT_TRUE(reg.GetValue("HKEY_USERS\\K", row.name, &back));
    EXPECT_EQ(Bytes(back.data), row.data) << row.name;
  }
}

TEST(RegFile, MalformedLineNamesTheLineAndLeavesTheTree) {
  const struct {
    const char* text;
    int line;
    const char* reason;
  } rows[] = {
      {"", 1, "REGEDIT4"},
      {"Windows Registry Editor Version 5.00\r\n", 1, "REGEDIT4"},
      {"REGEDIT4\r\n\"a\"=\"x\"\r\n", 2, "before any [key]"},
      {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A\r\n", 2, "must end with ]"},
      {"REGEDIT4\r\n[HKLM\\A]\r\n", 2, "unknown root key HKLM"},
      {"REGEDIT4\r\n[HKEY_CURRENT_CONFIG\\A]\r\n", 2, "unknown root key"},
      {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\\\A]\r\n", 2, "empty key name"},
      {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A\\]\r\n", 2, "empty key name"},
      {"REGEDIT4\r\n[]\r\n", 2, "empty key name"},
      {"REGEDIT4\r\n[-HKEY_CURRENT_USER]\r\n", 2, "root key cannot be removed"},
      {"REGEDIT4\r\n[-HKEY_CURRENT_USER\\A]\r\n\"v\"=\"x\"\r\n", 3, "under a removed key"},
      {"REGEDIT4\r\n[HKEY_USERS\\K]\r\nname=\"x\"\r\n", 3, "expected [key]"},
      {"REGEDIT4\r\n[HKEY_USERS\\K]\r\n\"a\"\"x\"\r\n", 3, "expected ="},
      {"REGEDIT4\r\n[HKEY_USERS\\K]\r\n\"a=\"x\"\r\n", 3, "expected ="},
      {"REGEDIT4\r\n[HKEY_USERS\\K]\r\n\"a\"=\"x\r\n", 3, "unterminated"},
      {"REGEDIT4\r\n[HKEY_USERS\\K]\r\n\"a\"=\"C:\\Windows\"\r\n", 3, "unknown escape \\W"},
      {"REGEDIT4\r\n[HKEY_USERS\\K]\r\n\"a\"=\"x\" junk\r\n", 3, "after the closing quote"},
      {"REGEDIT4\r\n[HKEY_USERS\\K]\r\n\"a\"=dword:123456789\r\n", 3, "dword:"},
      {"REGEDIT4\r\n[HKEY_USERS\\K]\r\n\"a\"=dword:\r\n", 3, "dword:"},
      {"REGEDIT4\r\n[HKEY_USERS\\K]\r\n\"a\"=dword:-1\r\n", 3, "dword:"},
      {"REGEDIT4\r\n[HKEY_USERS\\K]\r\n\"a\"=hex:1,2g\r\n", 3, "bad hex byte '2g'"},
      {"REGEDIT4\r\n[HKEY_USERS\\K]\r\n\"a\"=hex:123\r\n", 3, "bad hex byte"},
      {"REGEDIT4\r\n[HKEY_USERS\\K]\r\n\"a\"=hex:01,,02\r\n", 3, "bad hex byte"},
      {"REGEDIT4\r\n[HKEY_USERS\\K]\r\n\"a\"=hex:01,\r\n", 3, "bad hex byte"},
      {"REGEDIT4\r\n[HKEY_USERS\\K]\r\n\"a\"=hex(x):01\r\n", 3, "hex(N)"},
      {"REGEDIT4\r\n[HKEY_USERS\\K]\r\n\"a\"=hex(2)01\r\n", 3, "expected :"},
      {"REGEDIT4\r\n[HKEY_USERS\\K]\r\n\"a\"=str:01\r\n", 3, "unknown value data"},
      {"REGEDIT4\r\n[HKEY_USERS\\K]\r\n\"a\"=\r\n", 3, "unknown value data"},
      {"REGEDIT4\r\n[HKEY_USERS\\K]\r\n\"a\"=hex:01,\\\r\n", 3, "continuation"},
      // The line count goes on through continuation lines and LF-only ends.
      {"REGEDIT4\n[HKEY_USERS\\K]\n\"a\"=hex:01,\\\n  02\n\"b\"=bogus\n", 5, "unknown value data"},
  };
  for (const auto& row : rows) {
    Registry reg;
    std::string error;
    ASSERT_TRUE(reg.LoadText(std::string("REGEDIT4\r\n") + kBaseRegistry, "registry.reg", &error)) << error;
    const std::string before = reg.ToText();
    EXPECT_FALSE(reg.LoadText(row.text, "registry.reg", &error)) << row.text;
    const std::string prefix = "registry.reg:" + std::to_string(row.line) + ": ";
    EXPECT_EQ(error.compare(0, prefix.size(), prefix), 0) << row.text << " gave " << error;
    EXPECT_NE(error.find(row.reason), std::string::npos) << row.text << " gave " << error;
    EXPECT_EQ(reg.ToText(), before) << row.text;
  }
}

TEST(RegFile, MachineLoadReportsAMalformedRegistry) {
  TestImage image;
  image.WriteRegistry("[HKEY_USERS\\K]\r\n\"a\"=oops\r\n");
  image.WriteMachineIni();
  winsim::Machine m;
  std::string error;
  EXPECT_FALSE(m.Load(image.dir(), &error));
  EXPECT_EQ(error.compare(0, 15, "registry.reg:4:"), 0) << error;
}

TEST(RegFile, RoundTripThroughTheImage) {
  Image img(std::string(kBaseRegistry) +
            "\r\n[HKEY_USERS\\.DEFAULT\\Long]\r\n"
            "\"blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\r\n"
            "  17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,2f,\\\r\n"
            "  30\r\n"
            "\"multi\"=hex(7):61,00,62,00,00\r\n"
            "\"raw\"=hex(1):61\r\n");
  winsim::RegValue v = Value("new", REG_SZ, std::string("a\"b\\c\0", 6));
  img.reg().SetValue("HKEY_CURRENT_USER\\Software\\New", v);
  const std::string text = img.reg().ToText();
  img.image.Save();
  std::ifstream in(img.image.dir() + "/registry.reg", std::ios::binary);
  std::ostringstream saved;
  saved << in.rdbuf();
  EXPECT_EQ(saved.str(), text);
  // Saving went through a temporary file that is gone again.
  EXPECT_FALSE(std::ifstream(img.image.dir() + "/registry.reg.tmp-" + std::to_string(::getpid())).good());
  Registry again;
  std::string error;
  ASSERT_TRUE(again.Load(img.image.dir() + "/registry.reg", &error)) << error;
  EXPECT_EQ(again.ToText(), text);
  EXPECT_EQ(again.Clone()->ToText(), text);
}


// A REGEDIT4 file has no escape for a line feed: a key or value name that
// holds one would end its line and the file would not read back, so such a
// tree is not written (the file keeps what it had). A carriage return
// alone inside a name stays on its line and is written.
TEST(RegFile, ANameWithALineFeedIsNeverWritten) {
  const struct {
    const char* what;
    const char* key;
    std::string value;
    bool writable;
  } rows[] = {
      {"a key name with a line feed", "HKEY_CURRENT_USER\\a\nb", "v", false},
      {"a key name ending in CR LF", "HKEY_CURRENT_USER\\a\r\n", "v", false},
      {"a value name with a line feed", "HKEY_CURRENT_USER\\k", "x\ny", false},
      {"a value name with a carriage return", "HKEY_CURRENT_USER\\k", "x\ry", true},
      {"a key name with a carriage return", "HKEY_CURRENT_USER\\a\rb", "v", true},
  };
  for (const auto& row : rows) {
    TestImage image;
    image.WriteRegistry("REGEDIT4\r\n");
    Registry reg;
    reg.SetValue(row.key, Value(row.value, REG_SZ, std::string("d\0", 2)));
    const std::string file = image.dir() + "/registry.reg";
    std::string saveError, error, why;
    EXPECT_EQ(reg.Writable(&why), row.writable) << row.what;
    EXPECT_EQ(reg.Save(file, &saveError), row.writable) << row.what;
    Registry again;
    ASSERT_TRUE(again.Load(file, &error)) << row.what << ": " << error;
    if (row.writable) {
      EXPECT_EQ(again.ToText(), reg.ToText()) << row.what;
    } else {
      EXPECT_EQ(again.ToText(), Registry().ToText()) << row.what << ": the file was rewritten";
      EXPECT_EQ(saveError.compare(0, 14, "registry.reg: "), 0) << row.what << " gave " << saveError;
      EXPECT_NE(saveError.find("line feed"), std::string::npos) << row.what << " gave " << saveError;
    }
  }
}
TEST(RegFile, MissingFileIsAnEmptyRegistry) {
  Registry reg;
  std::string error;
  ASSERT_TRUE(reg.Load("/nonexistent/registry.reg", &error)) << error;
  EXPECT_EQ(reg.ToText(), "REGEDIT4\r\n\r\n");
  EXPECT_NE(reg.Root("hkey_local_machine"), nullptr);
  EXPECT_EQ(reg.Root("HKEY_CLASSES_ROOT"), nullptr);
}

TEST(RegInternal, PathsRootsAndValues) {
  Registry reg;
  RegValue v = Value("PendingFileRenameOperations", REG_MULTI_SZ, std::string("\\??\\C:\\a\0\0", 10));
  reg.SetValue("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Session Manager", v);
  RegValue out;
  EXPECT_TRUE(reg.GetValue("hkey_local_machine\\SYSTEM\\currentcontrolset\\Control\\session manager\\",
                           "pendingfilerenameoperations", &out));
  EXPECT_EQ(Bytes(out.data), Bytes(v.data));
  EXPECT_FALSE(reg.GetValue("HKEY_LOCAL_MACHINE\\System", "PendingFileRenameOperations", &out));

  RegKey* cls = reg.CreateKey("HKEY_CLASSES_ROOT\\.zad");
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls->Path(), "HKEY_LOCAL_MACHINE\\Software\\Classes\\.zad");
  EXPECT_EQ(reg.FindKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\CLASSES\\.ZAD"), cls);
  EXPECT_EQ(reg.CreateKey("HKEY_BOGUS\\x"), nullptr);
  EXPECT_EQ(reg.FindKey("HKEY_LOCAL_MACHINE\\Software\\Missing"), nullptr);

  EXPECT_TRUE(reg.DeleteValue("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Session Manager",
                              "PendingFileRenameOperations"));
  EXPECT_FALSE(reg.DeleteValue("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Session Manager",
                               "PendingFileRenameOperations"));
  RegKey* ccs = reg.FindKey("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet");
  ASSERT_NE(ccs, nullptr);
  EXPECT_TRUE(reg.DeleteKey("HKEY_LOCAL_MACHINE\\System"));
  EXPECT_TRUE(ccs->deleted);  // nodes below a deleted key stay readable for stale handles
  EXPECT_FALSE(cls->deleted);
  EXPECT_EQ(reg.FindKey("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet"), nullptr);
  EXPECT_FALSE(reg.DeleteKey("HKEY_LOCAL_MACHINE"));
}

// ---------------------------------------------------------------- keys

TEST(RegApi, OpenKey) {
  const HKEY bogus = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234));
  const struct {
    bool nt;
    HKEY base;
    const char* sub;
    LONG rc;
    const char* path;  // the handle's key; "" = the predefined key itself is returned
  } rows[] = {
      {true, HKEY_CURRENT_USER, "Software\\T", 0, "HKEY_CURRENT_USER\\Software\\T"},
      {true, HKEY_CURRENT_USER, "software\\t\\ABC", 0, "HKEY_CURRENT_USER\\Software\\T\\abc"},
      {true, HKEY_CURRENT_USER, "Software\\T\\", 0, "HKEY_CURRENT_USER\\Software\\T"},
      {true, HKEY_CURRENT_USER, "Software\\\\T", 0, "HKEY_CURRENT_USER\\Software\\T"},
      {true, HKEY_CURRENT_USER, "\\Software\\T", ERROR_BAD_PATHNAME, nullptr},
      {false, HKEY_CURRENT_USER, "\\Software\\T", 0, "HKEY_CURRENT_USER\\Software\\T"},
      {true, HKEY_CURRENT_USER, "Software\\Missing", ERROR_FILE_NOT_FOUND, nullptr},
      {true, HKEY_CURRENT_USER, "Software\\T\\Sub\\Deep\\x", ERROR_FILE_NOT_FOUND, nullptr},
      {true, HKEY_CURRENT_USER, nullptr, 0, ""},
      {true, HKEY_CURRENT_USER, "", 0, ""},
      {true, HKEY_CLASSES_ROOT, nullptr, 0, ""},
      {true, HKEY_CLASSES_ROOT, "", 0, ""},
      {true, HKEY_LOCAL_MACHINE, "Software\\Classes", 0, "HKEY_LOCAL_MACHINE\\Software\\Classes"},
      {true, HKEY_USERS, "x", ERROR_FILE_NOT_FOUND, nullptr},
      {true, bogus, "Software", ERROR_INVALID_HANDLE, nullptr},
      {true, reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000005u)), "Software", ERROR_INVALID_HANDLE, nullptr},
  };
  for (const auto& row : rows) {
    Image img(kBaseRegistry, row.nt ? std::vector<std::pair<std::string, std::string>>() : k9x);
    const std::string what = std::string(row.nt ? "NT " : "9x ") + (row.sub ? row.sub : "(null)");
    HKEY h = bogus;
    EXPECT_EQ(img.Call([&] { return RegOpenKeyExA(row.base, row.sub, 0, KEY_READ, &h); }), row.rc) << what;
    if (row.rc != 0) {
      EXPECT_EQ(h, nullptr) << what;
      EXPECT_TRUE(img.m->handles().empty()) << what;
      continue;
    }
    if (*row.path == '\0') {
      EXPECT_EQ(h, row.base) << what;
      EXPECT_TRUE(img.m->handles().empty()) << what;
      continue;
    }
    EXPECT_EQ(img.HandlePath(h), row.path) << what;
    EXPECT_EQ(img.Call([&] { return RegCloseKey(h); }), 0) << what;
    EXPECT_TRUE(img.m->handles().empty()) << what;
  }
  Image img(kBaseRegistry);
  EXPECT_EQ(img.Call([&] { return RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, nullptr); }),
            ERROR_INVALID_PARAMETER);
}

TEST(RegApi, CreateKey) {
  const DWORD kUntouched = 77;
  const struct {
    bool nt;
    HKEY base;
    const char* sub;
    LONG rc;
    DWORD disposition;
    const char* path;
  } rows[] = {
      {true, HKEY_CURRENT_USER, "Software\\T", 0, REG_OPENED_EXISTING_KEY, "HKEY_CURRENT_USER\\Software\\T"},
      {true, HKEY_CURRENT_USER, "SOFTWARE\\t\\", 0, REG_OPENED_EXISTING_KEY, "HKEY_CURRENT_USER\\Software\\T"},
      {true, HKEY_CURRENT_USER, "Software\\New", 0, REG_CREATED_NEW_KEY, "HKEY_CURRENT_USER\\Software\\New"},
      {true, HKEY_CURRENT_USER, "Software\\New\\A\\B\\", 0, REG_CREATED_NEW_KEY, "HKEY_CURRENT_USER\\Software\\New\\A\\B"},
      {true, HKEY_CURRENT_USER, "software\\t\\Sub\\Deep\\X\\Y", 0, REG_CREATED_NEW_KEY,
       "HKEY_CURRENT_USER\\Software\\T\\Sub\\Deep\\X\\Y"},
      {true, HKEY_CURRENT_USER, "\\Software\\Lead", ERROR_BAD_PATHNAME, kUntouched, nullptr},
      {false, HKEY_CURRENT_USER, "\\Software\\Lead", 0, REG_CREATED_NEW_KEY, "HKEY_CURRENT_USER\\Software\\Lead"},
      {true, HKEY_CURRENT_USER, "", 0, REG_OPENED_EXISTING_KEY, "HKEY_CURRENT_USER"},
      {true, HKEY_CLASSES_ROOT, ".zad", 0, REG_CREATED_NEW_KEY, "HKEY_LOCAL_MACHINE\\Software\\Classes\\.zad"},
      {true, HKEY_USERS, ".DEFAULT\\Software", 0, REG_CREATED_NEW_KEY, "HKEY_USERS\\.DEFAULT\\Software"},
      {true, reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x4321)), "x", ERROR_INVALID_HANDLE, kUntouched, nullptr},
  };
  for (const auto& row : rows) {
    Image img(kBaseRegistry, row.nt ? std::vector<std::pair<std::string, std::string>>() : k9x);
    const std::string what = std::string(row.nt ? "NT " : "9x ") + row.sub;
    const std::string before = img.reg().ToText();
    HKEY h = nullptr;
    DWORD disposition = kUntouched;
    EXPECT_EQ(img.Call([&] {
                return RegCreateKeyExA(row.base, row.sub, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                       &h, &disposition);
              }),
              row.rc)
        << what;
    EXPECT_EQ(disposition, row.disposition) << what;
    if (row.rc != 0) {
      EXPECT_EQ(img.reg().ToText(), before) << what;
      EXPECT_TRUE(img.m->handles().empty()) << what;
      continue;
    }
    EXPECT_EQ(img.HandlePath(h), row.path) << what;
    EXPECT_NE(img.reg().FindKey(row.path), nullptr) << what;
    EXPECT_EQ(RegCloseKey(h), 0) << what;
  }
}

TEST(RegApi, DeleteKey) {
  const struct {
    bool nt;
    const char* sub;
    LONG rc;
    const char* gone;  // a key that no longer exists afterwards
  } rows[] = {
      {true, "abc", 0, "HKEY_CURRENT_USER\\Software\\T\\abc"},
      {true, "ABC\\", 0, "HKEY_CURRENT_USER\\Software\\T\\abc"},
      {true, "Sub", ERROR_ACCESS_DENIED, nullptr},  // NT: only a key without subkeys
      {false, "Sub", 0, "HKEY_CURRENT_USER\\Software\\T\\Sub\\Deep"},  // 9x: the whole tree
      {true, "Sub\\Deep", 0, "HKEY_CURRENT_USER\\Software\\T\\Sub\\Deep"},
      {true, "missing", ERROR_FILE_NOT_FOUND, nullptr},
      {true, "\\abc", ERROR_BAD_PATHNAME, nullptr},
      {false, "\\abc", 0, "HKEY_CURRENT_USER\\Software\\T\\abc"},
      {true, nullptr, ERROR_INVALID_PARAMETER, nullptr},
  };
  for (const auto& row : rows) {
    Image img(kBaseRegistry, row.nt ? std::vector<std::pair<std::string, std::string>>() : k9x);
    const std::string what = std::string(row.nt ? "NT " : "9x ") + (row.sub ? row.sub : "(null)");
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\T", 0, KEY_READ, &h), 0);
    const std::string before = img.reg().ToText();
    EXPECT_EQ(img.Call([&] { return RegDeleteKeyA(h, row.sub); }), row.rc) << what;
    if (row.gone) EXPECT_EQ(img.reg().FindKey(row.gone), nullptr) << what;
    else EXPECT_EQ(img.reg().ToText(), before) << what;
    EXPECT_NE(img.reg().FindKey("HKEY_CURRENT_USER\\Software\\T"), nullptr) << what;
    RegCloseKey(h);
  }
  Image img(kBaseRegistry);
  EXPECT_EQ(img.Call([] { return RegDeleteKeyA(HKEY_CURRENT_USER, ""); }), ERROR_ACCESS_DENIED);
}

TEST(RegApi, DeletedKeyHandleGivesKeyDeleted) {
  for (bool nt : {true, false}) {
    Image img(kBaseRegistry, nt ? std::vector<std::pair<std::string, std::string>>() : k9x);
    HKEY deep = nullptr, self = nullptr, sub = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\T\\Sub\\Deep", 0, KEY_ALL_ACCESS, &deep), 0);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\T\\abc", 0, KEY_ALL_ACCESS, &self), 0);
    // NT deletes the leaf; 9x takes the tree above it, and the handle below goes stale too.
    ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, nt ? "Software\\T\\Sub\\Deep" : "Software\\T\\Sub"), 0);
    ASSERT_EQ(RegDeleteKeyA(self, ""), 0);  // "" deletes the handle's own key
    // A key of the same name made afterwards is another key.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\T\\Sub\\Deep", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub,
                              nullptr),
              0);
    RegCloseKey(sub);
    for (HKEY h : {deep, self}) {
      char buf[16];
      DWORD cb = sizeof buf, cch = sizeof buf;
      HKEY out = nullptr;
      EXPECT_EQ(img.Call([&] { return RegSetValueExA(h, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2); }),
                ERROR_KEY_DELETED);
      EXPECT_EQ(img.Call([&] { return RegQueryValueExA(h, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &cb); }),
                ERROR_KEY_DELETED);
      EXPECT_EQ(img.Call([&] { return RegEnumKeyExA(h, 0, buf, &cch, nullptr, nullptr, nullptr, nullptr); }),
                ERROR_KEY_DELETED);
      EXPECT_EQ(img.Call([&] { return RegEnumValueA(h, 0, buf, &cch, nullptr, nullptr, nullptr, nullptr); }),
                ERROR_KEY_DELETED);
      EXPECT_EQ(img.Call([&] { return RegDeleteValueA(h, "v"); }), ERROR_KEY_DELETED);
      EXPECT_EQ(img.Call([&] { return RegOpenKeyExA(h, "", 0, KEY_READ, &out); }), ERROR_KEY_DELETED);
      EXPECT_EQ(img.Call([&] { return RegCreateKeyExA(h, "n", 0, nullptr, 0, KEY_READ, nullptr, &out, nullptr); }),
                ERROR_KEY_DELETED);
      EXPECT_EQ(img.Call([&] { return RegDeleteKeyA(h, ""); }), ERROR_KEY_DELETED);
      EXPECT_EQ(img.Call([&] { return RegCloseKey(h); }), 0);
    }
    EXPECT_TRUE(img.m->handles().empty());
    RegValue v;
    EXPECT_FALSE(img.reg().GetValue("HKEY_CURRENT_USER\\Software\\T\\Sub\\Deep", "v", &v));
  }
}

TEST(RegApi, CloseKeyAndHandleTracking) {
  Image img(kBaseRegistry);
  HKEY a = nullptr, b = nullptr, again = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\T", 0, KEY_READ, &a), 0);
  ASSERT_EQ(RegOpenKeyExA(a, "Sub\\Deep", 0, KEY_READ, &b), 0);
  ASSERT_EQ(RegOpenKeyExA(a, nullptr, 0, KEY_READ, &again), 0);  // an open key: a new handle
  EXPECT_NE(again, a);
  EXPECT_EQ(img.m->handles().size(), 3u);
  EXPECT_EQ(img.HandlePath(b), "HKEY_CURRENT_USER\\Software\\T\\Sub\\Deep");
  EXPECT_EQ(img.HandlePath(again), "HKEY_CURRENT_USER\\Software\\T");
  EXPECT_EQ(img.Call([&] { return RegCloseKey(a); }), 0);
  EXPECT_EQ(img.Call([&] { return RegCloseKey(a); }), ERROR_INVALID_HANDLE);
  EXPECT_EQ(img.HandlePath(a), "");
  EXPECT_EQ(img.HandlePath(b), "HKEY_CURRENT_USER\\Software\\T\\Sub\\Deep");  // still usable
  DWORD cch = 8;
  char name[8];
  EXPECT_EQ(RegEnumKeyExA(again, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(img.Call([&] { return RegCloseKey(b); }), 0);
  EXPECT_EQ(img.Call([&] { return RegCloseKey(again); }), 0);
  EXPECT_TRUE(img.m->handles().empty());
  for (HKEY predefined : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS})
    EXPECT_EQ(img.Call([&] { return RegCloseKey(predefined); }), 0);
  EXPECT_EQ(img.Call([] { return RegCloseKey(reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234))); }),
            ERROR_INVALID_HANDLE);
  EXPECT_EQ(img.Call([] { return RegCloseKey(nullptr); }), ERROR_INVALID_HANDLE);
}

// ---------------------------------------------------------------- values

TEST(RegApi, QueryValueBufferEdges) {
  const DWORD kNone = 0xFFFFFFFF;  // lpcbData NULL
  const struct {
    const char* name;
    bool data;   // a buffer is passed
    DWORD cb;
    LONG rc;
    DWORD cbAfter;
    DWORD type;  // 99: untouched
    std::string buffer;  // "" = untouched
  } rows[] = {
      {"sz", true, 20, 0, 6, REG_SZ, std::string("hello\0", 6)},
      {"sz", true, 6, 0, 6, REG_SZ, std::string("hello\0", 6)},  // exact fit
      {"sz", true, 5, ERROR_MORE_DATA, 6, REG_SZ, ""},           // one short
      {"sz", true, 0, ERROR_MORE_DATA, 6, REG_SZ, ""},
      {"sz", false, 0, 0, 6, REG_SZ, ""},  // no buffer: the size
      {"sz", false, kNone, 0, kNone, REG_SZ, ""},
      {"SZ", true, 20, 0, 6, REG_SZ, std::string("hello\0", 6)},
      {"dw", true, 4, 0, 4, REG_DWORD, std::string("\x2a\0\0\0", 4)},
      {"dw", true, 2, ERROR_MORE_DATA, 4, REG_DWORD, ""},
      {"bin", true, 3, 0, 3, REG_BINARY, "\x01\x02\x03"},
      {nullptr, true, 20, 0, 4, REG_SZ, std::string("def\0", 4)},
      {"", true, 20, 0, 4, REG_SZ, std::string("def\0", 4)},
      {"missing", true, 20, ERROR_FILE_NOT_FOUND, 20, 99, ""},
      {"sz", true, kNone, ERROR_INVALID_PARAMETER, kNone, 99, ""},
  };
  for (const auto& row : rows) {
    Image img(kBaseRegistry);
    const std::string what = std::string(row.name ? row.name : "(null)") + " cb " + std::to_string(row.cb);
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\T", 0, KEY_QUERY_VALUE, &h), 0);
    char buf[24];
    std::memset(buf, '#', sizeof buf);
    DWORD type = 99, cb = row.cb;
    EXPECT_EQ(img.Call([&] {
                return RegQueryValueExA(h, row.name, nullptr, &type, row.data ? reinterpret_cast<BYTE*>(buf) : nullptr,
                                        row.cb == kNone ? nullptr : &cb);
              }),
              row.rc)
        << what;
    EXPECT_EQ(cb, row.cbAfter) << what;
    EXPECT_EQ(type, row.type) << what;
    const std::string expect = row.buffer + std::string(sizeof buf - row.buffer.size(), '#');
    EXPECT_EQ(std::string(buf, sizeof buf), expect) << what;
    RegCloseKey(h);
  }
  Image img(kBaseRegistry);
  DWORD reserved = 0, cb = 20;
  char buf[20];
  EXPECT_EQ(img.Call([&] {
              return RegQueryValueExA(HKEY_CURRENT_USER, "x", &reserved, nullptr, reinterpret_cast<BYTE*>(buf), &cb);
            }),
            ERROR_INVALID_PARAMETER);
  // Values of a predefined key itself: HKCR is HKLM\Software\Classes.
  cb = 20;
  EXPECT_EQ(RegQueryValueExA(HKEY_CLASSES_ROOT, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &cb), 0);
  EXPECT_EQ(std::string(buf, cb), std::string("classes\0", 8));
}

TEST(RegApi, SetValueStoresAsGiven) {
  const struct {
    bool nt;
    DWORD type;
    std::string data;
    DWORD cb;
    std::string stored;
  } rows[] = {
      {true, REG_SZ, std::string("abc\0", 4), 4, std::string("abc\0", 4)},
      // Stored without its NUL as the documentation describes (Wine adds one).
      {true, REG_SZ, std::string("abc\0", 4), 3, "abc"},
      {true, REG_SZ, std::string("abc\0", 4), 0, ""},
      {true, REG_SZ, std::string("abc\0xyz\0", 8), 8, std::string("abc\0xyz\0", 8)},
      {false, REG_SZ, std::string("abc\0xyz\0", 8), 8, std::string("abc\0", 4)},
      {false, REG_SZ, std::string("abc\0", 4), 3, std::string("abc\0", 4)},
      {false, REG_SZ, std::string("abc\0", 4), 0, std::string("abc\0", 4)},
      {false, REG_EXPAND_SZ, std::string("abc\0x\0", 6), 6, std::string("abc\0x\0", 6)},
      {true, REG_DWORD, "\x01\x02\x03\x04", 3, "\x01\x02\x03"},
      {true, REG_MULTI_SZ, std::string("a\0bc\0\0", 6), 6, std::string("a\0bc\0\0", 6)},
      {true, REG_BINARY, "", 0, ""},
  };
  for (const auto& row : rows) {
    Image img(kBaseRegistry, row.nt ? std::vector<std::pair<std::string, std::string>>() : k9x);
    const std::string what = std::string(row.nt ? "NT" : "9x") + " type " + std::to_string(row.type) + " cb " +
                             std::to_string(row.cb);
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\T", 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &h), 0);
    EXPECT_EQ(img.Call([&] {
                return RegSetValueExA(h, "v", 0, row.type, reinterpret_cast<const BYTE*>(row.data.data()), row.cb);
              }),
              0)
        << what;
    char buf[16];
    DWORD cb = sizeof buf, type = 0;
    ASSERT_EQ(RegQueryValueExA(h, "v", nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb), 0) << what;
    EXPECT_EQ(type, row.type) << what;
    EXPECT_EQ(std::string(buf, cb), row.stored) << what;
    RegCloseKey(h);
  }
  Image img(kBaseRegistry);
  EXPECT_EQ(img.Call([] { return RegSetValueExA(HKEY_CURRENT_USER, "n", 0, REG_BINARY, nullptr, 5); }),
            ERROR_INVALID_PARAMETER);
  // The default value through NULL and "" is one value; a new name goes last,
  // a known one (in any case) keeps its place and spelling.
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\T", 0, KEY_SET_VALUE, &h), 0);
  EXPECT_EQ(RegSetValueExA(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("n\0"), 2), 0);
  EXPECT_EQ(RegSetValueExA(h, "SZ", 0, REG_DWORD, reinterpret_cast<const BYTE*>("\1\0\0\0"), 4), 0);
  EXPECT_EQ(RegSetValueExA(h, "new", 0, REG_SZ, reinterpret_cast<const BYTE*>("n\0"), 2), 0);
  RegCloseKey(h);
  std::string names;
  for (const RegValue& v : img.reg().FindKey("HKEY_CURRENT_USER\\Software\\T")->values) names += "[" + v.name + "]";
  EXPECT_EQ(names, "[sz][dw][bin][][new]");
}

TEST(RegApi, DeleteValue) {
  const struct {
    const char* name;
    LONG rc;
    size_t left;
  } rows[] = {
      {"sz", 0, 3}, {"DW", 0, 3}, {nullptr, 0, 3}, {"", 0, 3}, {"missing", ERROR_FILE_NOT_FOUND, 4},
  };
  for (const auto& row : rows) {
    Image img(kBaseRegistry);
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\T", 0, KEY_SET_VALUE, &h), 0);
    EXPECT_EQ(img.Call([&] { return RegDeleteValueA(h, row.name); }), row.rc) << (row.name ? row.name : "(null)");
    EXPECT_EQ(img.reg().FindKey("HKEY_CURRENT_USER\\Software\\T")->values.size(), row.left);
    RegCloseKey(h);
  }
}

// ---------------------------------------------------------------- enumeration

TEST(RegApi, EnumKeySortedWithNameBufferEdges) {
  const struct {
    DWORD index;
    DWORD cch;
    LONG rc;
    DWORD cchAfter;
    std::string buffer;  // "" = untouched
  } rows[] = {
      {0, 8, 0, 3, std::string("abc\0", 4)},
      {0, 4, 0, 3, std::string("abc\0", 4)},  // exact fit
      {0, 3, ERROR_MORE_DATA, 3, ""},         // no room for the NUL
      {0, 0, ERROR_MORE_DATA, 0, ""},
      {1, 8, 0, 3, std::string("Sub\0", 4)},
      {2, 8, ERROR_NO_MORE_ITEMS, 8, ""},
  };
  for (const auto& row : rows) {
    Image img(kBaseRegistry);
    const std::string what = "index " + std::to_string(row.index) + " cch " + std::to_string(row.cch);
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\T", 0, KEY_ENUMERATE_SUB_KEYS, &h), 0);
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    DWORD cch = row.cch;
    EXPECT_EQ(img.Call([&] { return RegEnumKeyExA(h, row.index, buf, &cch, nullptr, nullptr, nullptr, nullptr); }),
              row.rc)
        << what;
    EXPECT_EQ(cch, row.cchAfter) << what;
    EXPECT_EQ(std::string(buf, sizeof buf), row.buffer + std::string(sizeof buf - row.buffer.size(), '#')) << what;
    RegCloseKey(h);
  }

  Image img("");
  HKEY parent = nullptr, h = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Order", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &parent, nullptr), 0);
  for (const char* name : {"b", "A", "c", "B2", "a1", "_x", "10", "9", "B"}) {
    ASSERT_EQ(RegCreateKeyExA(parent, name, 0, nullptr, 0, KEY_READ, nullptr, &h, nullptr), 0);
    RegCloseKey(h);
  }
  std::string order;
  char name[8], cls[4];
  DWORD cchClass = 0;
  FILETIME ft = {1, 1};
  for (DWORD i = 0;; ++i) {
    DWORD cch = sizeof name;
    cchClass = sizeof cls;
    cls[0] = '#';
    LONG rc = RegEnumKeyExA(parent, i, name, &cch, nullptr, cls, &cchClass, &ft);
    if (rc != 0) {
      EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
      break;
    }
    EXPECT_EQ(cls[0], '\0');  // keys have no class
    EXPECT_EQ(cchClass, 0u);
    order += std::string(name) + " ";
  }
  // Upper-cased comparison, as Windows hives sort: "_x" after "c".
  EXPECT_EQ(order, "10 9 A a1 b B2 c _x ");
  RegCloseKey(parent);
}

TEST(RegApi, EnumValueInSetOrderWithBufferEdges) {
  const struct {
    DWORD index;
    DWORD cch;
    DWORD cb;
    LONG rc;
    std::string name;  // the name buffer afterwards; "" = untouched
    DWORD cchAfter;
    DWORD cbAfter;
    DWORD type;  // 99: untouched
  } rows[] = {
      {0, 8, 8, 0, std::string("sz\0", 3), 2, 6, REG_SZ},
      {0, 3, 6, 0, std::string("sz\0", 3), 2, 6, REG_SZ},         // exact fits
      {0, 2, 8, ERROR_MORE_DATA, std::string("s\0", 2), 2, 8, 99},  // the name cut
      {0, 1, 8, ERROR_MORE_DATA, std::string("\0", 1), 1, 8, 99},
      {0, 0, 8, ERROR_MORE_DATA, "", 0, 8, 99},
      {0, 8, 5, ERROR_MORE_DATA, "", 8, 6, REG_SZ},  // data one short: told the size
      {1, 8, 8, 0, std::string("dw\0", 3), 2, 4, REG_DWORD},
      {3, 8, 8, 0, std::string("\0", 1), 0, 4, REG_SZ},  // the default value
      {4, 8, 8, ERROR_NO_MORE_ITEMS, "", 8, 8, 99},
  };
  for (const auto& row : rows) {
    Image img(kBaseRegistry);
    const std::string what = "index " + std::to_string(row.index) + " cch " + std::to_string(row.cch) + " cb " +
                             std::to_string(row.cb);
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\T", 0, KEY_QUERY_VALUE, &h), 0);
    char name[8], data[8];
    std::memset(name, '#', sizeof name);
    std::memset(data, '#', sizeof data);
    DWORD cch = row.cch, cb = row.cb, type = 99;
    EXPECT_EQ(img.Call([&] {
                return RegEnumValueA(h, row.index, name, &cch, nullptr, &type, reinterpret_cast<BYTE*>(data), &cb);
              }),
              row.rc)
        << what;
    EXPECT_EQ(std::string(name, sizeof name), row.name + std::string(sizeof name - row.name.size(), '#')) << what;
    EXPECT_EQ(cch, row.cchAfter) << what;
    EXPECT_EQ(cb, row.cbAfter) << what;
    EXPECT_EQ(type, row.type) << what;
    if (row.rc != 0) EXPECT_EQ(std::string(data, sizeof data), std::string(8, '#')) << what;
    RegCloseKey(h);
  }

  Image img("");
  for (const char* name : {"z", "a", "M", "_v", "10", "9", "Z"})
    ASSERT_EQ(RegSetValueExA(HKEY_CURRENT_USER, name, 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2), 0);
  std::string order;
  for (DWORD i = 0;; ++i) {
    char name[8];
    DWORD cch = sizeof name, cb = 0;
    LONG rc = RegEnumValueA(HKEY_CURRENT_USER, i, name, &cch, nullptr, nullptr, nullptr, &cb);
    if (rc != 0) {
      EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
      break;
    }
    EXPECT_EQ(cb, 2u);
    order += std::string(name) + " ";
  }
  // Windows keeps values in the order they were set (Wine sorts them).
  EXPECT_EQ(order, "z a M _v 10 9 ");
}

TEST(RegApi, HandleRightsLimitTheCalls) {
  const struct {
    REGSAM sam;
    LONG query, set, enumKey, enumValue, deleteValue;
  } rows[] = {
      {KEY_READ, 0, ERROR_ACCESS_DENIED, 0, 0, ERROR_ACCESS_DENIED},
      {KEY_SET_VALUE, ERROR_ACCESS_DENIED, 0, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, 0},
      {KEY_WRITE, ERROR_ACCESS_DENIED, 0, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, 0},
      {KEY_ALL_ACCESS, 0, 0, 0, 0, 0},
      {0x80000000u /* GENERIC_READ */, 0, ERROR_ACCESS_DENIED, 0, 0, ERROR_ACCESS_DENIED},
      {0, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
  };
  for (const auto& row : rows) {
    Image img(kBaseRegistry);
    const std::string what = "sam " + std::to_string(row.sam);
    HKEY h = nullptr, sub = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\T", 0, row.sam, &h), 0) << what;
    char buf[8];
    DWORD cb = sizeof buf, cch = sizeof buf;
    EXPECT_EQ(img.Call([&] { return RegQueryValueExA(h, "sz", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &cb); }),
              row.query)
        << what;
    EXPECT_EQ(img.Call([&] { return RegEnumKeyExA(h, 0, buf, &cch, nullptr, nullptr, nullptr, nullptr); }), row.enumKey)
        << what;
    cch = sizeof buf;
    EXPECT_EQ(img.Call([&] { return RegEnumValueA(h, 0, buf, &cch, nullptr, nullptr, nullptr, nullptr); }), row.enumValue)
        << what;
    EXPECT_EQ(img.Call([&] { return RegSetValueExA(h, "n", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2); }), row.set)
        << what;
    EXPECT_EQ(img.Call([&] { return RegDeleteValueA(h, "sz"); }), row.deleteValue) << what;
    // Opening, creating and deleting below a handle need no rights on it
    // (measured under Wine, even with a handle opened for no access).
    EXPECT_EQ(RegCreateKeyExA(h, "made", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr), 0) << what;
    RegCloseKey(sub);
    EXPECT_EQ(RegDeleteKeyA(h, "made"), 0) << what;
    RegCloseKey(h);
  }
}

// ---------------------------------------------------------------- machine settings

TEST(RegApi, WithoutAdminRightsHklmRefusesWrites) {
  enum Op { kOpen, kCreate, kSet, kDeleteValue, kDeleteKey };
  const struct {
    Op op;
    HKEY base;
    const char* sub;
    REGSAM sam;
    LONG rc;
  } rows[] = {
      {kOpen, HKEY_LOCAL_MACHINE, "Software\\Velmor", KEY_READ, 0},
      {kOpen, HKEY_LOCAL_MACHINE, "Software\\Velmor", KEY_QUERY_VALUE, 0},
      {kOpen, HKEY_LOCAL_MACHINE, "Software\\Velmor", 0x02000000 /* MAXIMUM_ALLOWED */, 0},
      {kOpen, HKEY_LOCAL_MACHINE, "Software\\Velmor", KEY_SET_VALUE, ERROR_ACCESS_DENIED},
      {kOpen, HKEY_LOCAL_MACHINE, "Software\\Velmor", KEY_CREATE_SUB_KEY, ERROR_ACCESS_DENIED},
      {kOpen, HKEY_LOCAL_MACHINE, "Software\\Velmor", KEY_WRITE, ERROR_ACCESS_DENIED},
      {kOpen, HKEY_LOCAL_MACHINE, "Software\\Velmor", KEY_ALL_ACCESS, ERROR_ACCESS_DENIED},
      {kOpen, HKEY_LOCAL_MACHINE, "Software\\Velmor", KEY_READ | WRITE_DAC, ERROR_ACCESS_DENIED},
      {kOpen, HKEY_LOCAL_MACHINE, "Software\\Missing", KEY_ALL_ACCESS, ERROR_FILE_NOT_FOUND},
      {kOpen, HKEY_CLASSES_ROOT, "", KEY_ALL_ACCESS, 0},  // the predefined key itself
      {kOpen, HKEY_CURRENT_USER, "Software\\T", KEY_ALL_ACCESS, 0},
      {kCreate, HKEY_LOCAL_MACHINE, "Software\\Velmor", KEY_READ, 0},
      {kCreate, HKEY_LOCAL_MACHINE, "Software\\Velmor", KEY_WRITE, ERROR_ACCESS_DENIED},
      {kCreate, HKEY_LOCAL_MACHINE, "Software\\Velmor\\New\\Deeper", KEY_READ, ERROR_ACCESS_DENIED},
      {kCreate, HKEY_LOCAL_MACHINE, "Software\\Velmor\\New", KEY_ALL_ACCESS, ERROR_ACCESS_DENIED},
      {kCreate, HKEY_CLASSES_ROOT, ".zad", KEY_READ, ERROR_ACCESS_DENIED},
      {kCreate, HKEY_CURRENT_USER, "Software\\Velmor\\New", KEY_ALL_ACCESS, 0},
      {kSet, HKEY_LOCAL_MACHINE, nullptr, 0, ERROR_ACCESS_DENIED},
      {kSet, HKEY_CLASSES_ROOT, nullptr, 0, ERROR_ACCESS_DENIED},
      {kSet, HKEY_CURRENT_USER, nullptr, 0, 0},
      {kDeleteValue, HKEY_CLASSES_ROOT, nullptr, 0, ERROR_ACCESS_DENIED},
      {kDeleteKey, HKEY_LOCAL_MACHINE, "Software\\Velmor", 0, ERROR_ACCESS_DENIED},
      {kDeleteKey, HKEY_LOCAL_MACHINE, "Software\\Missing", 0, ERROR_FILE_NOT_FOUND},
      {kDeleteKey, HKEY_CURRENT_USER, "Software\\T\\abc", 0, 0},
  };
  for (const auto& row : rows) {
    Image img(kBaseRegistry, {{"Admin", "0"}});
    const std::string what = "op " + std::to_string(row.op) + " " + (row.sub ? row.sub : "(null)") + " sam " +
                             std::to_string(row.sam);
    const std::string before = img.reg().ToText();
    HKEY h = nullptr;
    LONG rc = img.Call([&]() -> LONG {
      switch (row.op) {
        case kOpen: return RegOpenKeyExA(row.base, row.sub, 0, row.sam, &h);
        case kCreate: return RegCreateKeyExA(row.base, row.sub, 0, nullptr, 0, row.sam, nullptr, &h, nullptr);
        case kSet: return RegSetValueExA(row.base, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2);
        case kDeleteValue: return RegDeleteValueA(row.base, nullptr);
        case kDeleteKey: return RegDeleteKeyA(row.base, row.sub);
      }
      return -1;
    });
    EXPECT_EQ(rc, row.rc) << what;
    if (rc != 0) EXPECT_EQ(img.reg().ToText(), before) << what;
    if (h) RegCloseKey(h);
    EXPECT_TRUE(img.m->handles().empty()) << what;
  }
}

TEST(RegApi, Wow64Views) {
  const char kViews[] =
      "[HKEY_LOCAL_MACHINE\\Software\\Velmor]\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Velmor]\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Classes\\.zad]\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{1}]\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Classes\\Wow6432Node\\CLSID\\{1}]\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Classes\\Wow6432Node\\TypeLib\\{2}]\r\n"
      "[HKEY_CURRENT_USER\\Software\\Velmor]\r\n";
  const char* const k64 = "HKEY_LOCAL_MACHINE\\Software\\Velmor";
  const char* const k32 = "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Velmor";
  const struct {
    bool wow64;
    HKEY base;
    const char* sub;
    REGSAM view;
    const char* path;  // nullptr: not found
  } rows[] = {
      {true, HKEY_LOCAL_MACHINE, "Software\\Velmor", 0, k32},
      {true, HKEY_LOCAL_MACHINE, "SOFTWARE\\velmor", KEY_WOW64_32KEY, k32},
      {true, HKEY_LOCAL_MACHINE, "Software\\Velmor", KEY_WOW64_64KEY, k64},
      {true, HKEY_LOCAL_MACHINE, "Software\\Wow6432Node\\Velmor", 0, k32},
      {true, HKEY_LOCAL_MACHINE, "Software", 0, "HKEY_LOCAL_MACHINE\\Software"},
      {true, HKEY_CLASSES_ROOT, "CLSID\\{1}", 0, "HKEY_LOCAL_MACHINE\\Software\\Classes\\Wow6432Node\\CLSID\\{1}"},
      {true, HKEY_CLASSES_ROOT, "clsid\\{1}", KEY_WOW64_64KEY, "HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{1}"},
      {true, HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{1}", 0,
       "HKEY_LOCAL_MACHINE\\Software\\Classes\\Wow6432Node\\CLSID\\{1}"},
      {true, HKEY_CLASSES_ROOT, "TypeLib\\{2}", 0, "HKEY_LOCAL_MACHINE\\Software\\Classes\\Wow6432Node\\TypeLib\\{2}"},
      {true, HKEY_CLASSES_ROOT, ".zad", 0, "HKEY_LOCAL_MACHINE\\Software\\Classes\\.zad"},  // shared
      {true, HKEY_LOCAL_MACHINE, "Software\\Classes\\.zad", KEY_WOW64_32KEY, "HKEY_LOCAL_MACHINE\\Software\\Classes\\.zad"},
      {true, HKEY_CURRENT_USER, "Software\\Velmor", 0, "HKEY_CURRENT_USER\\Software\\Velmor"},  // HKCU is not redirected
      {false, HKEY_LOCAL_MACHINE, "Software\\Velmor", 0, k64},
      {false, HKEY_LOCAL_MACHINE, "Software\\Velmor", KEY_WOW64_32KEY, k64},
      {false, HKEY_LOCAL_MACHINE, "Software\\Velmor", KEY_WOW64_64KEY, k64},
      {false, HKEY_CLASSES_ROOT, "CLSID\\{1}", 0, "HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{1}"},
      {false, HKEY_CLASSES_ROOT, "TypeLib\\{2}", 0, nullptr},
  };
  for (const auto& row : rows) {
    Image img(kViews, {{"Wow64", row.wow64 ? "1" : "0"}});
    const std::string what = std::string(row.wow64 ? "wow64 " : "") + row.sub + " view " + std::to_string(row.view);
    HKEY h = nullptr;
    EXPECT_EQ(img.Call([&] { return RegOpenKeyExA(row.base, row.sub, 0, KEY_READ | row.view, &h); }),
              row.path ? 0 : ERROR_FILE_NOT_FOUND)
        << what;
    if (!row.path) continue;
    EXPECT_EQ(img.HandlePath(h), row.path) << what;
    RegCloseKey(h);
  }
}

// Which Classes keys have a 32-bit view of their own depends on the
// version: AppID and TypeLib are redirected before Windows 7 (the image's
// default, 5.1) and shared from Windows 7 on; CLSID and Interface always
// have their own, file types never.
TEST(RegApi, Wow64ClassesKeysByVersion) {
  const char kClasses[] =
      "[HKEY_LOCAL_MACHINE\\Software\\Classes\\AppID\\{3}]\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Classes\\Wow6432Node\\AppID\\{3}]\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Classes\\TypeLib\\{2}]\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Classes\\Wow6432Node\\TypeLib\\{2}]\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Classes\\Interface\\{4}]\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Classes\\Wow6432Node\\Interface\\{4}]\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Classes\\.zad]\r\n";
  const std::string k = "HKEY_LOCAL_MACHINE\\Software\\Classes\\";
  const struct {
    const char* version;
    const char* sub;
    std::string path;
  } rows[] = {
      {"5.2", "AppID\\{3}", k + "Wow6432Node\\AppID\\{3}"},
      {"6.0", "TypeLib\\{2}", k + "Wow6432Node\\TypeLib\\{2}"},
      {"6.1", "AppID\\{3}", k + "AppID\\{3}"},
      {"10.0", "TypeLib\\{2}", k + "TypeLib\\{2}"},
      {"10.0", "Interface\\{4}", k + "Wow6432Node\\Interface\\{4}"},
      {"5.2", "Interface\\{4}", k + "Wow6432Node\\Interface\\{4}"},
      {"10.0", ".zad", k + ".zad"},
  };
  for (const auto& row : rows) {
    Image img(kClasses, {{"Wow64", "1"}, {"Version", row.version}});
    const std::string what = std::string(row.version) + " " + row.sub;
    HKEY h = nullptr;
    ASSERT_EQ(img.Call([&] { return RegOpenKeyExA(HKEY_CLASSES_ROOT, row.sub, 0, KEY_READ, &h); }), 0) << what;
    EXPECT_EQ(img.HandlePath(h), row.path) << what;
    RegCloseKey(h);
  }
}

TEST(RegApi, Wow64ViewFollowsTheHandleAndCreatesInIt) {
  enum Base { kPredefined, kSoftware64, kSoftware32 };
  const struct {
    Base base;
    REGSAM view;
    const char* path;
  } rows[] = {
      {kPredefined, 0, "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Velmor\\ZAD Client"},
      {kPredefined, KEY_WOW64_64KEY, "HKEY_LOCAL_MACHINE\\Software\\Velmor\\ZAD Client"},
      {kSoftware64, 0, "HKEY_LOCAL_MACHINE\\Software\\Velmor\\ZAD Client"},
      {kSoftware64, KEY_WOW64_32KEY, "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Velmor\\ZAD Client"},
      {kSoftware32, 0, "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Velmor\\ZAD Client"},
      {kSoftware32, KEY_WOW64_64KEY, "HKEY_LOCAL_MACHINE\\Software\\Velmor\\ZAD Client"},
  };
  for (const auto& row : rows) {
    Image img("[HKEY_LOCAL_MACHINE\\Software\\Velmor]\r\n", {{"Wow64", "1"}});
    const std::string what = std::to_string(row.base) + " view " + std::to_string(row.view);
    HKEY base = HKEY_LOCAL_MACHINE, h = nullptr;
    if (row.base != kPredefined)
      ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, row.base == kSoftware64 ? KEY_WOW64_64KEY : 0, &base), 0);
    const char* sub = row.base == kPredefined ? "Software\\Velmor\\ZAD Client" : "Velmor\\ZAD Client";
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(base, sub, 0, nullptr, 0, KEY_ALL_ACCESS | row.view, nullptr, &h, &disposition), 0)
        << what;
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY)) << what;
    EXPECT_EQ(img.HandlePath(h), row.path) << what;
    EXPECT_NE(img.reg().FindKey(row.path), nullptr) << what;
    RegCloseKey(h);
    RegCloseKey(base);
  }
}

TEST(RegApi, InjectedFaultFailsTheCallAndChangesNothing) {
  const DWORD kFault = 1450;
  const struct {
    const char* api;
    std::function<LONG(HKEY)> call;
  } rows[] = {
      {"RegOpenKeyExA", [](HKEY h) { HKEY out = nullptr; return RegOpenKeyExA(h, "abc", 0, KEY_READ, &out); }},
      {"RegCreateKeyExA",
       [](HKEY h) { HKEY out = nullptr; return RegCreateKeyExA(h, "n", 0, nullptr, 0, KEY_READ, nullptr, &out, nullptr); }},
      {"RegQueryValueExA",
       [](HKEY h) { DWORD cb = 0; return RegQueryValueExA(h, "sz", nullptr, nullptr, nullptr, &cb); }},
      {"RegSetValueExA", [](HKEY h) { return RegSetValueExA(h, "n", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2); }},
      {"RegEnumKeyExA",
       [](HKEY h) { char b[8]; DWORD c = 8; return RegEnumKeyExA(h, 0, b, &c, nullptr, nullptr, nullptr, nullptr); }},
      {"RegEnumValueA",
       [](HKEY h) { char b[8]; DWORD c = 8; return RegEnumValueA(h, 0, b, &c, nullptr, nullptr, nullptr, nullptr); }},
      {"RegDeleteValueA", [](HKEY h) { return RegDeleteValueA(h, "sz"); }},
      {"RegDeleteKeyA", [](HKEY h) { return RegDeleteKeyA(h, "abc"); }},
      {"RegCloseKey", [](HKEY h) { return RegCloseKey(h); }},
  };
  for (const auto& row : rows) {
    Image img(kBaseRegistry);
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\T", 0, KEY_ALL_ACCESS, &h), 0);
    img.m->AddFault(row.api, 1, kFault);
    const std::string before = img.reg().ToText();
    EXPECT_EQ(row.call(h), static_cast<LONG>(kFault)) << row.api;
    EXPECT_EQ(img.reg().ToText(), before) << row.api;
    EXPECT_EQ(img.m->handles().size(), 1u) << row.api;
    EXPECT_EQ(row.call(h), 0) << row.api << " (second call)";
    if (img.m->IsOpen(h, winsim::HandleKind::kKey)) RegCloseKey(h);
  }
}
