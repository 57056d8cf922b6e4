// The single-sign-on component's registration: the stub library by its full
// path, the server's nine entries below HKEY_CLASSES_ROOT, the class id text,
// key paths that do not fit and the quoted server path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/com.h"
#include "steps.h"
#include "test_image.h"
#include "trace/trace.h"

namespace {

const char kClass[] = "CLSID\\{D5D37924-AB82-4A88-B4FB-3140670B3B3C}";
const char kClsid[] = "{D5D37924-AB82-4A88-B4FB-3140670B3B3C}";
const char kFolder[] = "C:\\Program Files\\QUOR\\";

class ComRegistrationTest : public ::testing::Test {
 protected:
  std::unique_ptr<TestImage> image;
  winsim::Machine* machine = nullptr;

  void Machine(const std::string& registry = "", const char* pszStubResult = "0x00000000") {
    image = std::make_unique<TestImage>();
    image->MakeDir("C:\\Program Files\\QUOR");
    if (pszStubResult != nullptr)
      image->WriteFile(std::string(kFolder) + "quorstub.dll",
                       std::string("#winsim-module\nDllRegisterServer=") + pszStubResult + "\n");
    image->WriteRegistry("REGEDIT4\n\n" + registry);
    machine = &image->Load();
  }
  // The default value of HKCR\pszKey, "(absent)" for a missing key or value.
  static std::string Default(const std::string& key) {
    HKEY hKey = NULL;
    char buf[600] = {};
    DWORD cb = sizeof(buf) - 1, type = 0;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) return "(absent)";
    LONG r = RegQueryValueExA(hKey, NULL, NULL, &type, (BYTE*)buf, &cb);
    RegCloseKey(hKey);
    if (r != ERROR_SUCCESS || type != REG_SZ || cb == 0 || buf[cb - 1] != '\0') return "(absent)";
    return buf;
  }
  static bool KeyExists(const std::string& key) {
    HKEY hKey = NULL;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
    RegCloseKey(hKey);
    return true;
  }
  size_t StubCalls() const {
    size_t n = 0;
    for (const auto& e : machine->events())
      if (e.kind == "Call") n++;
    return n;
  }
  // The nine default values, in the order they are written.
  static std::vector<std::string> Entries() {
    const std::string c = kClass;
    return {Default(c),           Default(c + "\\LocalServer32"), Default(c + "\\ProgID"),
            Default(c + "\\VersionIndependentProgID"), Default("QUOR.Cmpnt1"), Default("QUOR.Cmpnt1\\CLSID"),
            Default("QUOR.Cmpnt1\\CurVer"), Default("QUOR.Cmpnt1.1"), Default("QUOR.Cmpnt1.1\\CLSID")};
  }
  static std::vector<std::string> Registered(const std::string& server) {
    return {"QUOR COM component", server, "QUOR.Cmpnt1.1", "QUOR.Cmpnt1", "QUOR COM component", kClsid,
            "QUOR.Cmpnt1.1", "QUOR COM component", kClsid};
  }
  void TearDown() override { EndTrace(); }
};

TEST_F(ComRegistrationTest, TheStubDecidesWhetherTheServerIsRegistered) {
  const std::vector<std::string> none(9, "(absent)");
  const std::string kQuoted = std::string("\"") + kFolder + "quorcom.exe\"";
  const struct {
    const char* what;
    const char* folder;
    const char* stubResult;  // null: no stub
    const char* fault;       // a call made to fail, or null
    bool comAlready;
    BOOL result;
    size_t stubCalls;
    std::vector<std::string> entries;
  } rows[] = {
      {"the stub succeeds", kFolder, "0x00000000", nullptr, false, TRUE, 1, Registered(kQuoted)},
      {"S_FALSE is success", kFolder, "0x00000001", nullptr, false, TRUE, 1, Registered(kQuoted)},
      {"COM already initialised", kFolder, "0x00000000", nullptr, true, TRUE, 1, Registered(kQuoted)},
      {"the stub fails", kFolder, "0x80004005", nullptr, false, FALSE, 1, none},
      {"no stub", kFolder, nullptr, nullptr, false, FALSE, 0, none},
      {"no folder: nothing searched for", "", "0x00000000", nullptr, false, FALSE, 0, none},
      {"a relative folder", "QUOR\\", "0x00000000", nullptr, false, FALSE, 0, none},
      {"no trailing backslash", "C:\\Program Files\\QUOR", "0x00000000", nullptr, false, FALSE, 0, none},
      {"no folder text", nullptr, "0x00000000", nullptr, false, FALSE, 0, none},
      {"CoInitialize fails", kFolder, "0x00000000", "CoInitialize", false, FALSE, 0, none},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Machine("", r.stubResult);
    if (r.fault) machine->AddFault(r.fault, 1, 0x8000FFFF);
    HRESULT hrOuter = r.comAlready ? CoInitialize(NULL) : E_FAIL;
    EXPECT_EQ(RegisterQuorCom(r.folder), r.result);
    if (SUCCEEDED(hrOuter)) CoUninitialize();
    EXPECT_EQ(StubCalls(), r.stubCalls);
    EXPECT_EQ(Entries(), r.entries);
    EXPECT_TRUE(machine->LeftOpen().empty());
  }
}

