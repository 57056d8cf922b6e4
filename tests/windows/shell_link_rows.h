// COM and the shell link object, case by case: one table and one runner for
// two programs. tests/windows/shell_link_conformance.cpp runs the rows on
// Windows or Wine and checks Wine's column; the winsim unit test
// (tests/unit/winsim/shell/shell_link_api_test.cpp) runs the same code over
// an image and checks winsim's column.
//
// The folder C:\probe holds target.exe ("MZxx") and notes.txt (text that is
// no link). Each case makes the files it needs under its own names, and
// leaves COM uninitialised as it found it.
//
// A row holds the HRESULT and what the case shows (a getter's buffer, or a
// loaded link's fields), winsim's first; Wine's beside them where it
// differs, with the reason. Where the documentation says how a call
// behaves, winsim follows it; where it is silent, winsim does what Wine
// does.
#ifndef TESTS_WINDOWS_SHELL_LINK_ROWS_H
#define TESTS_WINDOWS_SHELL_LINK_ROWS_H

#include <cstdio>
#include <cstring>
#include <string>

namespace shell_link_rows {

const char kFolder[] = "C:\\probe";
const char kTarget[] = "C:\\probe\\target.exe";
const char kTargetBytes[] = "MZxx";
const char kMissing[] = "C:\\probe\\missing.exe";
const char kNoLink[] = "C:\\probe\\notes.txt";
const char kNoLinkBytes[] = "these are notes, not a link\r\n";

// ---------------------------------------------------------------- link files
// The link of these fields, as each writer makes it:
//   target C:\probe\target.exe, working directory C:\probe, arguments
//   /a "b c", description "A description", icon C:\probe\target.exe,3,
//   show command 7 (SW_SHOWMINNOACTIVE), hotkey 0x0641 (Ctrl+Alt+A).
const char kFields[] = "C:\\probe\\target.exe|C:\\probe|/a \"b c\"|A description|C:\\probe\\target.exe,3|7|0x0641";
// The same as Wine's GetShowCmd gives them after a Load: 1 (SW_SHOWNORMAL)
// for every loaded link, whatever the file holds.
const char kFieldsShow1[] = "C:\\probe\\target.exe|C:\\probe|/a \"b c\"|A description|C:\\probe\\target.exe,3|1|0x0641";
const char kShow1[] = "Wine: GetShowCmd gives 1 for every loaded link";

// What winsim writes (its model, shell_link_file.h, with the target's
// attributes 0x20 and size 4): the header (flags 0xF6: LinkInfo, description, working
// directory, arguments, icon, Unicode), a LinkInfo of 0x42 bytes (a fixed
// drive's VolumeID, the path in LocalBasePath at 0x2D, an empty
// CommonPathSuffix at 0x41), the four strings in UTF-16 with counts that
// leave out the NUL, the terminal block.
const unsigned char kWinsimLink[] = {
    0x4C, 0x00, 0x00, 0x00, 0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x46, 0xF6, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,
    0x41, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x42, 0x00, 0x00, 0x00,
    0x1C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x00, 0x2D, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x43, 0x3A, 0x5C, 0x70, 0x72, 0x6F, 0x62,
    0x65, 0x5C, 0x74, 0x61, 0x72, 0x67, 0x65, 0x74, 0x2E, 0x65, 0x78, 0x65, 0x00, 0x00, 0x0D, 0x00,
    0x41, 0x00, 0x20, 0x00, 0x64, 0x00, 0x65, 0x00, 0x73, 0x00, 0x63, 0x00, 0x72, 0x00, 0x69, 0x00,
    0x70, 0x00, 0x74, 0x00, 0x69, 0x00, 0x6F, 0x00, 0x6E, 0x00, 0x08, 0x00, 0x43, 0x00, 0x3A, 0x00,
    0x5C, 0x00, 0x70, 0x00, 0x72, 0x00, 0x6F, 0x00, 0x62, 0x00, 0x65, 0x00, 0x08, 0x00, 0x2F, 0x00,
    0x61, 0x00, 0x20, 0x00, 0x22, 0x00, 0x62, 0x00, 0x20, 0x00, 0x63, 0x00, 0x22, 0x00, 0x13, 0x00,
    0x43, 0x00, 0x3A, 0x00, 0x5C, 0x00, 0x70, 0x00, 0x72, 0x00, 0x6F, 0x00, 0x62, 0x00, 0x65, 0x00,
    0x5C, 0x00, 0x74, 0x00, 0x61, 0x00, 0x72, 0x00, 0x67, 0x00, 0x65, 0x00, 0x74, 0x00, 0x2E, 0x00,
    0x65, 0x00, 0x78, 0x00, 0x65, 0x00, 0x00, 0x00, 0x00, 0x00,
};

// The same link with its strings in the code page (no IsUnicode: flags
// 0x76), as a writer of ANSI string data makes it.
#define SHELL_LINK_ROWS_HEADER_AND_LINKINFO(flags)                                                 \
  0x4C, 0x00, 0x00, 0x00, 0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, \
      0x00, 0x00, 0x00, 0x46, flags, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  \
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,   \
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x07,   \
      0x00, 0x00, 0x00, 0x41, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,   \
      0x42, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x00,   \
      0x00, 0x2D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00, 0x11, 0x00,   \
      0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00,   \
      'C', ':', '\\', 'p', 'r', 'o', 'b', 'e', '\\', 't', 'a', 'r', 'g', 'e', 't', '.', 'e', 'x',  \
      'e', 0x00, 0x00
const unsigned char kAnsiLink[] = {
    SHELL_LINK_ROWS_HEADER_AND_LINKINFO(0x76),
    13, 0, 'A', ' ', 'd', 'e', 's', 'c', 'r', 'i', 'p', 't', 'i', 'o', 'n',
    8, 0, 'C', ':', '\\', 'p', 'r', 'o', 'b', 'e',
    8, 0, '/', 'a', ' ', '"', 'b', ' ', 'c', '"',
    19, 0, 'C', ':', '\\', 'p', 'r', 'o', 'b', 'e', '\\', 't', 'a', 'r', 'g', 'e', 't', '.', 'e', 'x', 'e',
    0, 0, 0, 0,
};
#undef SHELL_LINK_ROWS_HEADER_AND_LINKINFO

// What Wine 8.0 wrote through IShellLinkA and IPersistFile::Save for the
// fields (captured; the probe checks that Wine still writes it, the item ID
// list aside, whose items hold the folders' dates): flags 0xF7 (an ID list
// as well), no attributes, an ID list of 0xAB bytes (My Computer, C:\,
// probe, target.exe), a LinkInfo like winsim's, Unicode strings whose
// counts take in a NUL, the terminal block.
const unsigned char kWineLink[] = {
    0x4C, 0x00, 0x00, 0x00, 0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x46, 0xF7, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,
    0x41, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAB, 0x00, 0x14, 0x00,
    0x1F, 0x00, 0xE0, 0x4F, 0xD0, 0x20, 0xEA, 0x3A, 0x69, 0x10, 0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30,
    0x30, 0x9D, 0x19, 0x00, 0x23, 0x43, 0x3A, 0x5C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x31, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x99, 0x5D, 0xDC, 0x35, 0x10, 0x00, 0x70, 0x72, 0x6F, 0x62, 0x65, 0x00, 0x22,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x99, 0x5D, 0xDC, 0x35, 0x99, 0x5D, 0xDC, 0x35, 0x00,
    0x00, 0x00, 0x00, 0x70, 0x00, 0x72, 0x00, 0x6F, 0x00, 0x62, 0x00, 0x65, 0x00, 0x00, 0x00, 0x14,
    0x00, 0x46, 0x00, 0x32, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x74,
    0x61, 0x72, 0x67, 0x65, 0x74, 0x2E, 0x65, 0x78, 0x65, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x74,
    0x00, 0x61, 0x00, 0x72, 0x00, 0x67, 0x00, 0x65, 0x00, 0x74, 0x00, 0x2E, 0x00, 0x65, 0x00, 0x78,
    0x00, 0x65, 0x00, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x00, 0x42, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x00, 0x2D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x41, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x43, 0x10, 0x00, 0x00, 0x00, 0x00, 0x43, 0x3A, 0x5C, 0x70, 0x72, 0x6F, 0x62, 0x65, 0x5C, 0x74,
    0x61, 0x72, 0x67, 0x65, 0x74, 0x2E, 0x65, 0x78, 0x65, 0x00, 0x00, 0x0E, 0x00, 0x41, 0x00, 0x20,
    0x00, 0x64, 0x00, 0x65, 0x00, 0x73, 0x00, 0x63, 0x00, 0x72, 0x00, 0x69, 0x00, 0x70, 0x00, 0x74,
    0x00, 0x69, 0x00, 0x6F, 0x00, 0x6E, 0x00, 0x00, 0x00, 0x09, 0x00, 0x43, 0x00, 0x3A, 0x00, 0x5C,
    0x00, 0x70, 0x00, 0x72, 0x00, 0x6F, 0x00, 0x62, 0x00, 0x65, 0x00, 0x00, 0x00, 0x09, 0x00, 0x2F,
    0x00, 0x61, 0x00, 0x20, 0x00, 0x22, 0x00, 0x62, 0x00, 0x20, 0x00, 0x63, 0x00, 0x22, 0x00, 0x00,
    0x00, 0x14, 0x00, 0x43, 0x00, 0x3A, 0x00, 0x5C, 0x00, 0x70, 0x00, 0x72, 0x00, 0x6F, 0x00, 0x62,
    0x00, 0x65, 0x00, 0x5C, 0x00, 0x74, 0x00, 0x61, 0x00, 0x72, 0x00, 0x67, 0x00, 0x65, 0x00, 0x74,
    0x00, 0x2E, 0x00, 0x65, 0x00, 0x78, 0x00, 0x65, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};
// Where kWineLink's item ID list lies: from the 16-bit size at the end of
// the header to the LinkInfo.
const size_t kWineIdListStart = 0x4C, kWineIdListEnd = 0x4C + 2 + 0xAB;

inline std::string Bytes(const unsigned char* b, size_t n) { return std::string(reinterpret_cast<const char*>(b), n); }

// ---------------------------------------------------------------- cases
enum Case {
  // COM
  kCreateBeforeInit,     // CoCreateInstance(CLSID_ShellLink) before CoInitialize; *ppv
  kSecondInit,           // CoInitialize twice: the second result
  kCreateAfterUninit,    // CoInitialize, CoUninitialize, then CoCreateInstance
  kCreateOtherClass,     // CoCreateInstance of another class id (IID_IPersistFile's)
  kCreateLocalServer,    // CLSID_ShellLink with CLSCTX_LOCAL_SERVER only
  kCreateAsPersistFile,  // CLSID_ShellLink asked for IID_IPersistFile
  kQueryOther,           // QueryInterface for an interface the link lacks; *ppv
  kQueryUnknownIdentity, // QueryInterface(IID_IUnknown) from IPersistFile: the IShellLinkA pointer ("same")
  // SetPath and the getters of a new link
  kSetPathMissing,       // SetPath(C:\probe\missing.exe), then GetPath
  kSetPathExisting,      // SetPath(c:\PROBE\.\target.exe), then GetPath: the full path, the case as given
  kSetPathEmpty,         // SetPath(""), then GetPath
  kGetPathEmpty,         // a new link: GetPath(buf, 261)
  kGetPathEmptyZero,     // a new link: GetPath(buf, 0)
  kGetWorkingDirEmpty,   // a new link: GetWorkingDirectory(buf, 261)
  kGetArgumentsEmpty,    // a new link: GetArguments(buf, 261)
  kGetDescriptionEmpty,  // a new link: GetDescription(buf, 261)
  kGetIconEmptyZero,     // a new link: GetIconLocation(buf, 0, &i)
  kGetHotkeyShowEmpty,   // a new link: GetHotkey and GetShowCmd
  // GetPath of C:\probe\target.exe (19 characters) into buffers of N
  kGetPath20,            // exact fit
  kGetPath19,            // one short: no room for the NUL
  kGetPath5,
  kGetPath1,
  kGetPath0,
  kGetWorkingDir5,       // C:\probe (8 characters), N=5
  kGetWorkingDir8,       // C:\probe, N=8: no room for the NUL
  kGetArguments5,        // /a "b c" (8 characters), N=5
  kSetDescriptionNull,   // SetDescription("x"), SetDescription(NULL), then GetDescription
  // Load
  kLoadMissing,          // C:\probe\nofile.lnk
  kLoadMissingFolder,    // C:\nofolder\x.lnk
  kLoadNoLink,           // C:\probe\notes.txt; then the fields
  kLoadLocked,           // a link held open without sharing
  kLoadShared,           // a link held open with read and write sharing
  kLoadWinsim,           // kWinsimLink; the fields
  kLoadAnsi,             // kAnsiLink; the fields
  kLoadWine,             // kWineLink; the fields (GetShowCmd after a Load)
  kLoadForWriteThenSave, // Load(STGM_WRITE), SetArguments("/changed"), Save(same, TRUE); Load again: the fields
  // Save of a link to target.exe
  kSaveMissingFolder,    // into C:\nofolder\x.lnk
  kSaveReadOnly,         // over a read-only file (its bytes afterwards)
  kSaveLocked,           // over a file held open without sharing
  kSaveShared,           // over a file held open with read and write sharing
  kSaveFolder,           // onto a folder's name
  kSaveNullNew,          // Save(NULL, TRUE) of a link never loaded or saved
  kSaveFields,           // the fields set and saved: the bytes, the item ID list left out
  kResolveMissing,       // SetPath(missing), Resolve(NULL, SLR_NO_UI)
};

// A case's HRESULT and what it shows.
struct Outcome {
  HRESULT hr;
  std::string out;
};

const HRESULT kSame = 0x7FFFFFFF;  // Wine's column: as winsim's

struct Row {
  Case c;
  const char* name;
  HRESULT hr;           // winsim
  const char* out;     // winsim: what the case shows
  HRESULT wineHr;      // kSame: as winsim
  const char* wineOut; // NULL: as winsim
  const char* why;     // why Wine differs
};

// Buffers are filled with '#' before a call; "~" in a row stands for a NUL,
// and a row gives the buffer's first bytes only.
const Row kRows[] = {
    {kCreateBeforeInit, "CoCreateInstance before CoInitialize", (HRESULT)0x800401F0L, "null", kSame, nullptr, ""},
    {kSecondInit, "second CoInitialize", 1, "", kSame, nullptr, ""},
    {kCreateAfterUninit, "CoCreateInstance after CoUninitialize", (HRESULT)0x800401F0L, "null", kSame, nullptr, ""},
    {kCreateOtherClass, "CoCreateInstance of another class", (HRESULT)0x80040154L, "null", kSame, nullptr, ""},
    // Documented: REGDB_E_CLASSNOTREG also when "the type of server you
    // requested in the CLSCTX enumeration is not registered".
    {kCreateLocalServer, "CoCreateInstance, CLSCTX_LOCAL_SERVER", (HRESULT)0x80040154L, "null", (HRESULT)0x80040152L,
     nullptr, "Wine: REGDB_E_KEYMISSING (no LocalServer32 key)"},
    {kCreateAsPersistFile, "CoCreateInstance for IPersistFile", 0, "", kSame, nullptr, ""},
    {kQueryOther, "QueryInterface(IID_IClassFactory)", (HRESULT)0x80004002L, "null", kSame, nullptr, ""},
    {kQueryUnknownIdentity, "QueryInterface(IID_IUnknown) from IPersistFile", 0, "same", kSame, nullptr, ""},

    {kSetPathMissing, "SetPath(missing), GetPath", 1, "0x00000000 C:\\probe\\missing.exe", kSame, nullptr, ""},
    {kSetPathExisting, "SetPath(c:\\PROBE\\.\\target.exe), GetPath", 0, "0x00000000 c:\\PROBE\\target.exe", kSame,
     nullptr, ""},
    {kSetPathEmpty, "SetPath(\"\"), GetPath", 0, "0x00000001 ", kSame, nullptr, ""},
    {kGetPathEmpty, "GetPath, no target, n=261", 1, "~#", kSame, nullptr, ""},
    {kGetPathEmptyZero, "GetPath, no target, n=0", 1, "#", kSame, nullptr, ""},
    {kGetWorkingDirEmpty, "GetWorkingDirectory, empty, n=261", 0, "~#", kSame, nullptr, ""},
    {kGetArgumentsEmpty, "GetArguments, empty, n=261", 0, "~#", kSame, nullptr, ""},
    {kGetDescriptionEmpty, "GetDescription, empty, n=261", 0, "~#", kSame, nullptr, ""},
    {kGetIconEmptyZero, "GetIconLocation, empty, n=0", 0, "# 0", kSame, "~ 0",
     "Wine writes a NUL into a buffer of size 0"},
    {kGetHotkeyShowEmpty, "GetHotkey, GetShowCmd of a new link", 0, "0x0000 1", kSame, nullptr, ""},

    // Documented for each getter: cch is the buffer's size "including the
    // terminating null character". Wine copies cch characters and no NUL.
    {kGetPath20, "GetPath, n=20 (exact fit)", 0, "C:\\probe\\target.exe~#", kSame, nullptr, ""},
    {kGetPath19, "GetPath, n=19", 0, "C:\\probe\\target.ex~#", kSame, "C:\\probe\\target.exe#",
     "Wine: 19 characters, no NUL"},
    {kGetPath5, "GetPath, n=5", 0, "C:\\p~#", kSame, "C:\\pr#", "Wine: 5 characters, no NUL"},
    {kGetPath1, "GetPath, n=1", 0, "~#", kSame, "C#", "Wine: 1 character, no NUL"},
    {kGetPath0, "GetPath, n=0", 0, "#", kSame, nullptr, ""},
    {kGetWorkingDir5, "GetWorkingDirectory, n=5", 0, "C:\\p~#", kSame, "C:\\pr#", "Wine: 5 characters, no NUL"},
    {kGetWorkingDir8, "GetWorkingDirectory, n=8", 0, "C:\\prob~#", kSame, "C:\\probe#",
     "Wine: 8 characters, no NUL"},
    {kGetArguments5, "GetArguments, n=5", 0, "/a \"~#", kSame, "/a \"b#", "Wine: 5 characters, no NUL"},
    {kSetDescriptionNull, "SetDescription(NULL), GetDescription", 0, "~#", kSame, nullptr, ""},

    {kLoadMissing, "Load, missing file", (HRESULT)0x80070002L, "", kSame, nullptr, ""},
    {kLoadMissingFolder, "Load, missing folder", (HRESULT)0x80070003L, "", kSame, nullptr, ""},
    {kLoadNoLink, "Load, a file that is no link", (HRESULT)0x80004005L, "||||,0|1|0x0000", kSame, nullptr, ""},
    {kLoadLocked, "Load, held without sharing", (HRESULT)0x80070020L, "", kSame, nullptr, ""},
    {kLoadShared, "Load, held with read and write sharing", 0, kFields, kSame, kFieldsShow1, kShow1},
    {kLoadWinsim, "Load winsim's link", 0, kFields, kSame, kFieldsShow1, kShow1},
    {kLoadAnsi, "Load a link with ANSI strings", 0, kFields, kSame, kFieldsShow1, kShow1},
    {kLoadWine, "Load Wine's link", 0, kFields, kSame, kFieldsShow1, kShow1},
    {kLoadForWriteThenSave, "Load(STGM_WRITE), SetArguments, Save, Load", 0,
     "C:\\probe\\target.exe|C:\\probe|/changed|A description|C:\\probe\\target.exe,3|7|0x0641", kSame,
     "C:\\probe\\target.exe|C:\\probe|/changed|A description|C:\\probe\\target.exe,3|1|0x0641",
     kShow1},

    {kSaveMissingFolder, "Save into a missing folder", (HRESULT)0x80070003L, "", kSame, nullptr, ""},
    {kSaveReadOnly, "Save over a read-only file", (HRESULT)0x80070005L, "RO", kSame, nullptr, ""},
    {kSaveLocked, "Save over a file held without sharing", (HRESULT)0x80070020L, "", kSame, nullptr, ""},
    {kSaveShared, "Save over a file held with read and write sharing", (HRESULT)0x80070020L, "", kSame, nullptr, ""},
    {kSaveFolder, "Save onto a folder", (HRESULT)0x80070005L, "", kSame, nullptr, ""},
    {kSaveNullNew, "Save(NULL) of a link without a file", 0, "", kSame, nullptr, ""},
    {kSaveFields, "Save of the fields: the bytes", 0, "winsim", kSame, "wine", ""},
    {kResolveMissing, "Resolve, missing target", 0, "", kSame, nullptr, ""},
};

// ---------------------------------------------------------------- the runner

// BUF's first N bytes with a NUL as "~".
inline std::string Shown(const char* buf, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += buf[i] == '\0' ? '~' : buf[i];
  return s;
}

inline std::string Hex(unsigned long v, int digits) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%0*lX", digits, v & 0xFFFFFFFFul);
  return b;
}

