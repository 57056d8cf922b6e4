// System information, modules and string tables, messages, memory and the
// other process-level calls of winsim.
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "codepage.h"
#include "fs.h"
#include "machine.h"
#include "system.h"
#include "util.h"

namespace winsim {

namespace {

struct Module {
  std::string path;  // full Windows path, or the system DLL's name
  bool system = false;
  int refs = 0;
  std::vector<std::pair<std::string, HRESULT>> exports;
  std::map<UINT, std::string> strings;  // UTF-8
};

struct ModuleTable {
  unsigned long machine = 0;  // serial of the machine the modules belong to
  std::map<std::string, std::unique_ptr<Module>> byPath;  // upper-cased path
};

ModuleTable& Modules() {
  static ModuleTable table;
  unsigned long serial = CurrentMachine() ? CurrentMachine()->serial() : 0;
  if (table.machine != serial) {
    table.byPath.clear();
    table.machine = serial;
  }
  return table;
}

template <class F>
FARPROC ToFarProc(F fn) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(fn));
}

// The program's own module: what WinMain receives as its instance.
int g_programModule;

const char* const kSystemDlls[] = {"kernel32.dll", "user32.dll", "advapi32.dll", "ole32.dll", "shell32.dll",
                                   "oleaut32.dll", "msvcrt.dll"};

bool IsSystemDllName(const std::string& name) {
  for (const char* dll : kSystemDlls) {
    if (EqualNoCase(name, dll)) return true;
    std::string base(dll);
    base.resize(base.size() - 4);
    if (EqualNoCase(name, base)) return true;
  }
  return false;
}

std::string BaseName(const std::string& path) {
  size_t cut = FindLastSeparator(path);
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Thunks: each export of a module file gets a function that records the call
// and returns the HRESULT the module file gives for it.
constexpr int kSlots = 64;
struct Slot {
  std::string module;
  std::string name;
  HRESULT result = 0;
} g_slots[kSlots];
int g_slotsUsed = 0;

HRESULT CallSlot(int n) {
  if (CurrentMachine()) CurrentMachine()->Record("Call", {g_slots[n].module, g_slots[n].name});
  return g_slots[n].result;
}

template <int N>
HRESULT Thunk() {
  return CallSlot(N);
}

template <int... N>
constexpr std::array<HRESULT (*)(), sizeof...(N)> MakeThunks(std::integer_sequence<int, N...>) {
  return {&Thunk<N>...};
}

const auto g_thunks = MakeThunks(std::make_integer_sequence<int, kSlots>{});

FARPROC SlotFor(const Module& m, const std::string& name, HRESULT result) {
  for (int i = 0; i < g_slotsUsed; ++i)
    if (g_slots[i].module == m.path && g_slots[i].name == name) return ToFarProc(g_thunks[i]);
  if (g_slotsUsed == kSlots) return nullptr;
  g_slots[g_slotsUsed] = Slot{m.path, name, result};
  return ToFarProc(g_thunks[g_slotsUsed++]);
}

// Parses a module file: "#winsim-module", then Export=0xHRESULT and
// String.ID=text lines.
bool ParseModule(const std::string& text, Module* m) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line != "#winsim-module") return false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key.compare(0, 7, "String.") == 0) {
      std::string text;
      for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
          char n = value[++i];
          text += n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
        } else {
          text += value[i];
        }
      }
      m->strings[static_cast<UINT>(std::strtoul(key.c_str() + 7, nullptr, 10))] = text;
    } else {
      m->exports.push_back({key, static_cast<HRESULT>(std::strtoul(value.c_str(), nullptr, 0))});
    }
  }
  return true;
}

Module* FromHandle(HMODULE h) {
  for (auto& entry : Modules().byPath)
    if (reinterpret_cast<HMODULE>(entry.second.get()) == h) return entry.second.get();
  return nullptr;
}

DWORD CopyOut(const std::string& text, LPSTR buffer, DWORD size) {
  // Directory calls: the length without NUL when it fits, else the size
  // needed including the NUL, buffer untouched.
  if (buffer != nullptr && text.size() < size) {
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
  }
  return static_cast<DWORD>(text.size() + 1);
}

