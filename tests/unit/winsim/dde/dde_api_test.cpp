// winsim's DDEML client calls against the image's simulated Program Manager:
// connection, requests answered from reply files byte for byte, requests
// never answered, refused commands, the events.log lines and the handles.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/machine.h"
#include "test_image.h"

namespace {

// The bytes of a literal, NULs inside and at the end included as written.
#define BYTES(literal) std::string(literal, sizeof(literal) - 1)

HDDEDATA CALLBACK Callback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return nullptr; }

void WriteReply(TestImage& image, const std::string& file, const std::string& bytes) {
  std::filesystem::create_directories(image.dir() + "/progman");
  std::ofstream(image.dir() + "/progman/" + file, std::ios::binary) << bytes;
}

// One client as the tool opens it: instance, "PROGMAN" handle, conversation.
struct Client {
  DWORD inst = 0;
  HSZ progman = nullptr;
  HCONV conv = nullptr;
  UINT connectError = DMLERR_NO_ERROR;
  Client() {
    EXPECT_EQ(DdeInitializeA(&inst, Callback, APPCMD_CLIENTONLY | CBF_SKIP_ALLNOTIFICATIONS, 0),
              static_cast<UINT>(DMLERR_NO_ERROR));
    progman = DdeCreateStringHandleA(inst, "PROGMAN", CP_WINANSI);
    conv = DdeConnect(inst, progman, progman, nullptr);
    if (conv == nullptr) connectError = DdeGetLastError(inst);
  }
  ~Client() {
    if (conv) DdeDisconnect(conv);
    if (progman) DdeFreeStringHandle(inst, progman);
    if (inst) DdeUninitialize(inst);
  }
  // The reply to ITEM ("<none>" and the DDEML error when none came).
  std::string Request(const char* item, DWORD timeout, UINT* error) {
    HSZ hsz = DdeCreateStringHandleA(inst, item, CP_WINANSI);
    HDDEDATA h = DdeClientTransaction(nullptr, 0, conv, hsz, CF_TEXT, XTYP_REQUEST, timeout, nullptr);
    DdeFreeStringHandle(inst, hsz);
    *error = h == nullptr ? DdeGetLastError(inst) : DMLERR_NO_ERROR;
    if (h == nullptr) return "<none>";
    DWORD cb = 0xFFFF;
    LPBYTE p = DdeAccessData(h, &cb);
    std::string bytes(reinterpret_cast<const char*>(p), cb);
    DdeUnaccessData(h);
    DdeFreeDataHandle(h);
    return bytes;
  }
  bool Execute(const std::string& command, UINT* error) {
    std::string text = command;
    HDDEDATA h = DdeClientTransaction(reinterpret_cast<LPBYTE>(&text[0]), static_cast<DWORD>(text.size() + 1), conv,
                                      nullptr, 0, XTYP_EXECUTE, 5000, nullptr);
    *error = h == nullptr ? DdeGetLastError(inst) : DMLERR_NO_ERROR;
    return h != nullptr;
  }
};

std::vector<std::string> DdeLines(const winsim::Machine& m) {
  std::vector<std::string> out;
  for (const winsim::Event& e : m.events()) {
    if (e.kind != "DDE") continue;
    std::string line;
    for (const std::string& f : e.fields) line += (line.empty() ? "" : " | ") + f;
    out.push_back(line);
  }
  return out;
}

TEST(DdeClient, ProgramManagerNotRunningRefusesTheConnection) {
  TestImage image;
  image.Set("Running", "0", "ProgramManager");
  winsim::Machine& m = image.Load();
  {
    Client c;
    EXPECT_EQ(c.conv, nullptr);
    EXPECT_EQ(c.connectError, static_cast<UINT>(DMLERR_NO_CONV_ESTABLISHED));
  }
  EXPECT_TRUE(DdeLines(m).empty());
  EXPECT_TRUE(m.LeftOpen().empty());
}

