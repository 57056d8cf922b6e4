// The DDEML client calls over the machine's simulated Program Manager
// (dde/progman_model.h): instances, string handles, the conversation, the
// request and execute transactions and the data handles of replies. Every
// handle the program obtains is on the machine's handle list until the
// program gives it back; DdeUninitialize gives back the instance alone, so
// a string or data handle the program forgot stays a leak for --check.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/text.h"
#include "dde/progman_model.h"
#include "fs/file_system.h"

struct HSZ__ {
  DWORD instance;
  std::string text;
};

struct HCONV__ {
  DWORD instance;
};

struct HDDEDATA__ {
  DWORD instance;
  std::unique_ptr<BYTE[]> bytes;  // exactly the reply's size: a read past it is caught
  DWORD size = 0;
};

namespace winsim {

namespace {

namespace fsys = std::filesystem;

struct Instance {
  UINT lastError = DMLERR_NO_ERROR;
};

// The DDE state of the current machine, told apart by the machine's serial
// number as the module table is.
struct DdeState {
  unsigned long machine = 0;
  DWORD nextInstance = 1;
  std::map<DWORD, Instance> instances;
  std::map<HSZ, std::unique_ptr<HSZ__>> strings;
  std::map<HCONV, std::unique_ptr<HCONV__>> conversations;
  std::map<HDDEDATA, std::unique_ptr<HDDEDATA__>> data;
  // The short paths replies named, for the log lines.
  std::vector<progman::ShortName> shortNames;
};

DdeState& State() {
  static DdeState state;
  unsigned long serial = CurrentMachine() ? CurrentMachine()->serial() : 0;
  if (state.machine != serial) {
    state = DdeState();
    state.machine = serial;
  }
  return state;
}

Instance* FindInstance(DWORD id) {
  auto it = State().instances.find(id);
  return it == State().instances.end() ? nullptr : &it->second;
}

// Sets the instance's DDEML error (when the instance exists) and gives RET.
template <class T>
T DdeFail(DWORD id, UINT error, T ret) {
  if (Instance* inst = FindInstance(id)) inst->lastError = error;
  return ret;
}

progman::Settings ProgmanSettings(Machine& m) {
  progman::Settings s;
  s.running = m.config().progmanRunning;
  s.silent = m.config().progmanSilent;
  s.refused = m.config().progmanRefused;
  return s;
}

// The short form of a path as the machine's GetShortPathNameA gives it, or
// the path itself when the call would fail.
std::string ShortOrSame(const std::string& path) {
  std::string out;
  return ShortPathOf(path, &out) == 0 ? out : path;
}

// The reply file of ITEM in DIR/progman, found without regard to ASCII case
// as Program Manager finds a group; false when there is none.
bool ReadReply(Machine& m, const std::string& item, std::string* bytes) {
  const std::string name = progman::ReplyFileName(item);
  if (name.empty()) return false;
  std::error_code ec;
  const fsys::path folder = fsys::path(m.dir()) / "progman";
  for (const auto& entry : fsys::directory_iterator(folder, ec)) {
    const std::string candidate = entry.path().filename().string();
    if (candidate.size() != name.size() || !entry.is_regular_file(ec)) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) same = AsciiLower(candidate[i]) == AsciiLower(name[i]);
    if (!same) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    *bytes = text.str();
    return true;
  }
  return false;
}

void Log(Machine* m, bool execute, const std::string& text, DWORD timeout, progman::Outcome outcome) {
  std::vector<progman::ShortName> names = State().shortNames;
  const std::string current = m->config().currentDir;
  names.push_back({current, ShortOrSame(current)});
  m->Record("DDE", progman::EventFields(execute, progman::ShowShortNames(text, names), timeout, outcome));
}

HDDEDATA Request(Machine* m, HCONV__* conv, HSZ__* item, UINT fmt, DWORD timeout, LPDWORD result) {
  const progman::Settings settings = ProgmanSettings(*m);
  if (progman::IsSilent(settings, item->text)) {
    Log(m, false, item->text, timeout, progman::Outcome::kTimedOut);
    return DdeFail(conv->instance, DMLERR_DATAACKTIMEOUT, HDDEDATA(nullptr));
  }
  std::string raw;
  if (fmt != CF_TEXT || !ReadReply(*m, item->text, &raw)) {
    Log(m, false, item->text, timeout, progman::Outcome::kRefused);
    return DdeFail(conv->instance, DMLERR_NOTPROCESSED, HDDEDATA(nullptr));
  }
  const std::string reply = progman::ExpandShortNames(raw, ShortOrSame, &State().shortNames);
  auto handle = std::make_unique<HDDEDATA__>();
  handle->instance = conv->instance;
  handle->size = static_cast<DWORD>(reply.size());
  handle->bytes.reset(new BYTE[reply.size()]);
  if (!reply.empty()) std::memcpy(handle->bytes.get(), reply.data(), reply.size());
  HDDEDATA h = handle.get();
  State().data[h] = std::move(handle);
  m->OpenHandle(h, HandleKind::kDdeData, "the reply to " + item->text);
  Log(m, false, item->text, timeout, progman::Outcome::kAnswered);
  if (result) *result = DDE_FACK;
  return h;
}

HDDEDATA Execute(Machine* m, HCONV__* conv, LPBYTE data, DWORD cb, DWORD timeout, LPDWORD result) {
  if (data == nullptr) return DdeFail(conv->instance, DMLERR_INVALIDPARAMETER, HDDEDATA(nullptr));
  // The command is the text up to its NUL, never past the bytes given.
  const char* text = reinterpret_cast<const char*>(data);
  const std::string command(text, strnlen(text, cb));
  if (progman::IsRefused(ProgmanSettings(*m), command)) {
    Log(m, true, command, timeout, progman::Outcome::kRefused);
    return DdeFail(conv->instance, DMLERR_NOTPROCESSED, HDDEDATA(nullptr));
  }
  Log(m, true, command, timeout, progman::Outcome::kAccepted);
  m->NoteChange("Program Manager accepted " + command);
  if (result) *result = DDE_FACK;
  return reinterpret_cast<HDDEDATA>(static_cast<uintptr_t>(TRUE));
}

}  // namespace

}  // namespace winsim