// Windows' texts for the error codes the tool can meet.
const std::pair<DWORD, const char*> kSystemMessages[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough storage is available to process this command."},
    {11, "An attempt was made to load a program with an incorrect format."},
    {14, "Not enough storage is available to complete this operation."},
    {17, "The system cannot move the file to a different disk drive."},
    {18, "There are no more files."},
    {19, "The media is write protected."},
    {32, "The process cannot access the file because it is being used by another process."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},
    {111, "The file name is too long."},
    {112, "There is not enough space on the disk."},
    {120, "This function is not supported on this system."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {126, "The specified module could not be found."},
    {127, "The specified procedure could not be found."},
    {145, "The directory is not empty."},
    {161, "The specified path is invalid."},
    {183, "Cannot create a file when that file already exists."},
    {193, "%1 is not a valid Win32 application."},
    {234, "More data is available."},
    {259, "No more data is available."},
    {267, "The directory name is invalid."},
    {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
};

LANGID LanguageId() {
  const std::string& lang = CurrentMachine()->config().uiLanguage;
  if (EqualNoCase(lang, "de")) return 0x0407;
  if (EqualNoCase(lang, "fr")) return 0x040C;
  if (EqualNoCase(lang, "es")) return 0x0C0A;
  if (EqualNoCase(lang, "ja")) return 0x0411;
  if (EqualNoCase(lang, "it")) return 0x0410;
  return 0x0409;
}

std::map<std::string, FARPROC>& SystemExports() {
  static std::map<std::string, FARPROC> exports;
  return exports;
}

}  // namespace

void RegisterSystemExport(const std::string& dll, const std::string& name, FARPROC fn) {
  SystemExports()[UpperAscii(dll) + "!" + name] = fn;
}

FARPROC SystemExport(const std::string& dll, const char* name) {
  auto it = SystemExports().find(UpperAscii(dll) + "!" + name);
  return it == SystemExports().end() ? nullptr : it->second;
}

HINSTANCE ProgramInstance() { return reinterpret_cast<HINSTANCE>(&g_programModule); }

std::string ModulePath(HMODULE h) {
  if (h == nullptr || h == ProgramInstance()) return CurrentMachine()->config().programPath;
  Module* m = FromHandle(h);
  return m ? m->path : std::string();
}

std::string SystemMessage(DWORD code) {
  for (const auto& entry : kSystemMessages)
    if (entry.first == code) return entry.second;
  return std::string();
}

}  // namespace winsim

using winsim::CurrentMachine;
using winsim::SetError;

// ------------------------------------------------------------ version

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
  if (CurrentMachine()->FaultFires("GetVersionExA")) return FALSE;
  if (info == nullptr || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) && info->dwOSVersionInfoSize != 156)) {
    SetError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  const winsim::MachineConfig& c = CurrentMachine()->config();
  info->dwMajorVersion = c.major;
  info->dwMinorVersion = c.minor;
  info->dwPlatformId = c.nt ? VER_PLATFORM_WIN32_NT : VER_PLATFORM_WIN32_WINDOWS;
  std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
  DWORD build = 0;
  if (c.nt) {
    const struct {
      DWORD major, minor, build;
    } builds[] = {{3, 51, 1057}, {4, 0, 1381}, {5, 0, 2195}, {5, 1, 2600}, {5, 2, 3790},
                  {6, 0, 6002}, {6, 1, 7601}, {6, 2, 9200}, {6, 3, 9600}, {10, 0, 19045}};
    for (const auto& b : builds)
      if (b.major == c.major && b.minor == c.minor) build = b.build;
  } else {
    // Windows 9x: the high word holds the version, the low word the build.
    DWORD low = c.minor == 0 ? 950 : c.minor == 10 ? 2222 : c.minor == 90 ? 3000 : 0;
    build = (c.major << 24) | (c.minor << 16) | low;
  }
  info->dwBuildNumber = build;
  return TRUE;
}

DWORD WINAPI GetVersion(void) {
  const winsim::MachineConfig& c = CurrentMachine()->config();
  DWORD v = (c.minor << 8) | c.major;
  if (!c.nt) return v | 0xC0000000u;
  OSVERSIONINFOA info;
  info.dwOSVersionInfoSize = sizeof(info);
  GetVersionExA(&info);
  return v | ((info.dwBuildNumber & 0x7FFF) << 16);
}

