// The shell-link file model: the bytes of a .lnk file read into the fields the
// shell link object gives (target, working directory, arguments, description,
// icon, show command, hotkey, the target's attributes), and the fields written
// back into bytes. Nothing here touches the file system or the last error, so
// it can be tested and fuzzed byte for byte.
//
// The layout is the documented Shell Link Binary File Format, little-endian:
//   ShellLinkHeader    0x4C bytes: HeaderSize 0x4C, the class id
//                      00021401-0000-0000-C000-000000000046, LinkFlags,
//                      FileAttributes, three FILETIMEs, FileSize, IconIndex,
//                      ShowCommand, HotKey, ten reserved bytes
//   LinkTargetIDList   (HasLinkTargetIDList) a 16-bit size, then item ids of
//                      a 16-bit size each, ending with a zero size
//   LinkInfo           (HasLinkInfo) a 32-bit size, a header of 0x1C bytes
//                      (0x24 and more with Unicode offsets), a VolumeID and
//                      LocalBasePath and/or a CommonNetworkRelativeLink, and
//                      the CommonPathSuffix
//   StringData         NAME_STRING (the description), RELATIVE_PATH,
//                      WORKING_DIR, COMMAND_LINE_ARGUMENTS, ICON_LOCATION,
//                      each present by its flag: a 16-bit count of
//                      characters, then the characters (IsUnicode: UTF-16LE;
//                      else the system code page), with no NUL
//   ExtraData          blocks of a 32-bit size (4 and more) and a 32-bit
//                      signature, up to a terminal block of a size under 4
//
// Reading:
// - The target is LinkInfo's LocalBasePath followed by its CommonPathSuffix,
//   or, for a link to a network share alone, the share's NetName, "\" and
//   the suffix. An item ID list's items are opaque in the format's
//   documentation (each namespace defines its own), so a link with an ID
//   list and no LinkInfo reads with no target.
// - A string ends at its first NUL: Wine counts a NUL into every string it
//   writes (measured), and the fields are C strings to the caller.
// - An ANSI string's count is in characters of the code page, as the format
//   says (a double-byte character is one).
// - Anything malformed is no link: a file shorter than the header, a header
//   size other than 0x4C, another class id, a size or offset that runs past
//   its structure or the file, a string without its NUL inside LinkInfo, an
//   extra-data block of 4 to 7 bytes. A file that ends after its string data
//   (no terminal block) reads, and so do bytes after the terminal block
//   (they are not kept).
//
// Writing:
// - A new link gets the header, a LinkInfo with a VolumeID of a fixed drive
//   (no serial number, no label) and the whole target in LocalBasePath (an
//   empty CommonPathSuffix), the strings that are set, and the terminal
//   block; no ID list (Wine loads such a link, measured).
// - String data is written in UTF-16LE (IsUnicode). The format's
//   documentation leaves the choice to the writer and says nothing of which
//   one a given Windows makes through IShellLinkA; every reader takes
//   Unicode, and Wine writes it too (measured). A link that was read keeps
//   the encoding it had.
// - A link that was read and is written again keeps what it had (the
//   Original below): the header's reserved bytes and other flags, its ID
//   list and LinkInfo while the target is the one it read, every string
//   that did not change byte for byte, and its extra-data blocks. A new
//   target drops what describes the old one: the ID list, LinkInfo, the
//   relative path and the blocks and flags that locate a target (environment
//   path, tracker, special and known folders, the Vista ID list, the Darwin
//   id, target metadata); a new icon location drops the icon's environment
//   block.
#ifndef WINSIM_SHELL_SHELL_LINK_FILE_H
#define WINSIM_SHELL_SHELL_LINK_FILE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace winsim {
namespace shell_link {

constexpr uint32_t kHeaderSize = 0x4C;

// LinkFlags.
constexpr uint32_t kHasLinkTargetIdList = 0x00000001;
constexpr uint32_t kHasLinkInfo = 0x00000002;
constexpr uint32_t kHasName = 0x00000004;
constexpr uint32_t kHasRelativePath = 0x00000008;
constexpr uint32_t kHasWorkingDir = 0x00000010;
constexpr uint32_t kHasArguments = 0x00000020;
constexpr uint32_t kHasIconLocation = 0x00000040;
constexpr uint32_t kIsUnicode = 0x00000080;
constexpr uint32_t kHasExpString = 0x00000200;
constexpr uint32_t kHasDarwinId = 0x00001000;
constexpr uint32_t kHasExpIcon = 0x00004000;
constexpr uint32_t kEnableTargetMetadata = 0x00080000;

// ShowCommand values the format names (any other reads as SW_SHOWNORMAL
// when the link is opened; the value is kept as it is).
constexpr uint32_t kShowNormal = 1;
constexpr uint32_t kShowMaximized = 3;
constexpr uint32_t kShowMinNoActive = 7;

// The StringData strings, in the order of the file.
enum StringId { kDescription, kRelativePath, kWorkingDir, kArguments, kIconLocation, kStringCount };
// Their flags and names ("description", "relative path" ...).
uint32_t StringFlag(StringId id);
const char* StringName(StringId id);

// The fields of a link. Text is in the code page the link is read or
// written with.
struct Link {
  std::string target;  // "" when the link names no target this model reads
  std::string strings[kStringCount];
  int32_t iconIndex = 0;
  uint32_t showCommand = kShowNormal;
  uint16_t hotkey = 0;  // low byte the virtual key, high byte HOTKEYF_ modifiers
  uint32_t fileAttributes = 0;  // the target's, when the link was made
  uint32_t fileSize = 0;        // the target's low 32 bits
  uint64_t creationTime = 0, accessTime = 0, writeTime = 0;  // the target's FILETIMEs