// A link object and its IPersistFile, released on every way out.
struct Object {
  IShellLinkA* link = nullptr;
  IPersistFile* file = nullptr;
  HRESULT Make() {
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void**)&link);
    if (SUCCEEDED(hr)) hr = link->QueryInterface(IID_IPersistFile, (void**)&file);
    return hr;
  }
  ~Object() {
    if (file) file->Release();
    if (link) link->Release();
  }
};

// COM initialised for the length of a case.
struct Com {
  Com() { CoInitialize(NULL); }
  ~Com() { CoUninitialize(); }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
};

struct Wide {
  WCHAR w[MAX_PATH + 1];
  explicit Wide(const char* s) { MultiByteToWideChar(GetACP(), 0, s, -1, w, MAX_PATH + 1); }
};

// The fields of a link: target|working directory|arguments|description|icon,index|show|hotkey.
inline std::string Fields(IShellLinkA* l) {
  char buf[MAX_PATH + 1];
  std::string out;
  buf[0] = '\0';
  l->GetPath(buf, sizeof buf, NULL, 0);
  out += std::string(buf) + "|";
  buf[0] = '\0';
  l->GetWorkingDirectory(buf, sizeof buf);
  out += std::string(buf) + "|";
  buf[0] = '\0';
  l->GetArguments(buf, sizeof buf);
  out += std::string(buf) + "|";
  buf[0] = '\0';
  l->GetDescription(buf, sizeof buf);
  out += std::string(buf) + "|";
  int icon = -1;
  buf[0] = '\0';
  l->GetIconLocation(buf, sizeof buf, &icon);
  out += std::string(buf) + "," + std::to_string(icon) + "|";
  int show = -1;
  WORD hotkey = 0xFFFF;
  l->GetShowCmd(&show);
  l->GetHotkey(&hotkey);
  return out + std::to_string(show) + "|" + Hex(hotkey, 4);
}

