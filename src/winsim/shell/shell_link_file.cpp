#include "shell/shell_link_file.h"

#include "core/charset.h"
#include "core/codepage.h"

namespace winsim {
namespace shell_link {

namespace {

// 00021401-0000-0000-C000-000000000046 as the header stores it.
const unsigned char kClassId[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Header offsets.
const size_t kFlagsAt = 0x14, kAttributesAt = 0x18, kCreationAt = 0x1C, kAccessAt = 0x24, kWriteAt = 0x2C,
             kFileSizeAt = 0x34, kIconIndexAt = 0x38, kShowAt = 0x3C, kHotkeyAt = 0x40;

// LinkInfo: its header without the Unicode offsets, its flags, a VolumeID.
const uint32_t kLinkInfoHeader = 0x1C;
const uint32_t kVolumeIdAndLocalBasePath = 0x1;
const uint32_t kCommonNetworkRelativeLinkAndPathSuffix = 0x2;
const uint32_t kVolumeIdHeader = 0x10;
const uint32_t kDriveFixed = 3;
const uint32_t kNetworkLinkHeader = 0x14;

// Extra-data blocks that locate the target, and the icon's.
const uint32_t kEnvironmentBlock = 0xA0000001, kTrackerBlock = 0xA0000003, kSpecialFolderBlock = 0xA0000005,
               kDarwinBlock = 0xA0000006, kIconEnvironmentBlock = 0xA0000007, kKnownFolderBlock = 0xA000000B,
               kVistaIdListBlock = 0xA000000C;
bool LocatesTarget(uint32_t signature) {
  return signature == kEnvironmentBlock || signature == kTrackerBlock || signature == kSpecialFolderBlock ||
         signature == kDarwinBlock || signature == kKnownFolderBlock || signature == kVistaIdListBlock;
}

const size_t kMaxCount = 0xFFFF;

struct StringInfo {
  uint32_t flag;
  const char* name;
};
const StringInfo kStrings[kStringCount] = {
    {kHasName, "description"},    {kHasRelativePath, "relative path"}, {kHasWorkingDir, "working directory"},
    {kHasArguments, "arguments"}, {kHasIconLocation, "icon location"},
};

uint32_t U16(std::string_view b, size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}
uint32_t U32(std::string_view b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }
uint64_t U64(std::string_view b, size_t at) { return U32(b, at) | static_cast<uint64_t>(U32(b, at + 4)) << 32; }

void Put16(std::string* b, size_t at, uint32_t v) {
  (*b)[at] = static_cast<char>(v & 0xFF);
  (*b)[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string* b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
void Put64(std::string* b, size_t at, uint64_t v) {
  Put32(b, at, static_cast<uint32_t>(v));
  Put32(b, at + 4, static_cast<uint32_t>(v >> 32));
}
void Append16(std::string* b, uint32_t v) {
  b->append(2, '\0');
  Put16(b, b->size() - 2, v);
}
void Append32(std::string* b, uint32_t v) {
  b->append(4, '\0');
  Put32(b, b->size() - 4, v);
}

std::string CutAtNul(std::string s) {
  const size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return s;
}

// The NUL-terminated string at AT inside B (up to END); false when AT is not
// inside or the NUL is missing.
bool CString(std::string_view b, size_t at, size_t end, std::string* out) {
  if (at >= end) return false;
  const size_t nul = b.substr(0, end).find('\0', at);
  if (nul == std::string_view::npos) return false;
  *out = std::string(b.substr(at, nul - at));
  return true;
}

// LinkInfo's target; false when the structure is malformed.
bool ReadLinkInfo(std::string_view li, std::string* target) {
  const size_t size = li.size();
  const uint32_t headerSize = U32(li, 4);
  if (headerSize < kLinkInfoHeader || headerSize > size) return false;
  const uint32_t flags = U32(li, 8);
  std::string base, suffix, net;
  if (flags & (kVolumeIdAndLocalBasePath | kCommonNetworkRelativeLinkAndPathSuffix)) {
    if (!CString(li, U32(li, 24), size, &suffix)) return false;
  }
  if (flags & kVolumeIdAndLocalBasePath) {
    const size_t volume = U32(li, 12);
    if (volume > size || size - volume < 4) return false;
    const size_t volumeSize = U32(li, volume);
    if (volumeSize <= kVolumeIdHeader || volumeSize > size - volume) return false;
    if (!CString(li, U32(li, 16), size, &base)) return false;
  }
  if (flags & kCommonNetworkRelativeLinkAndPathSuffix) {
    const size_t link = U32(li, 20);
    if (link > size || size - link < kNetworkLinkHeader) return false;
    const size_t linkSize = U32(li, link);
    if (linkSize < kNetworkLinkHeader || linkSize > size - link) return false;
    const size_t name = U32(li, link + 8);
    if (name >= linkSize || !CString(li, link + name, link + linkSize, &net)) return false;
  }
  if (flags & kVolumeIdAndLocalBasePath) *target = base + suffix;
  else if (flags & kCommonNetworkRelativeLinkAndPathSuffix) *target = suffix.empty() ? net : net + "\\" + suffix;
  else target->clear();
  return true;
}

// A StringData string at *POS: its text and its bytes; false when it runs
// past the end.
bool ReadString(std::string_view b, size_t* pos, bool unicode, unsigned codePage, std::string* text, std::string* raw) {
  if (b.size() - *pos < 2) return false;
  const size_t count = U16(b, *pos);
  const size_t start = *pos + 2;
  size_t end = start;
  if (unicode) {
    if ((b.size() - start) / 2 < count) return false;
    end = start + 2 * count;
    std::u16string wide;
    for (size_t i = start; i < end; i += 2) {
      const char16_t c = static_cast<char16_t>(U16(b, i));
      if (c == 0) break;
      wide += c;
    }
    *text = Utf16ToAnsi(wide, codePage, nullptr);
  } else {
    for (size_t n = 0; n < count; ++n) {
      if (end >= b.size()) return false;
      const size_t len = CharLength(codePage, b, end);
      if (len > b.size() - end) return false;
      end += len;
    }
    *text = CutAtNul(std::string(b.substr(start, end - start)));
  }
  *raw = std::string(b.substr(*pos, end - *pos));
  *pos = end;
  return true;
}

// The count and characters of TEXT, cut at 65535 characters.
std::string EncodeString(const std::string& text, bool unicode, unsigned codePage) {
  std::string out;
  if (unicode) {
    std::u16string wide = AnsiToUtf16(text, codePage);
    if (wide.size() > kMaxCount) wide.resize(kMaxCount);
    Append16(&out, static_cast<uint32_t>(wide.size()));
    for (char16_t c : wide) Append16(&out, c);
    return out;
  }
  size_t end = 0, count = 0;
  while (end < text.size() && count < kMaxCount) {
    end += CharLength(codePage, text, end);
    ++count;
  }
  if (end > text.size()) end = text.size();
  Append16(&out, static_cast<uint32_t>(count));
  out += text.substr(0, end);
  return out;
}

// LinkInfo for a target: a fixed drive's VolumeID (no serial, no label) and
// the whole path in LocalBasePath, with an empty CommonPathSuffix.
std::string NewLinkInfo(const std::string& target) {
  const uint32_t volumeSize = kVolumeIdHeader + 1;
  const uint32_t baseAt = kLinkInfoHeader + volumeSize;
  const uint32_t suffixAt = baseAt + static_cast<uint32_t>(target.size()) + 1;
  std::string li;
  Append32(&li, suffixAt + 1);
  Append32(&li, kLinkInfoHeader);
  Append32(&li, kVolumeIdAndLocalBasePath);
  Append32(&li, kLinkInfoHeader);  // VolumeIDOffset
  Append32(&li, baseAt);           // LocalBasePathOffset
  Append32(&li, 0);                // CommonNetworkRelativeLinkOffset
  Append32(&li, suffixAt);         // CommonPathSuffixOffset
  Append32(&li, volumeSize);
  Append32(&li, kDriveFixed);
  Append32(&li, 0);                // DriveSerialNumber
  Append32(&li, kVolumeIdHeader);  // VolumeLabelOffset
  li += '\0';                      // the label
  li += target;
  li += '\0';
  li += '\0';                      // CommonPathSuffix
  return li;
}

}  // namespace

uint32_t StringFlag(StringId id) { return kStrings[id].flag; }
const char* StringName(StringId id) { return kStrings[id].name; }

std::vector<std::pair<std::string, std::string>> ReadableFields(const Link& link) {
  const std::string& icon = link.iconLocation();
  return {{"target", link.target},
          {"working directory", link.workingDir()},
          {"arguments", link.arguments()},
          {"description", link.description()},
          {"icon", icon.empty() ? std::string() : icon + "," + std::to_string(link.iconIndex)}};
}

bool operator==(const Link& a, const Link& b) {
  for (int i = 0; i < kStringCount; ++i)
    if (a.strings[i] != b.strings[i]) return false;
  return a.target == b.target && a.iconIndex == b.iconIndex && a.showCommand == b.showCommand &&
         a.hotkey == b.hotkey && a.fileAttributes == b.fileAttributes && a.fileSize == b.fileSize &&
         a.creationTime == b.creationTime && a.accessTime == b.accessTime && a.writeTime == b.writeTime;
}

bool Parse(std::string_view b, unsigned codePage, Link* link, Original* original) {
  if (b.size() < kHeaderSize || U32(b, 0) != kHeaderSize) return false;
  for (size_t i = 0; i < sizeof kClassId; ++i)
    if (static_cast<unsigned char>(b[4 + i]) != kClassId[i]) return false;
  Link l;
  Original o;
  o.header = std::string(b.substr(0, kHeaderSize));
  o.flags = U32(b, kFlagsAt);
  o.unicode = (o.flags & kIsUnicode) != 0;
  l.fileAttributes = U32(b, kAttributesAt);
  l.creationTime = U64(b, kCreationAt);
  l.accessTime = U64(b, kAccessAt);
  l.writeTime = U64(b, kWriteAt);
  l.fileSize = U32(b, kFileSizeAt);
  l.iconIndex = static_cast<int32_t>(U32(b, kIconIndexAt));
  l.showCommand = U32(b, kShowAt);
  l.hotkey = static_cast<uint16_t>(U16(b, kHotkeyAt));
  size_t pos = kHeaderSize;

  if (o.flags & kHasLinkTargetIdList) {
    if (b.size() - pos < 2) return false;
    const size_t size = U16(b, pos);
    if (b.size() - pos - 2 < size) return false;
    const size_t end = pos + 2 + size;
    size_t item = pos + 2;
    for (;;) {
      if (end - item < 2) return false;
      const size_t itemSize = U16(b, item);
      if (itemSize == 0) break;
      if (itemSize < 2 || itemSize > end - item) return false;
      item += itemSize;
    }
    o.idList = std::string(b.substr(pos, end - pos));
    pos = end;
  }
  if (o.flags & kHasLinkInfo) {
    if (b.size() - pos < 4) return false;
    const size_t size = U32(b, pos);
    if (size < kLinkInfoHeader || size > b.size() - pos) return false;
    o.linkInfo = std::string(b.substr(pos, size));
    if (!ReadLinkInfo(o.linkInfo, &l.target)) return false;
    pos += size;
  }
  o.target = l.target;
  for (int i = 0; i < kStringCount; ++i) {
    if (!(o.flags & kStrings[i].flag)) continue;
    if (!ReadString(b, &pos, o.unicode, codePage, &l.strings[i], &o.raw[i])) return false;
    o.present[i] = true;
    o.text[i] = l.strings[i];
  }
  while (pos < b.size()) {
    if (b.size() - pos < 4) return false;
    const size_t size = U32(b, pos);
    if (size < 4) break;  // the terminal block
    if (size < 8 || size > b.size() - pos) return false;
    o.extra.push_back(ExtraBlock{U32(b, pos + 4), std::string(b.substr(pos, size))});
    pos += size;
  }
  *link = l;
  if (original) *original = o;
  return true;
}

std::string Write(const Link& link, const Original* original, unsigned codePage) {
  const Original* o = original;
  const bool sameTarget = o && link.target == o->target;
  const bool sameIcon = o && link.strings[kIconLocation] == o->text[kIconLocation];
  uint32_t flags = o ? o->flags : 0;
  flags &= ~(kHasLinkTargetIdList | kHasLinkInfo | kIsUnicode);
  for (const StringInfo& s : kStrings) flags &= ~s.flag;
  const bool unicode = o ? o->unicode : true;
  if (unicode) flags |= kIsUnicode;
  if (sameTarget) {
    if (!o->idList.empty()) flags |= kHasLinkTargetIdList;
    if (!o->linkInfo.empty()) flags |= kHasLinkInfo;
  } else {
    flags &= ~(kHasExpString | kHasDarwinId | kEnableTargetMetadata);
    if (!link.target.empty()) flags |= kHasLinkInfo;
  }
  if (o && !sameIcon) flags &= ~kHasExpIcon;

  std::string strings;
  for (int i = 0; i < kStringCount; ++i) {
    const std::string& text = link.strings[i];
    const bool asRead = o && o->present[i] && text == o->text[i];
    // A relative path found the old target.
    if (i == kRelativePath && o && !sameTarget && asRead) continue;
    if (text.empty() && !asRead) continue;
    flags |= kStrings[i].flag;
    strings += asRead ? o->raw[i] : EncodeString(text, unicode, codePage);
  }

  std::string out = o ? o->header : std::string(kHeaderSize, '\0');
  if (!o) {
    Put32(&out, 0, kHeaderSize);
    out.replace(4, sizeof kClassId, reinterpret_cast<const char*>(kClassId), sizeof kClassId);
  }
  Put32(&out, kFlagsAt, flags);
  Put32(&out, kAttributesAt, link.fileAttributes);
  Put64(&out, kCreationAt, link.creationTime);
  Put64(&out, kAccessAt, link.accessTime);
  Put64(&out, kWriteAt, link.writeTime);
  Put32(&out, kFileSizeAt, link.fileSize);
  Put32(&out, kIconIndexAt, static_cast<uint32_t>(link.iconIndex));
  Put32(&out, kShowAt, link.showCommand);
  Put16(&out, kHotkeyAt, link.hotkey);
  if (flags & kHasLinkTargetIdList) out += o->idList;
  if (flags & kHasLinkInfo) out += sameTarget ? o->linkInfo : NewLinkInfo(link.target);
  out += strings;
  if (o) {
    for (const ExtraBlock& block : o->extra) {
      if (!sameTarget && LocatesTarget(block.signature)) continue;
      if (!sameIcon && block.signature == kIconEnvironmentBlock) continue;
      out += block.bytes;
    }
  }
  Append32(&out, 0);  // the terminal block
  return out;
}

}  // namespace shell_link
}  // namespace winsim
