// The diagnostic trace: the registry switch and the log folder, the trace
// file named by the process id, the line's pieces and the failure line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_image.h"
#include "trace/trace.h"

namespace {

class TraceTest : public ::testing::Test {
 protected:
  std::unique_ptr<TestImage> image;
  winsim::Machine* machine = nullptr;

  // A fresh image whose trace key holds the given REGEDIT4 value lines (no
  // key at all for null), process id 77 and a fixed clock.
  void Machine(const char* pszValues) {
    EndTrace();
    image = std::make_unique<TestImage>();
    image->Set("ProcessId", "77");
    image->Set("Clock", "2026-03-04 05:06:07");
    image->MakeDir("C:\\Logs");
    if (pszValues != nullptr)
      image->WriteRegistry(std::string("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Velmor\\Install\\QUOR]\n") +
                           pszValues);
    machine = &image->Load();
  }
  void TearDown() override { EndTrace(); }

  std::vector<std::string> Debug() const {
    std::vector<std::string> out;
    for (const auto& e : machine->events())
      if (e.kind == "Debug" && !e.fields.empty()) out.push_back(e.fields[0]);
    return out;
  }
  std::string File(const std::string& winPath) const {
    return image->Exists(winPath) ? image->ReadFile(winPath) : std::string("(absent)");
  }
};

const char kLine[] = "04/03/2026 05:06:07    -\tStep() x 1.";

TEST_F(TraceTest, TheSwitchAndTheLogFolder) {
  const std::string k240 = "C:\\" + std::string(240, 'L');
  const std::string k260(260, 'P');
  std::string hex260;
  for (size_t i = 0; i < 260; i++) hex260 += (i ? ",50" : "50");
  const struct {
    const char* what;
    std::string values;  // "" with bNoKey: no key
    bool bNoKey;
    std::vector<std::string> debug;  // the debugger output, the line included
    std::string file, contents;      // the trace file and what it holds ("(absent)")
  } rows[] = {
      {"no key", "", true, {"RARUDEZ: Could not find install location."}, "C:\\Logs\\trace-pid-77.log", "(absent)"},
      {"no DebugEnabled", "\"LogPath\"=\"C:\\\\Logs\"\n", false, {}, "C:\\Logs\\trace-pid-77.log", "(absent)"},
      {"off: yes", "\"DebugEnabled\"=\"yes\"\n\"LogPath\"=\"C:\\\\Logs\"\n", false, {}, "C:\\Logs\\trace-pid-77.log",
       "(absent)"},
      {"off: 1", "\"DebugEnabled\"=\"1\"\n\"LogPath\"=\"C:\\\\Logs\"\n", false, {}, "C:\\Logs\\trace-pid-77.log",
       "(absent)"},
      {"off: empty", "\"DebugEnabled\"=\"\"\n\"LogPath\"=\"C:\\\\Logs\"\n", false, {}, "C:\\Logs\\trace-pid-77.log",
       "(absent)"},
      {"off: true and a blank", "\"DebugEnabled\"=\"true \"\n\"LogPath\"=\"C:\\\\Logs\"\n", false, {},
       "C:\\Logs\\trace-pid-77.log", "(absent)"},
      {"TRUE, an existing folder", "\"DebugEnabled\"=\"TRUE\"\n\"LogPath\"=\"C:\\\\Logs\"\n", false,
       {"RARUDEZ: Tracing initialized.", "RARUDEZ: Started tracing to file 'C:\\Logs\\trace-pid-77.log'.",
        std::string(kLine) + "\n"},
       "C:\\Logs\\trace-pid-77.log", std::string(kLine) + "\r\n"},
      {"tRuE of another type, the folder made",
       "\"DebugEnabled\"=hex(2):74,52,75,45,00\n\"LogPath\"=\"C:\\\\Logs\\\\New\"\n", false,
       {"RARUDEZ: Tracing initialized.", "RARUDEZ: Started tracing to file 'C:\\Logs\\New\\trace-pid-77.log'.",
        std::string(kLine) + "\n"},
       "C:\\Logs\\New\\trace-pid-77.log", std::string(kLine) + "\r\n"},
      {"a folder with its backslash: doubled", "\"DebugEnabled\"=\"true\"\n\"LogPath\"=\"C:\\\\Logs\\\\\"\n", false,
       {"RARUDEZ: Tracing initialized.", "RARUDEZ: Started tracing to file 'C:\\Logs\\\\trace-pid-77.log'.",
        std::string(kLine) + "\n"},
       "C:\\Logs\\trace-pid-77.log", std::string(kLine) + "\r\n"},
      {"no LogPath", "\"DebugEnabled\"=\"true\"\n", false,
       {"RARUDEZ: Tracing initialized.", "RARUDEZ: Not tracing to file.", std::string(kLine) + "\n"},
       "C:\\Logs\\trace-pid-77.log", "(absent)"},
      {"an empty LogPath", "\"DebugEnabled\"=\"true\"\n\"LogPath\"=\"\"\n", false,
       {"RARUDEZ: Tracing initialized.", "RARUDEZ: Not tracing to file.", std::string(kLine) + "\n"},
       "C:\\trace-pid-77.log", "(absent)"},
      {"LogPath filling its buffer without a NUL", "\"DebugEnabled\"=\"true\"\n\"LogPath\"=hex:" + hex260 + "\n", false,
       {"RARUDEZ: Tracing initialized.", "RARUDEZ: Not tracing to file.", std::string(kLine) + "\n"},
       "C:\\" + k260.substr(0, 200), "(absent)"},
      {"the parent missing", "\"DebugEnabled\"=\"true\"\n\"LogPath\"=\"C:\\\\No\\\\Logs\"\n", false,
       {"RARUDEZ: Tracing initialized.",
        "RARUDEZ: Could not trace to a file 'C:\\No\\Logs\\trace-pid-77.log'. Error was 3.",
        std::string(kLine) + "\n"},
       "C:\\No", "(absent)"},
      {"a path too long: nothing made", std::string("\"DebugEnabled\"=\"true\"\n\"LogPath\"=\"C:\\\\") + k240.substr(3) + "\"\n",
       false, {"RARUDEZ: Tracing initialized.", "RARUDEZ: Not tracing to file.", std::string(kLine) + "\n"}, k240,
       "(absent)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Machine(r.bNoKey ? nullptr : r.values.c_str());
    WriteTrace("x %d.", "Step", 1);
    EXPECT_EQ(Debug(), r.debug);
    EXPECT_EQ(File(r.file), r.contents);
    EndTrace();
    EXPECT_TRUE(machine->LeftOpen().empty());
  }
}

TEST_F(TraceTest, AMessageThatDoesNotFitGivesTheFailureLine) {
  // 20 (time) + 5 (marker) + 4 ("F() ") leave 993 characters and the line feed.
  const struct {
    size_t cch;
    bool fits;
  } rows[] = {{993, true}, {994, false}, {2000, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.cch);
    Machine("\"DebugEnabled\"=\"true\"\n\"LogPath\"=\"C:\\\\Logs\"\n");
    const std::string message(r.cch, 'm');
    WriteTrace("%s", "F", message.c_str());
    const std::string line = "04/03/2026 05:06:07    -\tF() " + message;
    const std::vector<std::string> debug = Debug();
    ASSERT_GE(debug.size(), 2u);
    if (r.fits) {
      EXPECT_EQ(std::vector<std::string>(debug.begin() + 2, debug.end()), std::vector<std::string>{line + "\n"});
      EXPECT_EQ(File("C:\\Logs\\trace-pid-77.log"), line + "\r\n");
    } else {
      EXPECT_EQ(std::vector<std::string>(debug.begin() + 2, debug.end()),
                (std::vector<std::string>{"WRITTING TRACE FAILED at ", "F", "\n"}));
      EXPECT_EQ(File("C:\\Logs\\trace-pid-77.log"), "WRITTING TRACE FAILED at F\r\n");
    }
  }
}

TEST_F(TraceTest, APercentFromAnArgumentIsWrittenAsItIs) {
  Machine("\"DebugEnabled\"=\"true\"\n\"LogPath\"=\"C:\\\\Logs\"\n");
  WriteTrace("pPath: %s.", "RegisterQuorCom", "C:\\100%s%n\\");
  WriteTrace("", "RegisterServer");
  EXPECT_EQ(File("C:\\Logs\\trace-pid-77.log"),
            "04/03/2026 05:06:07    -\tRegisterQuorCom() pPath: C:\\100%s%n\\.\r\n"
            "04/03/2026 05:06:07    -\tRegisterServer() \r\n");
}

TEST_F(TraceTest, TheDecisionIsMadeOnceAndAFailedOneIsNotRetried) {
  Machine("\"DebugEnabled\"=\"true\"\n\"LogPath\"=\"C:\\\\No\\\\Logs\"\n");
  WriteTrace("one", "F");
  image->MakeDir("C:\\No");
  WriteTrace("two", "F");
  EXPECT_FALSE(image->Exists("C:\\No\\Logs"));
  EXPECT_EQ(Debug().size(), 4u);  // initialised, could not trace, two lines
}

TEST_F(TraceTest, TheTimeStampAndTheThreadMarker) {
  SYSTEMTIME t = {};
  t.wYear = 2026;
  t.wMonth = 1;
  t.wDay = 2;
  t.wHour = 3;
  t.wMinute = 4;
  t.wSecond = 5;
  char szStamp[32];
  EXPECT_TRUE(FormatTraceTime(&t, szStamp, 21));  // exact fit
  EXPECT_STREQ(szStamp, "02/01/2026 03:04:05 ");
  EXPECT_FALSE(FormatTraceTime(&t, szStamp, 20));  // one byte short
  EXPECT_STREQ(szStamp, "");

  const struct {
    DWORD thread, tracing;
    const char* marker;
  } rows[] = {
      {8, 8, "   -\t"},
      {1234567, 8, " 1234567\t"},   // nine characters: the field's limit
      {12345678, 8, " !\t"},        // ten would not fit
      {0xFFFFFFFF, 8, " -1\t"},     // signed
      {0x80000000, 8, " !\t"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.thread);
    char szMarker[10];
    FormatThreadMarker(r.thread, r.tracing, szMarker, sizeof(szMarker));
    EXPECT_STREQ(szMarker, r.marker);
  }
}

}  // namespace