TEST_F(ComRegistrationTest, StaleEntriesAreRewrittenAndNothingElseRemoved) {
  const std::string kRoot = "[HKEY_LOCAL_MACHINE\\Software\\Classes\\";
  Machine(kRoot + kClass + "]\n@=\"Old\"\n\"AppID\"=\"{kept}\"\n" +
          kRoot + kClass + "\\LocalServer32]\n@=\"C:\\\\Old\\\\quorcom.exe\"\n" +
          kRoot + kClass + "\\InprocServer32]\n@=\"old.dll\"\n" +
          kRoot + "QUOR.Cmpnt1\\CurVer]\n@=\"QUOR.Cmpnt1.0\"\n" +
          kRoot + "QUOR.Cmpnt1.1\\CLSID]\n@=\"{00000000-0000-0000-0000-000000000000}\"\n");
  EXPECT_TRUE(RegisterQuorCom(kFolder));
  EXPECT_EQ(Entries(), Registered(std::string("\"") + kFolder + "quorcom.exe\""));
  EXPECT_EQ(Default(std::string(kClass) + "\\InprocServer32"), "old.dll");
  HKEY hKey = NULL;
  char buf[32] = {};
  DWORD cb = sizeof(buf);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, kClass, 0, KEY_READ, &hKey), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(hKey, "AppID", NULL, NULL, (BYTE*)buf, &cb), ERROR_SUCCESS);
  RegCloseKey(hKey);
  EXPECT_STREQ(buf, "{kept}");
}

TEST_F(ComRegistrationTest, TheServerPathIsQuotedWhenItHoldsABlank) {
  const CLSID kId = {0x0123ABCD, 0x4567, 0x89EF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  const std::string kKey = "CLSID\\{0123ABCD-4567-89EF-0123-456789ABCDEF}";
  const std::string k505 = "C:\\" + std::string(502, 's');
  const struct {
    std::string path, value;
  } rows[] = {
      {"C:\\QUOR\\quorcom.exe", "C:\\QUOR\\quorcom.exe"},
      {"C:\\Program Files\\QUOR\\quorcom.exe", "\"C:\\Program Files\\QUOR\\quorcom.exe\""},
      {"quorcom.exe", "quorcom.exe"},
      {k505 + " x.exe", "(absent)"},  // 511 characters with its quotes: too long, not cut
      {k505 + "x.exe", k505 + "x.exe"},  // 510 characters unquoted: it fits
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path.substr(0, 40));
    Machine();
    EXPECT_EQ(RegisterServer(&kId, "Name", "V.1", "V.1.1", r.path.c_str()), S_OK);
    EXPECT_EQ(Default(kKey + "\\LocalServer32"), r.value);
    EXPECT_EQ(Default("V.1\\CLSID"), "{0123ABCD-4567-89EF-0123-456789ABCDEF}");
  }
}

TEST_F(ComRegistrationTest, NoClassIdTextWritesNothing) {
  const CLSID kId = {0x0123ABCD, 0x4567, 0x89EF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  Machine();
  machine->AddFault("StringFromCLSID", 1, 0x8007000E);
  EXPECT_EQ(RegisterServer(&kId, "Name", "V.1", "V.1.1", "C:\\s.exe"), S_OK);
  EXPECT_FALSE(KeyExists("CLSID"));
  EXPECT_FALSE(KeyExists("V.1"));
  EXPECT_FALSE(KeyExists("V.1.1"));
  EXPECT_TRUE(machine->LeftOpen().empty());
}

TEST_F(ComRegistrationTest, AKeyPathThatDoesNotFitIsNotCreatedCut) {
  // Key names of 100 characters joined by backslashes, cchTotal in all.
  auto path = [](size_t cchTotal) {
    std::string p;
    while (p.size() < cchTotal) p += p.empty() || p.size() % 101 != 100 ? "k" : "\\";
    return p;
  };
  const std::string k1018 = path(1018);
  const struct {
    std::string key;
    const char* sub;
    BOOL result;
  } rows[] = {
      {k1018, "abcd", TRUE},    // 1023 characters: the buffer's limit
      {k1018, "abcde", FALSE},  // 1024
      {path(1024), nullptr, FALSE},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.key.size());
    Machine();
    EXPECT_EQ(SetClassesRootKey(r.key.c_str(), r.sub, "v"), r.result);
    EXPECT_EQ(KeyExists(r.key.substr(0, 100)), r.result == TRUE);
  }
}

}  // namespace
