// The machine's clock and process id (machine.ini), the class id text, the
// runtime's wcstombs over 16-bit characters, and the last error that a
// failed fopen leaves.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/machine.h"
#include "test_image.h"

namespace {

TEST(Clock, MachineIniSetsTheLocalTimeAndTheProcessId) {
  const struct {
    const char* clock;
    const char* pid;
    bool ok;
    WORD y, mo, dow, d, h, mi, s;
    DWORD id;
  } rows[] = {
      {nullptr, nullptr, true, 2000, 1, 6, 1, 0, 0, 0, 500},  // the defaults: a Saturday
      {"2026-12-25 08:02:43", "4242", true, 2026, 12, 5, 25, 8, 2, 43, 4242},  // Friday, as Wine reported
      {"2024-02-29 23:59:59", "1", true, 2024, 2, 4, 29, 23, 59, 59, 1},
      {"2026-13-01 00:00:00", nullptr, false},
      {"2026-01-01", nullptr, false},
      {nullptr, "0", false},
      {nullptr, "-5", false},
      {nullptr, "12x", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.clock ? r.clock : "-") + " / " + (r.pid ? r.pid : "-"));
    TestImage image;
    if (r.clock) image.Set("Clock", r.clock);
    if (r.pid) image.Set("ProcessId", r.pid);
    image.WriteMachineIni();
    winsim::Machine m;
    std::string error;
    ASSERT_EQ(m.Load(image.dir(), &error), r.ok) << error;
    if (!r.ok) {
      EXPECT_NE(error.find("machine.ini:"), std::string::npos);
      continue;
    }
    image.Load();
    SYSTEMTIME t;
    std::memset(&t, 0xCC, sizeof(t));
    GetLocalTime(&t);
    EXPECT_EQ(t.wYear, r.y);
    EXPECT_EQ(t.wMonth, r.mo);
    EXPECT_EQ(t.wDayOfWeek, r.dow);
    EXPECT_EQ(t.wDay, r.d);
    EXPECT_EQ(t.wHour, r.h);
    EXPECT_EQ(t.wMinute, r.mi);
    EXPECT_EQ(t.wSecond, r.s);
    EXPECT_EQ(t.wMilliseconds, 0);
    EXPECT_EQ(GetCurrentProcessId(), r.id);
  }
}

TEST(ClassIdText, BracedUpperCaseInTaskMemory) {
  TestImage image;
  winsim::Machine& m = image.Load();
  const CLSID id = {0x00A1B2C3, 0x0D4E, 0xF506, {0x07, 0x18, 0x29, 0x3A, 0x4B, 0x5C, 0x6D, 0x7E}};
  LPOLESTR text = nullptr;
  ASSERT_EQ(StringFromCLSID(id, &text), S_OK);
  ASSERT_NE(text, nullptr);
  EXPECT_FALSE(m.LeftOpen().empty());  // tracked until freed
  char narrow[39];
  std::memset(narrow, 'x', sizeof(narrow));
  EXPECT_EQ(winsim::Wcstombs(narrow, text, sizeof(narrow)), 38u);
  EXPECT_STREQ(narrow, "{00A1B2C3-0D4E-F506-0718-293A4B5C6D7E}");
  // One byte short: 38 bytes written, no NUL.
  std::memset(narrow, 'x', sizeof(narrow));
  EXPECT_EQ(winsim::Wcstombs(narrow, text, 38), 38u);
  EXPECT_EQ(narrow[38], 'x');
  EXPECT_EQ(winsim::Wcstombs(nullptr, text, 0), 38u);
  CoTaskMemFree(text);
  EXPECT_TRUE(m.LeftOpen().empty());

  const WCHAR wide[] = {'a', 0x3042, 0};  // beyond the "C" locale
  EXPECT_EQ(winsim::Wcstombs(narrow, wide, sizeof(narrow)), static_cast<size_t>(-1));

  m.AddFault("StringFromCLSID", 1, 0x8007000E);
  text = reinterpret_cast<LPOLESTR>(&narrow);
  EXPECT_EQ(StringFromCLSID(id, &text), static_cast<HRESULT>(0x8007000E));
  EXPECT_EQ(text, nullptr);
}

// Measured under Wine (msvcrt's fopen over CreateFileA): the error of the
// file call stays as the last error.
TEST(Fopen, AFailureLeavesTheFileCallsError) {
  TestImage image;
  image.MakeDir("C:\\Logs");
  image.WriteFile("C:\\Logs\\held.log", "x");
  image.Set("C:\\Logs\\held.log", "locked", "InUse");
  image.Load();
  const struct {
    const char* path;
    const char* mode;
    DWORD error;
  } rows[] = {
      {"C:\\No\\Logs\\trace.log", "a", ERROR_PATH_NOT_FOUND},
      {"C:\\Logs", "a", ERROR_ACCESS_DENIED},
      {"C:\\Logs\\missing.log", "r", ERROR_FILE_NOT_FOUND},
      {"C:\\Logs\\held.log", "a", ERROR_SHARING_VIOLATION},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    SetLastError(kErrorMarker);
    FILE* f = winsim::Fopen(r.path, r.mode);
    EXPECT_EQ(f, nullptr);
    if (f) fclose(f);
    EXPECT_EQ(GetLastError(), r.error);
  }
  // A bad mode is refused before any file call.
  SetLastError(kErrorMarker);
  EXPECT_EQ(winsim::Fopen("C:\\Logs\\x.log", "q"), nullptr);
  EXPECT_EQ(GetLastError(), kErrorMarker);
}

}  // namespace