  const std::string& description() const { return strings[kDescription]; }
  const std::string& workingDir() const { return strings[kWorkingDir]; }
  const std::string& arguments() const { return strings[kArguments]; }
  const std::string& iconLocation() const { return strings[kIconLocation]; }
};
bool operator==(const Link& a, const Link& b);
inline bool operator!=(const Link& a, const Link& b) { return !(a == b); }

// An extra-data block as read: its signature and all its bytes (size first).
struct ExtraBlock {
  uint32_t signature = 0;
  std::string bytes;
};

// What a file held besides the fields, so that writing the link again keeps it.
struct Original {
  std::string header;    // the 0x4C bytes
  uint32_t flags = 0;    // LinkFlags
  std::string idList;    // LinkTargetIDList with its size, "" when none
  std::string linkInfo;  // LinkInfo, "" when none
  std::string target;    // the target as read
  bool unicode = false;  // IsUnicode
  bool present[kStringCount] = {};  // the string was in the file
  std::string text[kStringCount];   // as read
  std::string raw[kStringCount];    // its count and characters as in the file
  std::vector<ExtraBlock> extra;    // without the terminal block
};

// The fields a person looks for, as (name, value) in this order: "target",
// "working directory", "arguments", "description", "icon" ("PATH,INDEX", ""
// when the link has no icon path). The change report and winsim-lnk show
// them so.
std::vector<std::pair<std::string, std::string>> ReadableFields(const Link& link);

// Reads the bytes of a .lnk file with the given ANSI code page (1252, 932).
// False when they are no shell link (see above); LINK and ORIGINAL (which
// may be null) are then left as they were.
bool Parse(std::string_view bytes, unsigned codePage, Link* link, Original* original);

// The bytes of LINK: a new file when ORIGINAL is null, else one that keeps
// what the file read into ORIGINAL had. Strings longer than 65535 characters
// are cut there (the count is 16 bits).
std::string Write(const Link& link, const Original* original, unsigned codePage);

}  // namespace shell_link
}  // namespace winsim

#endif  // WINSIM_SHELL_SHELL_LINK_FILE_H