using winsim::CurrentMachine;
using winsim::DdeFail;
using winsim::HandleKind;
using winsim::State;

UINT WINAPI DdeInitializeA(LPDWORD pidInst, PFNCALLBACK pfnCallback, DWORD afCmd, DWORD) {
  winsim::Machine* m = CurrentMachine();
  if (WINSIM_FAULT(DdeInitializeA)) return m->lastError ? m->lastError : DMLERR_SYS_ERROR;
  if (pidInst == nullptr || pfnCallback == nullptr || *pidInst != 0) return DMLERR_INVALIDPARAMETER;
  // A server instance would register a service: winsim has clients only.
  if (!(afCmd & APPCMD_CLIENTONLY)) return DMLERR_DLL_USAGE;
  winsim::DdeState& s = State();
  const DWORD id = s.nextInstance++;
  s.instances[id] = winsim::Instance();
  m->OpenHandle(reinterpret_cast<const void*>(static_cast<uintptr_t>(id)), HandleKind::kDdeInstance,
                "instance " + std::to_string(id));
  *pidInst = id;
  return DMLERR_NO_ERROR;
}

HSZ WINAPI DdeCreateStringHandleA(DWORD idInst, LPCSTR psz, int iCodePage) {
  winsim::Machine* m = CurrentMachine();
  if (WINSIM_FAULT(DdeCreateStringHandleA)) return DdeFail(idInst, DMLERR_SYS_ERROR, HSZ(nullptr));
  if (winsim::FindInstance(idInst) == nullptr) return nullptr;
  if (psz == nullptr || strnlen(psz, 256) > 255 ||
      (iCodePage != 0 && iCodePage != CP_WINANSI && iCodePage != CP_WINUNICODE))
    return DdeFail(idInst, DMLERR_INVALIDPARAMETER, HSZ(nullptr));
  auto handle = std::make_unique<HSZ__>();
  handle->instance = idInst;
  handle->text = psz;
  HSZ h = handle.get();
  State().strings[h] = std::move(handle);
  m->OpenHandle(h, HandleKind::kDdeString, "\"" + std::string(psz) + "\"");
  return h;
}

BOOL WINAPI DdeFreeStringHandle(DWORD idInst, HSZ hsz) {
  winsim::Machine* m = CurrentMachine();
  if (WINSIM_FAULT(DdeFreeStringHandle)) {
    m->SetReleaseFailed(hsz, HandleKind::kDdeString);
    return FALSE;
  }
  auto& strings = State().strings;
  auto it = strings.find(hsz);
  if (it == strings.end() || it->second->instance != idInst) return DdeFail(idInst, DMLERR_INVALIDPARAMETER, FALSE);
  m->CloseHandle(hsz, HandleKind::kDdeString);
  strings.erase(it);
  return TRUE;
}