TEST(DdeClient, RepliesAreTheFilesBytesAndEveryTransactionIsLogged) {
  TestImage image;
  image.Set("Running", "1", "ProgramManager");
  image.Set("Silent", "Slow", "ProgramManager");
  image.Set("Refuse", "[ReplaceItem(\"Old\")]", "ProgramManager");
  image.Set("CurrentDir", "C:\\Program Files\\ZAD");
  image.MakeDir("C:\\Program Files\\ZAD");
  // A reply without its NUL that ends in a bare CR, and one naming a short path.
  WriteReply(image, "GROUPS.reply", BYTES("Main\r\nZAD\r"));
  WriteReply(image, "ZAD.reply", BYTES("\"ZAD\",1\r\n\"U\",\"-f{short:C:\\Program Files\\ZAD}\\u.isu\"\r\n\0"));
  winsim::Machine& m = image.Load();
  {
    Client c;
    ASSERT_NE(c.conv, nullptr);
    const struct {
      const char* item;
      DWORD timeout;
      std::string reply;
      UINT error;
    } rows[] = {
        {"Groups", 1000, BYTES("Main\r\nZAD\r"), DMLERR_NO_ERROR},
        {"zad", 5000, BYTES("\"ZAD\",1\r\n\"U\",\"-fC:\\PROGRA~1\\ZAD\\u.isu\"\r\n\0"), DMLERR_NO_ERROR},
        {"Slow", 5000, "<none>", DMLERR_DATAACKTIMEOUT},
        {"Missing", 5000, "<none>", DMLERR_NOTPROCESSED},
    };
    for (const auto& r : rows) {
      SCOPED_TRACE(r.item);
      UINT error = 0;
      EXPECT_EQ(c.Request(r.item, r.timeout, &error), r.reply);
      EXPECT_EQ(error, r.error);
    }
    UINT error = 0;
    EXPECT_TRUE(c.Execute("[CreateGroup(\"ZAD\")]", &error));
    EXPECT_FALSE(c.Execute("[ReplaceItem(\"Old\")]", &error));
    EXPECT_EQ(error, static_cast<UINT>(DMLERR_NOTPROCESSED));
    EXPECT_TRUE(c.Execute("[AddItem(\"C:\\PROGRA~1\\ZAD\\lx.exe\")]", &error));
  }
  const std::vector<std::string> expected = {
      "request | Groups | 1000 | answered",
      "request | zad | 5000 | answered",
      "request | Slow | 5000 | timed out",
      "request | Missing | 5000 | refused",
      "execute | [CreateGroup(\"ZAD\")] | 5000 | accepted",
      "execute | [ReplaceItem(\"Old\")] | 5000 | refused",
      "execute | [AddItem(\"{short:C:\\Program Files\\ZAD}\\lx.exe\")] | 5000 | accepted",
  };
  EXPECT_EQ(DdeLines(m), expected);
  EXPECT_TRUE(m.LeftOpen().empty());
}

TEST(DdeClient, ParameterErrors) {
  TestImage image;
  image.Set("Running", "1", "ProgramManager");
  image.Load();
  DWORD inst = 7;
  EXPECT_EQ(DdeInitializeA(&inst, Callback, APPCMD_CLIENTONLY, 0), static_cast<UINT>(DMLERR_INVALIDPARAMETER));
  inst = 0;
  EXPECT_EQ(DdeInitializeA(&inst, nullptr, APPCMD_CLIENTONLY, 0), static_cast<UINT>(DMLERR_INVALIDPARAMETER));
  ASSERT_EQ(DdeInitializeA(&inst, Callback, APPCMD_CLIENTONLY, 0), static_cast<UINT>(DMLERR_NO_ERROR));
  EXPECT_EQ(DdeCreateStringHandleA(inst + 1, "PROGMAN", CP_WINANSI), nullptr);
  EXPECT_EQ(DdeCreateStringHandleA(inst, std::string(256, 'x').c_str(), CP_WINANSI), nullptr);
  EXPECT_EQ(DdeGetLastError(inst), static_cast<UINT>(DMLERR_INVALIDPARAMETER));
  EXPECT_EQ(DdeGetLastError(inst), static_cast<UINT>(DMLERR_NO_ERROR));  // reading it cleared it
  HSZ other = DdeCreateStringHandleA(inst, "Other", CP_WINANSI);
  EXPECT_EQ(DdeConnect(inst, other, other, nullptr), nullptr);
  EXPECT_EQ(DdeGetLastError(inst), static_cast<UINT>(DMLERR_NO_CONV_ESTABLISHED));
  EXPECT_TRUE(DdeFreeStringHandle(inst, other));
  EXPECT_FALSE(DdeFreeStringHandle(inst, other));
  EXPECT_TRUE(DdeUninitialize(inst));
  EXPECT_FALSE(DdeUninitialize(inst));
}

TEST(DdeClient, HandlesTheProgramKeepsAreLeaksEvenAfterUninitialize) {
  TestImage image;
  image.Set("Running", "1", "ProgramManager");
  WriteReply(image, "Groups.reply", BYTES("Main\r\n\0"));
  winsim::Machine& m = image.Load();
  DWORD inst = 0;
  ASSERT_EQ(DdeInitializeA(&inst, Callback, APPCMD_CLIENTONLY, 0), static_cast<UINT>(DMLERR_NO_ERROR));
  HSZ progman = DdeCreateStringHandleA(inst, "progman", CP_WINANSI);  // atoms ignore case
  HSZ item = DdeCreateStringHandleA(inst, "Groups", CP_WINANSI);
  HCONV conv = DdeConnect(inst, progman, progman, nullptr);
  ASSERT_NE(conv, nullptr);
  HDDEDATA data = DdeClientTransaction(nullptr, 0, conv, item, CF_TEXT, XTYP_REQUEST, 1000, nullptr);
  ASSERT_NE(data, nullptr);
  DdeDisconnect(conv);
  DdeFreeStringHandle(inst, progman);
  DdeUninitialize(inst);
  std::vector<winsim::HandleKind> kinds;
  for (const winsim::HandleInfo& h : m.LeftOpen()) kinds.push_back(h.kind);
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<winsim::HandleKind>{winsim::HandleKind::kDdeString, winsim::HandleKind::kDdeData}));
}

}  // namespace
