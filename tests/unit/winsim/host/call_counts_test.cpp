// The calls a run made, as migrate --count-calls reports them: the points a
// runner puts a fault on (each call that can fail, and how often it was made).
#include <gtest/gtest.h>

#include <string>

#include "core/machine.h"
#include "host/report.h"
#include "test_image.h"
#include "winsim/steps.h"

namespace {

TEST(CallCounts, EachCallThatCanFailAsOftenAsItWasMadeInTheOrderOfTheTable) {
  TestImage image;
  image.WriteFile("C:\\A.INI", "[s]\r\nk=1\r\n");
  winsim::Machine& m = image.Load();
  // A rule that fires still counts its call; a call that cannot fail is
  // never listed (no fault can be put on it).
  m.AddFault("CopyFileA", 1, ERROR_ACCESS_DENIED);
  EXPECT_NE(GetFileAttributesA("C:\\A.INI"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesA("C:\\NONE.INI"), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(CopyFileA("C:\\A.INI", "C:\\A.BAK", FALSE));
  EXPECT_TRUE(CopyFileA("C:\\A.INI", "C:\\A.BAK", FALSE));
  EXPECT_TRUE(CopyFileA("C:\\A.INI", "C:\\B.BAK", TRUE));
  GetLastError();
  GetACP();
  char value[16];
  GetPrivateProfileStringA("s", "k", "", value, sizeof(value), "C:\\A.INI");
  const winsim::CallCounts want = {{"CopyFileA", 3}, {"GetFileAttributesA", 2}, {"GetPrivateProfileStringA", 1}};
  EXPECT_EQ(winsim::CountedCalls(m), want);
}

TEST(CallCounts, TheReportListsThemBeforeTheDefects) {
  TestImage before, after;
  before.WriteMachineIni();
  after.WriteMachineIni();
  const struct {
    const char* what;
    winsim::CallCounts calls;
    std::vector<std::string> defects;
    std::string tail;  // the report after its title
  } rows[] = {
      {"not asked for", {}, {}, "\nNo changes.\n"},
      {"nothing changed", {{"CopyFileA", 2}, {"fopen", 1}}, {},
       "\nNo changes.\n\nCalls made (each call that can fail, as often as the run made it)\n  CopyFileA=2\n"
       "  fopen=1\n"},
      {"with a defect", {{"RegCloseKey", 4}}, {"registry key left open: HKLM"},
       "\nCalls made (each call that can fail, as often as the run made it)\n  RegCloseKey=4\n\nDefects\n"
       "  registry key left open: HKLM\n"},
  };
  for (const auto& row : rows) {
    winsim::ReportOptions options;
    options.title = "T";
    options.calls = row.calls;
    options.defects = row.defects;
    EXPECT_EQ(winsim::ChangeReport(before.dir(), after.dir(), options), "T\n" + row.tail) << row.what;
  }
}

// The calls of each step: what the program called between a step's start
// and the next's, as the occurrences a fault counts from the start of the
// run. Before the first named step is "start"; a step that called nothing
// is listed all the same, and the exit handlers are a step of their own.
TEST(CallCounts, EachStepHasTheOccurrencesItMade) {
  TestImage image;
  image.WriteFile("C:\\A.INI", "[s]\r\nk=1\r\n");
  winsim::Machine& m = image.Load();
  EXPECT_NE(GetFileAttributesA("C:\\A.INI"), INVALID_FILE_ATTRIBUTES);
  winsim::BeginStep("copies");
  EXPECT_TRUE(CopyFileA("C:\\A.INI", "C:\\A.BAK", FALSE));
  EXPECT_TRUE(CopyFileA("C:\\A.INI", "C:\\B.BAK", FALSE));
  EXPECT_NE(GetFileAttributesA("C:\\A.BAK"), INVALID_FILE_ATTRIBUTES);
  GetLastError();  // cannot fail: never listed
  winsim::BeginStep("nothing");
  winsim::BeginStep("one more copy");
  EXPECT_TRUE(CopyFileA("C:\\A.INI", "C:\\C.BAK", FALSE));
  m.AddExitHandler([] { GetFileAttributesA("C:\\C.BAK"); });
  m.RunExitHandlers();
  const std::vector<std::string> want = {
      "  start: GetFileAttributesA=1",
      "  copies: CopyFileA=1-2 GetFileAttributesA=2",
      "  nothing:",
      "  one more copy: CopyFileA=3",
      "  exit handlers: GetFileAttributesA=3",
  };
  const std::vector<winsim::StepCalls> steps = winsim::CountedCallsByStep(m);
  std::vector<std::string> lines;
  for (const winsim::StepCalls& step : steps) lines.push_back(winsim::StepCallsLine(step));
  EXPECT_EQ(lines, want);

  TestImage before, after;
  before.WriteMachineIni();
  after.WriteMachineIni();
  winsim::ReportOptions options;
  options.title = "T";
  options.calls = {{"CopyFileA", 3}};
  options.stepCalls = {steps[0], steps[1]};
  EXPECT_EQ(winsim::ChangeReport(before.dir(), after.dir(), options),
            "T\n\nNo changes.\n\nCalls made (each call that can fail, as often as the run made it)\n  CopyFileA=3\n"
            "\nCalls made by step (the calls each step made, counted from the start of the run)\n"
            "  start: GetFileAttributesA=1\n  copies: CopyFileA=1-2 GetFileAttributesA=2\n");
}

}  // namespace
