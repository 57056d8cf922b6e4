// COM and the shell link object over an image: the rows of
// tests/windows/shell_link_rows.h (which shell_link_conformance.cpp runs
// under Wine, with Wine's column beside winsim's), what the end-of-run check
// sees of COM, and injected faults.
#include <gtest/gtest.h>

#include <string>

#include "core/machine.h"
#include "fs/file_system.h"
#include "test_image.h"
#include "winsim/win32_api.h"
#include "windows/shell_link_rows.h"

namespace {

using namespace shell_link_rows;

// The files of the image; a hold is an [InUse] entry of the running machine.
struct Env {
  winsim::Machine* machine;
  void Write(const char* path, const std::string& bytes) { machine->fs().WriteFile(path, bytes); }
  std::string Read(const char* path) {
    std::string bytes;
    return machine->fs().ReadFile(path, &bytes) == 0 ? bytes : "<absent>";
  }
  void Hold(const char* path, bool shareReadWrite) {
    machine->config().inUse.push_back({path, shareReadWrite ? winsim::InUse::kShared : winsim::InUse::kLocked});
  }
  void Unhold() { machine->config().inUse.pop_back(); }
};

void WriteProbeFolder(TestImage& image) {
  image.WriteFile(kTarget, kTargetBytes);
  image.WriteFile(kNoLink, kNoLinkBytes);
}

std::string Hr(HRESULT hr) { return Hex(static_cast<unsigned long>(hr), 8); }

TEST(ShellLinkApi, TheConformanceRows) {
  for (const Row& row : kRows) {
    TestImage image;
    WriteProbeFolder(image);
    winsim::Machine& m = image.Load();
    Env env{&m};
    const Outcome got = shell_link_rows::Run(row.c, env);
    EXPECT_EQ(Hr(got.hr), Hr(row.hr)) << row.name;
    EXPECT_EQ(got.out, row.out) << row.name;
    // Every case releases what it made and balances CoInitialize.
    EXPECT_TRUE(m.LeftOpen().empty()) << row.name;
  }
}

// What the end-of-run check (migrate --check) reports of COM.
TEST(ShellLinkApi, UnbalancedCoInitializeAndUnreleasedObjectsAreLeftOpen) {
  TestImage image;
  winsim::Machine& m = image.Load();
  ASSERT_EQ(CoInitialize(NULL), S_OK);
  ASSERT_EQ(CoInitialize(NULL), S_FALSE);
  IShellLinkA* link = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void**)&link), S_OK);
  std::vector<winsim::HandleInfo> open = m.LeftOpen();
  ASSERT_EQ(open.size(), 2u);
  int comInit = 0, objects = 0;
  for (const winsim::HandleInfo& h : open) {
    if (h.kind == winsim::HandleKind::kComInit) {
      ++comInit;
      EXPECT_EQ(h.what, "2 CoInitialize calls without CoUninitialize");
    }
    if (h.kind == winsim::HandleKind::kComObject) ++objects;
  }
  EXPECT_EQ(comInit, 1);
  EXPECT_EQ(objects, 1);

  EXPECT_EQ(link->AddRef(), 2u);
  EXPECT_EQ(link->Release(), 1u);
  EXPECT_EQ(m.LeftOpen().size(), 2u);
  EXPECT_EQ(link->Release(), 0u);
  CoUninitialize();
  ASSERT_EQ(m.LeftOpen().size(), 1u);
  EXPECT_EQ(m.LeftOpen()[0].what, "1 CoInitialize call without CoUninitialize");
  CoUninitialize();
  EXPECT_TRUE(m.LeftOpen().empty());
  // One CoUninitialize too many changes nothing.
  CoUninitialize();
  EXPECT_EQ(CoInitialize(NULL), S_OK);
  CoUninitialize();
}

// By its full path: the names in the case on disk, the drive letter as given.
TEST(ShellLinkApi, AnObjectNamesTheFileItWasLoadedFrom) {
  TestImage image;
  WriteProbeFolder(image);
  image.WriteFile("C:\\probe\\a.lnk", Bytes(kWinsimLink, sizeof kWinsimLink));
  winsim::Machine& m = image.Load();
  Com com;
  Object o;
  ASSERT_EQ(o.Make(), S_OK);
  ASSERT_EQ(o.file->Load(Wide("c:\\probe\\A.LNK").w, STGM_READ), S_OK);
  bool named = false;
  for (const winsim::HandleInfo& h : m.LeftOpen())
    named = named || (h.kind == winsim::HandleKind::kComObject && h.what == "shell link c:\\probe\\a.lnk");
  EXPECT_TRUE(named);
  LPOLESTR cur = nullptr;
  ASSERT_EQ(o.file->GetCurFile(&cur), S_OK);
  char narrow[MAX_PATH];
  WideCharToMultiByte(CP_ACP, 0, cur, -1, narrow, sizeof narrow, NULL, NULL);
  EXPECT_STREQ(narrow, "c:\\probe\\a.lnk");
  CoTaskMemFree(cur);
}