// ------------------------------------------------------------ directories

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR buffer, DWORD size) {
  if (CurrentMachine()->FaultFires("GetModuleFileNameA")) return 0;
  std::string path = winsim::ModulePath(hModule);
  if (path.empty()) {
    SetError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  const winsim::MachineConfig& c = CurrentMachine()->config();
  if (path.size() < size) {
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
  }
  // Too small a buffer: Windows XP and earlier write nSize characters with
  // no NUL and keep the last error; Vista and later write nSize - 1
  // characters and a NUL and set ERROR_INSUFFICIENT_BUFFER. Both give nSize.
  if (size == 0) {
    if (c.nt && c.major >= 6) SetError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (c.nt && c.major >= 6) {
    std::memcpy(buffer, path.data(), size - 1);
    buffer[size - 1] = '\0';
    SetError(ERROR_INSUFFICIENT_BUFFER);
  } else {
    std::memcpy(buffer, path.data(), size);
  }
  return size;
}

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
  if (name == nullptr) return winsim::ProgramInstance();
  winsim::ModuleTable& t = winsim::Modules();
  std::string base = winsim::BaseName(name);
  if (winsim::IsSystemDllName(base)) {
    std::string key = winsim::UpperAscii(base.find('.') == std::string::npos ? base + ".dll" : base);
    auto& slot = t.byPath[key];
    if (!slot) {
      slot.reset(new winsim::Module());
      slot->path = key;
      slot->system = true;
    }
    return reinterpret_cast<HMODULE>(slot.get());
  }
  for (auto& entry : t.byPath)
    if (entry.second->refs > 0 && (winsim::EqualNoCase(entry.second->path, name) ||
                                   winsim::EqualNoCase(winsim::BaseName(entry.second->path), base)))
      return reinterpret_cast<HMODULE>(entry.second.get());
  SetError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  return winsim::CopyOut(CurrentMachine()->config().currentDir, buffer, size);
}

UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  return winsim::CopyOut(CurrentMachine()->config().windowsDir, buffer, size);
}

UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size) {
  return winsim::CopyOut(CurrentMachine()->config().systemDir, buffer, size);
}

DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  if (name == nullptr) {
    SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string value;
  bool found = false;
  for (const auto& kv : CurrentMachine()->config().environment) {
    if (winsim::EqualNoCase(kv.first, name)) {
      value = kv.second;
      found = true;
      break;
    }
  }
  // The host's QVNMUI_* variables reach the program too, so that an
  // unattended native run can be set up like one under Windows.
  if (!found && std::strncmp(name, "QVNMUI_", 7) == 0) {
    if (const char* host = std::getenv(name)) {
      value = host;
      found = true;
    }
  }
  if (!found) {
    SetError(203);  // ERROR_ENVVAR_NOT_FOUND
    return 0;
  }
  return winsim::CopyOut(value, buffer, size);
}

DWORD WINAPI GetLastError(void) { return CurrentMachine()->lastError; }
void WINAPI SetLastError(DWORD error) { CurrentMachine()->lastError = error; }
DWORD WINAPI GetCurrentProcessId(void) { return 0x1F4; }
DWORD WINAPI GetCurrentThreadId(void) { return 0x1F8; }
HANDLE WINAPI GetCurrentProcess(void) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