inline void SetFields(IShellLinkA* l) {
  l->SetPath(kTarget);
  l->SetWorkingDirectory(kFolder);
  l->SetArguments("/a \"b c\"");
  l->SetDescription("A description");
  l->SetIconLocation(kTarget, 3);
  l->SetShowCmd(7);
  l->SetHotkey(0x0641);
}

// ENV gives the files of the platform under the program:
//   void Write(const char* path, const std::string& bytes)  creates or replaces a file
//   std::string Read(const char* path)                      its bytes
//   void Hold(const char* path, bool shareReadWrite)        another handle holds it open
//   void Unhold()                                           and lets it go
template <class Env>
Outcome Run(Case c, Env& env) {
  Outcome r{0, ""};
  char buf[64];
  std::memset(buf, '#', sizeof buf);
  switch (c) {
    case kCreateBeforeInit: case kCreateAfterUninit: {
      if (c == kCreateAfterUninit) {
        CoInitialize(NULL);
        CoUninitialize();
      }
      void* p = &r;
      r.hr = CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkA, &p);
      r.out = p == NULL ? "null" : "set";
      if (SUCCEEDED(r.hr) && p) static_cast<IUnknown*>(p)->Release();
      return r;
    }
    case kSecondInit:
      CoInitialize(NULL);
      r.hr = CoInitialize(NULL);
      CoUninitialize();
      CoUninitialize();
      return r;
    default: break;
  }
  Com com;
  Object o;
  switch (c) {
    case kCreateOtherClass: case kCreateLocalServer: case kCreateAsPersistFile: {
      void* p = &r;
      const CLSID& cls = c == kCreateOtherClass ? IID_IPersistFile : CLSID_ShellLink;
      const DWORD ctx = c == kCreateLocalServer ? CLSCTX_LOCAL_SERVER : CLSCTX_INPROC_SERVER;
      const IID& iid = c == kCreateAsPersistFile ? IID_IPersistFile : IID_IShellLinkA;
      r.hr = CoCreateInstance(cls, NULL, ctx, iid, &p);
      if (FAILED(r.hr)) r.out = p == NULL ? "null" : "set";
      if (SUCCEEDED(r.hr) && p) static_cast<IUnknown*>(p)->Release();
      return r;
    }
    default: break;
  }
  r.hr = o.Make();
  if (FAILED(r.hr)) {
    r.out = "no object";
    return r;
  }
  switch (c) {
    case kQueryOther: {
      // Any interface the link does not have: the class factory's id.
      const IID factory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
      void* p = &r;
      r.hr = o.link->QueryInterface(factory, &p);
      r.out = p == NULL ? "null" : "set";
      if (SUCCEEDED(r.hr) && p) static_cast<IUnknown*>(p)->Release();
      break;
    }
    case kQueryUnknownIdentity: {
      IUnknown* u = NULL;
      r.hr = o.file->QueryInterface(IID_IUnknown, (void**)&u);
      r.out = (void*)u == (void*)o.link ? "same" : "other";
      if (u) u->Release();
      break;
    }
    case kSetPathMissing: case kSetPathExisting: case kSetPathEmpty: {
      r.hr = o.link->SetPath(c == kSetPathMissing ? kMissing : c == kSetPathExisting ? "c:\\PROBE\\.\\target.exe" : "");
      const HRESULT got = o.link->GetPath(buf, sizeof buf, NULL, 0);
      buf[sizeof buf - 1] = '\0';
      r.out = Hex(static_cast<unsigned long>(got), 8) + " " + buf;
      break;
    }
    case kGetPathEmpty: r.hr = o.link->GetPath(buf, sizeof buf, NULL, 0); r.out = Shown(buf, 2); break;
    case kGetPathEmptyZero: r.hr = o.link->GetPath(buf, 0, NULL, 0); r.out = Shown(buf, 1); break;
    case kGetWorkingDirEmpty: r.hr = o.link->GetWorkingDirectory(buf, sizeof buf); r.out = Shown(buf, 2); break;
    case kGetArgumentsEmpty: r.hr = o.link->GetArguments(buf, sizeof buf); r.out = Shown(buf, 2); break;
    case kGetDescriptionEmpty: r.hr = o.link->GetDescription(buf, sizeof buf); r.out = Shown(buf, 2); break;
    case kGetIconEmptyZero: {
      int icon = 99;
      r.hr = o.link->GetIconLocation(buf, 0, &icon);
      r.out = Shown(buf, 1) + " " + std::to_string(icon);
      break;
    }
    case kGetHotkeyShowEmpty: {
      WORD hotkey = 0xFFFF;
      int show = 99;
      r.hr = o.link->GetHotkey(&hotkey);
      if (SUCCEEDED(r.hr)) r.hr = o.link->GetShowCmd(&show);
      r.out = Hex(hotkey, 4) + " " + std::to_string(show);
      break;
    }
    case kGetPath20: case kGetPath19: case kGetPath5: case kGetPath1: case kGetPath0: {
      const int n = c == kGetPath20 ? 20 : c == kGetPath19 ? 19 : c == kGetPath5 ? 5 : c == kGetPath1 ? 1 : 0;
      o.link->SetPath(kTarget);
      r.hr = o.link->GetPath(buf, n, NULL, 0);
      r.out = Shown(buf, n + 1);
      break;
    }
    case kGetWorkingDir5: case kGetWorkingDir8: {
      const int n = c == kGetWorkingDir5 ? 5 : 8;
      o.link->SetWorkingDirectory(kFolder);
      r.hr = o.link->GetWorkingDirectory(buf, n);
      r.out = Shown(buf, n + 1);
      break;
    }
    case kGetArguments5:
      o.link->SetArguments("/a \"b c\"");
      r.hr = o.link->GetArguments(buf, 5);
      r.out = Shown(buf, 6);
      break;
    case kSetDescriptionNull:
      o.link->SetDescription("x");
      r.hr = o.link->SetDescription(NULL);
      if (SUCCEEDED(r.hr)) r.hr = o.link->GetDescription(buf, sizeof buf);
      r.out = Shown(buf, 2);
      break;
    case kLoadMissing: r.hr = o.file->Load(Wide("C:\\probe\\nofile.lnk").w, STGM_READ); break;
    case kLoadMissingFolder: r.hr = o.file->Load(Wide("C:\\nofolder\\x.lnk").w, STGM_READ); break;
    case kLoadNoLink:
      r.hr = o.file->Load(Wide(kNoLink).w, STGM_READ);
      r.out = Fields(o.link);
      break;
    case kLoadLocked: case kLoadShared: {
      const char* path = c == kLoadLocked ? "C:\\probe\\held-load.lnk" : "C:\\probe\\shared-load.lnk";
      env.Write(path, Bytes(kWinsimLink, sizeof kWinsimLink));
      env.Hold(path, c == kLoadShared);
      r.hr = o.file->Load(Wide(path).w, STGM_READ);
      env.Unhold();
      if (SUCCEEDED(r.hr)) r.out = Fields(o.link);
      break;
    }
    case kLoadWinsim: case kLoadAnsi: case kLoadWine: {
      const char* path = c == kLoadWinsim ? "C:\\probe\\winsim.lnk" : c == kLoadAnsi ? "C:\\probe\\ansi.lnk" : "C:\\probe\\wine.lnk";
      env.Write(path, c == kLoadWinsim ? Bytes(kWinsimLink, sizeof kWinsimLink)
                      : c == kLoadAnsi ? Bytes(kAnsiLink, sizeof kAnsiLink)
                                       : Bytes(kWineLink, sizeof kWineLink));
      r.hr = o.file->Load(Wide(path).w, STGM_READ);
      r.out = Fields(o.link);
      break;
    }
    case kLoadForWriteThenSave: {
      const char* path = "C:\\probe\\write.lnk";
      env.Write(path, Bytes(kWinsimLink, sizeof kWinsimLink));
      const Wide w(path);
      r.hr = o.file->Load(w.w, STGM_WRITE);
      if (SUCCEEDED(r.hr)) r.hr = o.link->SetArguments("/changed");
      if (SUCCEEDED(r.hr)) r.hr = o.file->Save(w.w, TRUE);
      Object again;
      if (SUCCEEDED(r.hr)) r.hr = again.Make();
      if (SUCCEEDED(r.hr)) r.hr = again.file->Load(w.w, STGM_READ);
      if (SUCCEEDED(r.hr)) r.out = Fields(again.link);
      break;
    }
    case kSaveMissingFolder: case kSaveReadOnly: case kSaveLocked: case kSaveShared: case kSaveFolder: {
      const char* path = c == kSaveMissingFolder ? "C:\\nofolder\\x.lnk"
                         : c == kSaveReadOnly    ? "C:\\probe\\ro.lnk"
                         : c == kSaveLocked      ? "C:\\probe\\held-save.lnk"
                         : c == kSaveShared      ? "C:\\probe\\shared-save.lnk"
                                                 : "C:\\probe";
      o.link->SetPath(kTarget);
      if (c == kSaveReadOnly || c == kSaveLocked || c == kSaveShared) env.Write(path, "RO");
      if (c == kSaveReadOnly) SetFileAttributesA(path, FILE_ATTRIBUTE_READONLY);
      if (c == kSaveLocked || c == kSaveShared) env.Hold(path, c == kSaveShared);
      r.hr = o.file->Save(Wide(path).w, TRUE);
      if (c == kSaveLocked || c == kSaveShared) env.Unhold();
      if (c == kSaveReadOnly) {
        r.out = env.Read(path);
        SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
      }
      break;
    }
    case kSaveNullNew: r.hr = o.file->Save(NULL, TRUE); break;
    case kSaveFields: {
      const char* path = "C:\\probe\\fields.lnk";
      SetFields(o.link);
      r.hr = o.file->Save(Wide(path).w, TRUE);
      const std::string bytes = env.Read(path);
      const std::string wine = Bytes(kWineLink, sizeof kWineLink);
      if (bytes == Bytes(kWinsimLink, sizeof kWinsimLink)) {
        r.out = "winsim";
      } else if (bytes.size() == wine.size() && bytes.compare(0, kWineIdListStart, wine, 0, kWineIdListStart) == 0 &&
                 bytes.compare(kWineIdListEnd, std::string::npos, wine, kWineIdListEnd, std::string::npos) == 0) {
        r.out = "wine";
      } else {
        r.out = "other: " + std::to_string(bytes.size()) + " bytes";
      }
      break;
    }
    case kResolveMissing:
      o.link->SetPath(kMissing);
      r.hr = o.link->Resolve(NULL, SLR_NO_UI);
      break;
    default: break;
  }
  return r;
}

}  // namespace shell_link_rows

#endif  // TESTS_WINDOWS_SHELL_LINK_ROWS_H