// A fault's error is the call's HRESULT: a Win32 error becomes 0x8007xxxx,
// an HRESULT passes as it is; the last error stays as it was, and nothing
// changes on the image.
TEST(ShellLinkApi, InjectedFaults) {
  struct Case {
    const char* rule;
    HRESULT hr;
  } cases[] = {
      {"IPersistFile_Save=1,5", (HRESULT)0x80070005L},
      {"IPersistFile_Save=1,0x80004005", (HRESULT)0x80004005L},
      {"IPersistFile_Save=*,112", (HRESULT)0x80070070L},
  };
  for (const Case& c : cases) {
    TestImage image;
    WriteProbeFolder(image);
    winsim::Machine& m = image.Load();
    std::string why;
    ASSERT_TRUE(m.AddFault(c.rule, &why)) << why;
    Com com;
    Object o;
    ASSERT_EQ(o.Make(), S_OK);
    o.link->SetPath(kTarget);
    SetLastError(kErrorMarker);
    EXPECT_EQ(Hr(o.file->Save(Wide("C:\\probe\\x.lnk").w, TRUE)), Hr(c.hr)) << c.rule;
    EXPECT_EQ(GetLastError(), kErrorMarker) << c.rule;
    EXPECT_FALSE(image.Exists("C:\\probe\\x.lnk")) << c.rule;
  }
  // Every method of the object has its row in the table of calls.
  const char* const methods[] = {"CoInitialize=1,5", "CoCreateInstance=1,5", "IUnknown_QueryInterface=1,5",
                                 "IShellLinkA_GetPath=1,5", "IShellLinkA_SetPath=1,5", "IShellLinkA_SetArguments=1,5",
                                 "IShellLinkA_GetWorkingDirectory=1,5", "IPersistFile_Load=1,5"};
  for (const char* rule : methods) {
    TestImage image;
    winsim::Machine& m = image.Load();
    std::string why;
    EXPECT_TRUE(m.AddFault(rule, &why)) << rule << ": " << why;
  }
}

TEST(ShellLinkApi, CreateFaultLeavesNoObjectAndSaveCountsAsAChange) {
  TestImage image;
  WriteProbeFolder(image);
  winsim::Machine& m = image.Load();
  ASSERT_TRUE(m.AddFault("CoCreateInstance", 1, 14));
  Com com;
  void* p = &m;
  EXPECT_EQ(Hr(CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkA, &p)),
            Hr((HRESULT)0x8007000EL));
  EXPECT_EQ(p, nullptr);
  EXPECT_TRUE(m.LeftOpen().size() == 1);  // COM itself, until the CoUninitialize

  m.CountChanges(0);
  {
    Object o;
    ASSERT_EQ(o.Make(), S_OK);
    o.link->SetPath(kTarget);
    EXPECT_EQ(o.file->Save(Wide("C:\\probe\\x.lnk").w, TRUE), S_OK);
    EXPECT_EQ(o.file->IsDirty(), S_FALSE);
    o.link->SetArguments("/y");
    EXPECT_EQ(o.file->IsDirty(), S_OK);
    EXPECT_EQ(o.file->Save(NULL, TRUE), S_OK);
  }
  m.StopCounting();
  EXPECT_EQ(m.changes(), 2);
  EXPECT_EQ(m.CallCount(winsim::Api::IPersistFile_Save), 2);
}

// Load, one change, Save: the file keeps every byte it had but the
// arguments (Wine's link, with its ID list and the NULs it counts).
TEST(ShellLinkApi, LoadChangeSaveKeepsTheRestOfTheFile) {
  TestImage image;
  WriteProbeFolder(image);
  const std::string wine = Bytes(kWineLink, sizeof kWineLink);
  image.WriteFile("C:\\probe\\w.lnk", wine);
  image.Load();
  Com com;
  Object o;
  ASSERT_EQ(o.Make(), S_OK);
  const Wide path("C:\\probe\\w.lnk");
  ASSERT_EQ(o.file->Load(path.w, STGM_READ), S_OK);
  ASSERT_EQ(o.link->SetArguments("/new"), S_OK);
  ASSERT_EQ(o.file->Save(path.w, TRUE), S_OK);
  // The arguments were "/a \"b c\"" with a counted NUL: 9, then 18 bytes.
  const std::string before = std::string("\x09\x00", 2) + std::string("/\0a\0 \0\"\0b\0 \0c\0\"\0\0\0", 18);
  const std::string after = std::string("\x04\x00", 2) + std::string("/\0n\0e\0w\0", 8);
  std::string expected = wine;
  const size_t at = expected.find(before);
  ASSERT_NE(at, std::string::npos);
  expected.replace(at, before.size(), after);
  EXPECT_EQ(ShowBytes(image.ReadFile("C:\\probe\\w.lnk")), ShowBytes(expected));
}

}  // namespace