BOOL WINAPI IsWow64Process(HANDLE, BOOL* wow64) {
  if (wow64 == nullptr) {
    SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *wow64 = CurrentMachine()->config().wow64 ? TRUE : FALSE;
  return TRUE;
}

LANGID WINAPI GetUserDefaultUILanguage(void) { return winsim::LanguageId(); }
LANGID WINAPI GetUserDefaultLangID(void) { return winsim::LanguageId(); }
LANGID WINAPI GetSystemDefaultLangID(void) { return winsim::LanguageId(); }

// ------------------------------------------------------------ memory

HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) {
  if (CurrentMachine()->FaultFires("LocalAlloc")) return nullptr;
  void* p = (flags & LMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  if (p == nullptr) {
    SetError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  CurrentMachine()->OpenHandle(p, winsim::HandleKind::kLocal, std::to_string(bytes) + " bytes");
  return p;
}

HLOCAL WINAPI LocalFree(HLOCAL mem) {
  if (mem == nullptr) return nullptr;
  if (!CurrentMachine()->CloseHandle(mem, winsim::HandleKind::kLocal)) {
    SetError(ERROR_INVALID_HANDLE);
    return mem;
  }
  std::free(mem);
  return nullptr;
}

// ------------------------------------------------------------ modules

HMODULE WINAPI LoadLibraryA(LPCSTR name) {
  winsim::Machine* machine = CurrentMachine();
  if (machine->FaultFires("LoadLibraryA")) return nullptr;
  const DWORD notFound = machine->config().nt ? ERROR_MOD_NOT_FOUND : ERROR_DLL_NOT_FOUND;
  if (name == nullptr || *name == '\0') {
    SetError(notFound);
    return nullptr;
  }
  std::string given(name);
  winsim::ModuleTable& table = winsim::Modules();
  bool hasDir = winsim::FindSeparator(given) != std::string::npos || given.find(':') != std::string::npos;
  if (!hasDir && winsim::IsSystemDllName(given)) {
    HMODULE h = GetModuleHandleA(name);
    winsim::Module* m = winsim::FromHandle(h);
    if (m->refs++ == 0) machine->OpenHandle(m, winsim::HandleKind::kModule, m->path);
    return h;
  }
  // A bare name is searched in the program's folder, the system folder, the
  // Windows folder and the current folder, in that order.
  std::vector<std::string> candidates;
  if (hasDir) {
    candidates.push_back(given);
  } else {
    std::string program = machine->config().programPath;
    size_t cut = winsim::FindLastSeparator(program);
    if (cut != std::string::npos) candidates.push_back(program.substr(0, cut + 1) + given);
    candidates.push_back(machine->config().systemDir + "\\" + given);
    candidates.push_back(machine->config().windowsDir + "\\" + given);
    candidates.push_back(machine->config().currentDir + "\\" + given);
  }
  for (const std::string& candidate : candidates) {
    winsim::FileSystem::Node node = machine->fs().Resolve(candidate);
    if (!node.exists || node.isDir) continue;
    std::string key = winsim::UpperAscii(node.full);
    auto it = table.byPath.find(key);
    if (it != table.byPath.end() && it->second->refs > 0) {
      ++it->second->refs;
      return reinterpret_cast<HMODULE>(it->second.get());
    }
    std::string text;
    DWORD err = machine->fs().ReadFile(node.full, &text);
    if (err != 0) {
      SetError(err);
      return nullptr;
    }
    std::unique_ptr<winsim::Module> m(new winsim::Module());
    m->path = node.full;
    if (!winsim::ParseModule(text, m.get())) {
      SetError(ERROR_BAD_EXE_FORMAT);
      return nullptr;
    }
    m->refs = 1;
    HMODULE h = reinterpret_cast<HMODULE>(m.get());
    machine->OpenHandle(m.get(), winsim::HandleKind::kModule, m->path);
    table.byPath[key] = std::move(m);
    return h;
  }
  SetError(notFound);
  return nullptr;
}

BOOL WINAPI FreeLibrary(HMODULE h) {
  winsim::Module* m = winsim::FromHandle(h);
  if (m == nullptr || m->refs <= 0) {
    SetError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (--m->refs == 0) CurrentMachine()->CloseHandle(m, winsim::HandleKind::kModule);
  return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE h, LPCSTR name) {
  if (CurrentMachine()->FaultFires("GetProcAddress")) return nullptr;
  winsim::Module* m = winsim::FromHandle(h);
  if (m == nullptr || name == nullptr) {
    SetError(m == nullptr ? ERROR_INVALID_HANDLE : ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  const winsim::MachineConfig& c = CurrentMachine()->config();
  if (m->system) {
    // Exports that appeared with later systems are found only there.
    if (m->path == "KERNEL32.DLL") {
      if (std::strcmp(name, "IsWow64Process") == 0 && c.nt && (c.major > 5 || (c.major == 5 && c.minor >= 1)))
        return winsim::ToFarProc(&IsWow64Process);
      if (std::strcmp(name, "GetUserDefaultUILanguage") == 0 && c.nt && c.major >= 5)
        return winsim::ToFarProc(&GetUserDefaultUILanguage);
      if (std::strcmp(name, "GetUserDefaultLangID") == 0) return winsim::ToFarProc(&GetUserDefaultLangID);
    }
    FARPROC extra = winsim::SystemExport(m->path, name);
    if (extra) return extra;
    SetError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  for (const auto& e : m->exports) {
    if (e.first == name) {
      FARPROC p = winsim::SlotFor(*m, e.first, e.second);
      if (p) return p;
    }
  }
  SetError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

int WINAPI LoadStringA(HINSTANCE hInstance, UINT id, LPSTR buffer, int size) {
  winsim::Module* m = winsim::FromHandle(reinterpret_cast<HMODULE>(hInstance));
  if (buffer == nullptr || size <= 0) return 0;
  if (m == nullptr) {
    buffer[0] = '\0';
    SetError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  auto it = m->strings.find(id);
  if (it == m->strings.end()) {
    buffer[0] = '\0';
    // A string missing from a block of sixteen that holds others is an
    // empty string; a missing block is a missing resource.
    bool blockExists = false;
    for (const auto& s : m->strings)
      if (s.first / 16 == id / 16) blockExists = true;
    if (!blockExists) SetError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  UINT cp = winsim::ActiveCodePage();
  std::string text = winsim::Utf8ToAnsi(it->second, cp);
  // Cut to size - 1 bytes without splitting a double-byte character.
  size_t n = 0;
  while (n < text.size()) {
    size_t len = (winsim::IsLeadByte(cp, static_cast<unsigned char>(text[n])) && n + 1 < text.size()) ? 2 : 1;
    if (n + len > static_cast<size_t>(size - 1)) break;
    n += len;
  }
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

// ------------------------------------------------------------ messages

DWORD WINAPI FormatMessageA(DWORD flags, LPCVOID, DWORD id, DWORD, LPSTR buffer, DWORD size, va_list*) {
  if (CurrentMachine()->FaultFires("FormatMessageA")) return 0;
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || buffer == nullptr) {
    SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string text = winsim::SystemMessage(id);
  if (text.empty()) {
    SetError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  text += "\r\n";
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    SIZE_T bytes = text.size() + 1 > size ? text.size() + 1 : size;
    char* p = static_cast<char*>(LocalAlloc(LMEM_FIXED, bytes));
    if (p == nullptr) return 0;
    std::memcpy(p, text.c_str(), text.size() + 1);
    *reinterpret_cast<char**>(buffer) = p;
    return static_cast<DWORD>(text.size());
  }
  if (text.size() + 1 > size) {
    SetError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

void WINAPI OutputDebugStringA(LPCSTR text) { CurrentMachine()->Record("Debug", {text ? text : ""}); }

int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  char style[16];
  std::snprintf(style, sizeof(style), "0x%08X", type);
  CurrentMachine()->Record("MessageBox", {style, caption ? caption : "Error", text ? text : ""});
  return IDOK;
}

UINT WINAPI WinExec(LPCSTR cmdLine, UINT) {
  winsim::Machine* machine = CurrentMachine();
  if (machine->FaultFires("WinExec")) return 0;
  if (cmdLine == nullptr || *cmdLine == '\0') return ERROR_FILE_NOT_FOUND;
  // The program is the quoted first token, or the text up to the first
  // blank (Windows then also tries the longer texts up to later blanks).
  std::string cmd(cmdLine);
  std::vector<std::string> candidates;
  if (cmd[0] == '"') {
    size_t end = cmd.find('"', 1);
    candidates.push_back(cmd.substr(1, end == std::string::npos ? std::string::npos : end - 1));
  } else {
    for (size_t pos = cmd.find(' '); ; pos = cmd.find(' ', pos + 1)) {
      candidates.push_back(cmd.substr(0, pos));
      if (pos == std::string::npos) break;
    }
  }
  for (const std::string& c : candidates) {
    winsim::FileSystem::Node node = machine->fs().Resolve(c);
    if (!node.exists) node = machine->fs().Resolve(c + ".exe");
    if (node.exists && !node.isDir) {
      machine->Record("Process", {cmd});
      return 33;
    }
  }
  return ERROR_FILE_NOT_FOUND;
}

// ------------------------------------------------------------ C runtime

namespace winsim {
int Atexit(void (*fn)(void)) {
  CurrentMachine()->AddExitHandler(fn);
  return 0;
}
}  // namespace winsim