HCONV WINAPI DdeConnect(DWORD idInst, HSZ hszService, HSZ hszTopic, PCONVCONTEXT) {
  winsim::Machine* m = CurrentMachine();
  if (WINSIM_FAULT(DdeConnect)) return DdeFail(idInst, DMLERR_NO_CONV_ESTABLISHED, HCONV(nullptr));
  if (winsim::FindInstance(idInst) == nullptr) return nullptr;
  auto& strings = State().strings;
  auto service = strings.find(hszService);
  auto topic = strings.find(hszTopic);
  if (service == strings.end() || topic == strings.end()) return DdeFail(idInst, DMLERR_INVALIDPARAMETER, HCONV(nullptr));
  // Names are atoms: they compare without regard to case.
  if (!m->config().progmanRunning || !winsim::EqualNoCase(service->second->text, winsim::progman::kService) ||
      !winsim::EqualNoCase(topic->second->text, winsim::progman::kService))
    return DdeFail(idInst, DMLERR_NO_CONV_ESTABLISHED, HCONV(nullptr));
  auto conv = std::make_unique<HCONV__>();
  conv->instance = idInst;
  HCONV h = conv.get();
  State().conversations[h] = std::move(conv);
  m->OpenHandle(h, HandleKind::kDdeConversation, "PROGMAN|PROGMAN");
  return h;
}

BOOL WINAPI DdeDisconnect(HCONV hConv) {
  winsim::Machine* m = CurrentMachine();
  if (WINSIM_FAULT(DdeDisconnect)) {
    m->SetReleaseFailed(hConv, HandleKind::kDdeConversation);
    return FALSE;
  }
  auto& convs = State().conversations;
  auto it = convs.find(hConv);
  if (it == convs.end()) return FALSE;
  m->CloseHandle(hConv, HandleKind::kDdeConversation);
  convs.erase(it);
  return TRUE;
}

HDDEDATA WINAPI DdeClientTransaction(LPBYTE pData, DWORD cbData, HCONV hConv, HSZ hszItem, UINT wFmt, UINT wType,
                                     DWORD dwTimeout, LPDWORD pdwResult) {
  WINSIM_CHANGES(DdeClientTransaction);
  winsim::Machine* m = CurrentMachine();
  if (pdwResult) *pdwResult = 0;
  auto& convs = State().conversations;
  auto conv = convs.find(hConv);
  const DWORD inst = conv == convs.end() ? 0 : conv->second->instance;
  if (WINSIM_FAULT(DdeClientTransaction)) return DdeFail(inst, m->lastError, HDDEDATA(nullptr));
  if (conv == convs.end()) return nullptr;
  if (dwTimeout == TIMEOUT_ASYNC) return DdeFail(inst, DMLERR_INVALIDPARAMETER, HDDEDATA(nullptr));
  if (wType == XTYP_REQUEST) {
    auto item = State().strings.find(hszItem);
    if (item == State().strings.end()) return DdeFail(inst, DMLERR_INVALIDPARAMETER, HDDEDATA(nullptr));
    return winsim::Request(m, conv->second.get(), item->second.get(), wFmt, dwTimeout, pdwResult);
  }
  if (wType == XTYP_EXECUTE) return winsim::Execute(m, conv->second.get(), pData, cbData, dwTimeout, pdwResult);
  return DdeFail(inst, DMLERR_INVALIDPARAMETER, HDDEDATA(nullptr));
}

LPBYTE WINAPI DdeAccessData(HDDEDATA hData, LPDWORD pcbDataSize) {
  if (WINSIM_FAULT(DdeAccessData)) return nullptr;
  auto& data = State().data;
  auto it = data.find(hData);
  if (it == data.end()) return nullptr;
  if (pcbDataSize) *pcbDataSize = it->second->size;
  return it->second->bytes.get();
}

BOOL WINAPI DdeUnaccessData(HDDEDATA hData) {
  if (WINSIM_FAULT(DdeUnaccessData)) return FALSE;
  return State().data.count(hData) != 0 ? TRUE : FALSE;
}

BOOL WINAPI DdeFreeDataHandle(HDDEDATA hData) {
  winsim::Machine* m = CurrentMachine();
  if (WINSIM_FAULT(DdeFreeDataHandle)) {
    m->SetReleaseFailed(hData, HandleKind::kDdeData);
    return FALSE;
  }
  auto& data = State().data;
  auto it = data.find(hData);
  if (it == data.end()) return FALSE;
  m->CloseHandle(hData, HandleKind::kDdeData);
  data.erase(it);
  return TRUE;
}

UINT WINAPI DdeGetLastError(DWORD idInst) {
  winsim::Instance* inst = winsim::FindInstance(idInst);
  if (inst == nullptr) return DMLERR_INVALIDPARAMETER;
  // Reading the error clears it, as the documentation says.
  const UINT error = inst->lastError;
  inst->lastError = DMLERR_NO_ERROR;
  return error;
}

BOOL WINAPI DdeUninitialize(DWORD idInst) {
  winsim::Machine* m = CurrentMachine();
  const void* key = reinterpret_cast<const void*>(static_cast<uintptr_t>(idInst));
  if (WINSIM_FAULT(DdeUninitialize)) {
    m->SetReleaseFailed(key, HandleKind::kDdeInstance);
    return FALSE;
  }
  if (State().instances.erase(idInst) == 0) return FALSE;
  m->CloseHandle(key, HandleKind::kDdeInstance);
  return TRUE;
}
