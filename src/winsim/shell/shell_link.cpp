// The shell link object: IShellLinkA and IPersistFile over the shell-link
// file model and the image's file system. Every method that can fail opens
// with its fault check (core/apis.h names them Interface_Method); Save is the
// one that changes the machine.
#include "shell/shell_link.h"

#include <cstring>
#include <filesystem>
#include <string>

#include "com/com_state.h"
#include "core/charset.h"
#include "core/codepage.h"
#include "core/machine.h"
#include "core/text.h"
#include "fs/file_system.h"
#include "fs/paths.h"
#include "shell/shell_link_file.h"

const CLSID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IShellLinkA = {0x000214EE, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace winsim {

namespace {

using shell_link::StringId;

std::string FromWide(LPCOLESTR s) {
  std::u16string wide;
  while (*s) wide += static_cast<char16_t>(*s++);
  return Utf16ToAnsi(wide, ActiveCodePage(), nullptr);
}

// Copies TEXT into a caller's buffer of CCH characters, its terminating NUL
// counted (the documentation of every getter): at most CCH - 1 characters,
// cut at a whole character, and a NUL; nothing at all for CCH 0 or less.
// (Wine writes CCH characters and no NUL when the text does not fit: see the
// table of tests/windows/shell_link_rows.h.)
void CopyOut(const std::string& text, LPSTR buf, int cch) {
  if (buf == nullptr || cch <= 0) return;
  const UINT cp = ActiveCodePage();
  size_t n = 0;
  while (n < text.size()) {
    const size_t len = CharLength(cp, text, n);
    if (n + len > static_cast<size_t>(cch - 1)) break;
    n += len;
  }
  std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
}

// The path of TARGET relative to the folder of the file LINKFILE (both
// full), as a link's relative path stores it (".\x.exe", "..\App\x.exe");
// "" when they are on different drives.
std::string RelativeTo(const std::string& linkFile, const std::string& target) {
  auto split = [](const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t sep; (sep = FindSeparator(path, start)) != std::string::npos; start = sep + 1)
      parts.push_back(path.substr(start, sep - start));
    parts.push_back(path.substr(start));
    return parts;
  };
  std::vector<std::string> from = split(linkFile), to = split(target);
  from.pop_back();  // the link's own name
  const UINT cp = ActiveCodePage();
  if (from.empty() || to.empty() || !EqualNoCase(from[0], to[0], cp)) return "";
  size_t common = 0;
  while (common < from.size() && common + 1 < to.size() && EqualNoCase(from[common], to[common], cp)) ++common;
  std::string rel;
  for (size_t i = common; i < from.size(); ++i) rel += "..\\";
  if (rel.empty()) rel = ".\\";
  for (size_t i = common; i < to.size(); ++i) rel += to[i] + (i + 1 < to.size() ? "\\" : "");
  return rel;
}

class ShellLink final : public IShellLinkA, public IPersistFile {
 public:
  explicit ShellLink(Machine* machine) : machine_(machine) { Track(); }
  ShellLink(const ShellLink&) = delete;
  ShellLink& operator=(const ShellLink&) = delete;

  // Without the fault check of QueryInterface: CoCreateInstance asks.
  HRESULT Interface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IShellLinkA)) {
      *ppv = static_cast<IShellLinkA*>(this);
    } else if (IsEqualIID(riid, IID_IPersistFile) || IsEqualIID(riid, IID_IPersist)) {
      *ppv = static_cast<IPersistFile*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    ++refs_;
    return S_OK;
  }

  // ---------------------------------------------------------------- IUnknown
  // IUnknown is the IShellLinkA pointer, whichever interface is asked.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    HRESULT hr = S_OK;
    if (ppv != nullptr) *ppv = nullptr;
    if (WINSIM_COM_FAULT(IUnknown_QueryInterface, &hr)) return hr;
    return Interface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) {
      machine_->CloseHandle(Key(), HandleKind::kComObject);
      delete this;
    }
    return left;
  }

  // ---------------------------------------------------------------- IShellLinkA
  HRESULT STDMETHODCALLTYPE GetPath(LPSTR pszFile, int cch, WIN32_FIND_DATAA* pfd, DWORD) override {
    HRESULT hr = S_OK;
    if (WINSIM_COM_FAULT(IShellLinkA_GetPath, &hr)) return hr;
    if (pszFile == nullptr) return E_POINTER;
    if (pfd != nullptr) {
      std::memset(pfd, 0, sizeof *pfd);
      if (!link_.target.empty()) {
        pfd->dwFileAttributes = link_.fileAttributes;
        pfd->nFileSizeLow = link_.fileSize;
        const size_t sep = FindLastSeparator(link_.target);
        CopyOut(sep == std::string::npos ? link_.target : link_.target.substr(sep + 1), pfd->cFileName,
                sizeof pfd->cFileName);
      }
    }
    // The path as stored, whatever the flags (no 8.3 or UNC form is made).
    CopyOut(link_.target, pszFile, cch);
    return link_.target.empty() ? S_FALSE : S_OK;
  }
  // Item ID lists are not modelled.
  HRESULT STDMETHODCALLTYPE GetIDList(PIDLIST_ABSOLUTE* ppidl) override {
    HRESULT hr = S_OK;
    if (ppidl != nullptr) *ppidl = nullptr;
    if (WINSIM_COM_FAULT(IShellLinkA_GetIDList, &hr)) return hr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetIDList(PCIDLIST_ABSOLUTE) override {
    HRESULT hr = S_OK;
    if (WINSIM_COM_FAULT(IShellLinkA_SetIDList, &hr)) return hr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDescription(LPSTR pszName, int cch) override {
    return GetString(Api::IShellLinkA_GetDescription, shell_link::kDescription, pszName, cch);
  }
  HRESULT STDMETHODCALLTYPE SetDescription(LPCSTR pszName) override {
    return SetString(Api::IShellLinkA_SetDescription, shell_link::kDescription, pszName);
  }
  HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPSTR pszDir, int cch) override {
    return GetString(Api::IShellLinkA_GetWorkingDirectory, shell_link::kWorkingDir, pszDir, cch);
  }
  HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCSTR pszDir) override {
    return SetString(Api::IShellLinkA_SetWorkingDirectory, shell_link::kWorkingDir, pszDir);
  }
  HRESULT STDMETHODCALLTYPE GetArguments(LPSTR pszArgs, int cch) override {
    return GetString(Api::IShellLinkA_GetArguments, shell_link::kArguments, pszArgs, cch);
  }
  HRESULT STDMETHODCALLTYPE SetArguments(LPCSTR pszArgs) override {
    return SetString(Api::IShellLinkA_SetArguments, shell_link::kArguments, pszArgs);
  }
  HRESULT STDMETHODCALLTYPE GetHotkey(WORD* pwHotkey) override {
    HRESULT hr = S_OK;
    if (WINSIM_COM_FAULT(IShellLinkA_GetHotkey, &hr)) return hr;
    if (pwHotkey == nullptr) return E_POINTER;
    *pwHotkey = link_.hotkey;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetHotkey(WORD wHotkey) override {
    HRESULT hr = S_OK;
    if (WINSIM_COM_FAULT(IShellLinkA_SetHotkey, &hr)) return hr;
    link_.hotkey = wHotkey;
    dirty_ = true;
    return S_OK;
  }
  // The show command as the file holds it (Wine reads every loaded link as
  // SW_SHOWNORMAL: see the table of tests/windows/shell_link_rows.h).
  HRESULT STDMETHODCALLTYPE GetShowCmd(int* piShowCmd) override {
    HRESULT hr = S_OK;
    if (WINSIM_COM_FAULT(IShellLinkA_GetShowCmd, &hr)) return hr;
    if (piShowCmd == nullptr) return E_POINTER;
    *piShowCmd = static_cast<int>(link_.showCommand);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetShowCmd(int iShowCmd) override {
    HRESULT hr = S_OK;
    if (WINSIM_COM_FAULT(IShellLinkA_SetShowCmd, &hr)) return hr;
    link_.showCommand = static_cast<uint32_t>(iShowCmd);
    dirty_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetIconLocation(LPSTR pszIconPath, int cch, int* piIcon) override {
    HRESULT hr = S_OK;
    if (WINSIM_COM_FAULT(IShellLinkA_GetIconLocation, &hr)) return hr;
    if (pszIconPath == nullptr || piIcon == nullptr) return E_POINTER;
    CopyOut(link_.iconLocation(), pszIconPath, cch);
    *piIcon = link_.iconIndex;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetIconLocation(LPCSTR pszIconPath, int iIcon) override {
    HRESULT hr = S_OK;
    if (WINSIM_COM_FAULT(IShellLinkA_SetIconLocation, &hr)) return hr;
    link_.strings[shell_link::kIconLocation] = pszIconPath ? pszIconPath : "";
    link_.iconIndex = iIcon;
    dirty_ = true;
    return S_OK;
  }
  // PSZPATHREL is the full path the link file will have: the link keeps the
  // target's path relative to its folder, for finding a moved target.
  HRESULT STDMETHODCALLTYPE SetRelativePath(LPCSTR pszPathRel, DWORD) override {
    HRESULT hr = S_OK;
    if (WINSIM_COM_FAULT(IShellLinkA_SetRelativePath, &hr)) return hr;
    if (pszPathRel == nullptr) return E_POINTER;
    std::string full;
    if (!machine_->fs().FullPath(pszPathRel, &full, nullptr)) return E_INVALIDARG;
    link_.strings[shell_link::kRelativePath] = link_.target.empty() ? "" : RelativeTo(full, link_.target);
    dirty_ = true;
    return S_OK;
  }
  // No search for a moved target is made: S_OK, also for a target that is
  // not there (as under Wine; the documentation gives no result for a link
  // that cannot be resolved).
  HRESULT STDMETHODCALLTYPE Resolve(HWND, DWORD) override {
    HRESULT hr = S_OK;
    if (WINSIM_COM_FAULT(IShellLinkA_Resolve, &hr)) return hr;
    return S_OK;
  }
  // The full path of PSZFILE against the current directory, in the case it
  // is given. S_FALSE when nothing is there (the path is kept all the same).
  HRESULT STDMETHODCALLTYPE SetPath(LPCSTR pszFile) override {
    HRESULT hr = S_OK;
    if (WINSIM_COM_FAULT(IShellLinkA_SetPath, &hr)) return hr;
    if (pszFile == nullptr) return E_INVALIDARG;
    dirty_ = true;
    link_.fileAttributes = 0;
    link_.fileSize = 0;
    if (*pszFile == '\0') {
      link_.target.clear();
      return S_OK;
    }
    FileSystem& fs = machine_->fs();
    std::string full;
    if (!fs.FullPath(pszFile, &full, nullptr)) full = pszFile;
    link_.target = full;
    const FileSystem::Node node = fs.Resolve(full);
    if (!node.exists) return S_FALSE;
    link_.fileAttributes = fs.Attributes(node);
    std::error_code ec;
    if (!node.isDir) link_.fileSize = static_cast<uint32_t>(std::filesystem::file_size(node.host, ec));
    return S_OK;
  }

  // ---------------------------------------------------------------- IPersistFile
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override {
    HRESULT hr = S_OK;
    if (WINSIM_COM_FAULT(IPersist_GetClassID, &hr)) return hr;
    if (pClassID == nullptr) return E_POINTER;
    *pClassID = CLSID_ShellLink;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
  // A file that is no shell link gives E_FAIL and leaves the object empty;
  // a missing file 0x80070002, a missing folder 0x80070003, a locked file
  // 0x80070020 (the file system's error as an HRESULT). The mode makes no
  // difference (STGM_WRITE does not keep the file open).
  HRESULT STDMETHODCALLTYPE Load(LPCOLESTR pszFileName, DWORD) override {
    HRESULT hr = S_OK;
    if (WINSIM_COM_FAULT(IPersistFile_Load, &hr)) return hr;
    if (pszFileName == nullptr) return E_POINTER;
    FileSystem& fs = machine_->fs();
    const std::string path = FromWide(pszFileName);
    std::string bytes;
    if (DWORD error = fs.ReadFile(path, &bytes)) return HRESULT_FROM_WIN32(error);
    shell_link::Link link;
    shell_link::Original original;
    if (!shell_link::Parse(bytes, ActiveCodePage(), &link, &original)) {
      link_ = shell_link::Link();
      read_ = false;
      dirty_ = false;
      return E_FAIL;
    }
    link_ = link;
    original_ = original;
    read_ = true;
    dirty_ = false;
    file_ = fs.Resolve(path).full;
    Track();
    return S_OK;
  }
  // NULL saves to the current file (nothing, and S_OK, when there is none,
  // as under Wine). A file another process holds, in any way, gives
  // 0x80070020: the link is written through a handle that shares nothing
  // (measured under Wine, also for a holder that shares reading and
  // writing). A read-only file or a folder 0x80070005, a missing folder
  // 0x80070003.
  HRESULT STDMETHODCALLTYPE Save(LPCOLESTR pszFileName, BOOL fRemember) override {
    WINSIM_CHANGES(IPersistFile_Save);
    HRESULT hr = S_OK;
    if (WINSIM_COM_FAULT(IPersistFile_Save, &hr)) return hr;
    FileSystem& fs = machine_->fs();
    const std::string path = pszFileName ? FromWide(pszFileName) : file_;
    if (path.empty()) return S_OK;
    const FileSystem::Node node = fs.Resolve(path);
    if (node.exists && !node.isDir && fs.HeldAs(node.full) != InUse::kNone)
      return HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
    const std::string bytes = shell_link::Write(link_, read_ ? &original_ : nullptr, ActiveCodePage());
    if (DWORD error = fs.WriteFile(path, bytes)) return HRESULT_FROM_WIN32(error);
    if (fRemember || pszFileName == nullptr) {
      // What was written is what the file holds now.
      shell_link::Link written;
      read_ = shell_link::Parse(bytes, ActiveCodePage(), &written, &original_);
      file_ = fs.Resolve(path).full;
      dirty_ = false;
      Track();
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR) override {
    HRESULT hr = S_OK;
    if (WINSIM_COM_FAULT(IPersistFile_SaveCompleted, &hr)) return hr;
    return S_OK;
  }
  // Memory of CoTaskMemAlloc, for the caller to free; S_FALSE and NULL when
  // the object has no file (as under Wine).
  HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* ppszFileName) override {
    HRESULT hr = S_OK;
    if (WINSIM_COM_FAULT(IPersistFile_GetCurFile, &hr)) return hr;
    if (ppszFileName == nullptr) return E_POINTER;
    *ppszFileName = nullptr;
    if (file_.empty()) return S_FALSE;
    const std::u16string wide = AnsiToUtf16(file_, ActiveCodePage());
    auto* out = static_cast<LPOLESTR>(AllocTaskMemory((wide.size() + 1) * sizeof(OLECHAR)));
    if (out == nullptr) return E_OUTOFMEMORY;
    for (size_t i = 0; i < wide.size(); ++i) out[i] = wide[i];
    out[wide.size()] = 0;
    *ppszFileName = out;
    return S_OK;
  }

 private:
  ~ShellLink() = default;

  const void* Key() const { return static_cast<const IShellLinkA*>(this); }
  void Track() { machine_->OpenHandle(Key(), HandleKind::kComObject, "shell link" + (file_.empty() ? "" : " " + file_)); }

  HRESULT GetString(Api api, StringId id, LPSTR buf, int cch) {
    HRESULT hr = S_OK;
    if (ComFaultFires(api, &hr)) return hr;
    if (buf == nullptr) return E_POINTER;
    CopyOut(link_.strings[id], buf, cch);
    return S_OK;
  }
  // NULL clears the field.
  HRESULT SetString(Api api, StringId id, LPCSTR text) {
    HRESULT hr = S_OK;
    if (ComFaultFires(api, &hr)) return hr;
    link_.strings[id] = text ? text : "";
    dirty_ = true;
    return S_OK;
  }

  Machine* machine_;
  ULONG refs_ = 1;
  shell_link::Link link_;
  shell_link::Original original_;
  bool read_ = false;  // original_ holds the file the link was read from
  std::string file_;   // the current file: the one loaded or last saved
  bool dirty_ = false;
};

}  // namespace

HRESULT CreateShellLink(REFIID riid, void** ppv) {
  auto* link = new ShellLink(CurrentMachine());
  const HRESULT hr = link->Interface(riid, ppv);
  link->Release();
  return hr;
}

}  // namespace winsim
