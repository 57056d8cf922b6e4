"""Shell-link (.lnk) files read by their fields, after the Shell Link Binary
File Format as Microsoft documents it: a 76-byte header (size 0x4C, the
ShellLink class id, the flags, the icon index), an optional IDList, an
optional LinkInfo (the target's LocalBasePath, or a network share's name,
followed by the CommonPathSuffix), the StringData (description, relative
path, working directory, arguments, icon location: counted strings in
UTF-16LE or in the code page, as the IsUnicode flag says; the count of a
code-page string is taken as its bytes, which is what a multibyte string's
length is to the ANSI calls) and the extra
data blocks, of which the environment-variable block stands for the target
when there is no LinkInfo. The runner compares links by these fields, since
two implementations write the same link with other bytes."""

import collections
import struct

LINK_CLSID = bytes.fromhex("0114020000000000c000000000000046")
HEADER_SIZE = 0x4C

HAS_IDLIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH = 0x1, 0x2, 0x4, 0x8
HAS_WORKING_DIR, HAS_ARGUMENTS, HAS_ICON_LOCATION, IS_UNICODE = 0x10, 0x20, 0x40, 0x80

VOLUME_ID_AND_LOCAL_BASE_PATH, NETWORK_LINK_AND_PATH_SUFFIX = 0x1, 0x2
ENVIRONMENT_BLOCK = 0xA0000001

# What a link says; a field the link does not hold reads "" (as the shell's
# IShellLink getters give it).
Link = collections.namedtuple("Link", "target workdir arguments description icon icon_index")
FIELDS = ("target", "working directory", "arguments", "description", "icon")


class NotALink(Exception):
    """The bytes are no shell link; the message says why."""


def _cstring(data, start, codec, wide=False):
    """A NUL-terminated string at start (UTF-16LE when wide)."""
    if start <= 0 or start >= len(data):
        raise NotALink("a string offset %d outside the LinkInfo" % start)
    if wide:
        end = start
        while end + 1 < len(data) and data[end:end + 2] != b"\0\0":
            end += 2
        return data[start:end].decode("utf-16-le", "replace")
    end = data.find(b"\0", start)
    if end < 0:
        raise NotALink("a LinkInfo string without its NUL")
    return data[start:end].decode(codec, "replace")


def _u32(data, pos, what):
    if pos + 4 > len(data):
        raise NotALink("cut short in %s" % what)
    return struct.unpack_from("<I", data, pos)[0]


def _link_info_target(info, codec):
    """The target path a LinkInfo structure names."""
    header = _u32(info, 4, "the LinkInfo")
    flags = _u32(info, 8, "the LinkInfo")
    base_off, net_off, suffix_off = (_u32(info, p, "the LinkInfo") for p in (16, 20, 24))
    base_w = _u32(info, 28, "the LinkInfo") if header >= 0x24 else 0
    suffix_w = _u32(info, 32, "the LinkInfo") if header >= 0x24 else 0
    suffix = _cstring(info, suffix_w, codec, True) if suffix_w else (
        _cstring(info, suffix_off, codec) if suffix_off else "")
    if flags & VOLUME_ID_AND_LOCAL_BASE_PATH:
        base = _cstring(info, base_w, codec, True) if base_w else _cstring(info, base_off, codec)
        return base + suffix
    if flags & NETWORK_LINK_AND_PATH_SUFFIX:
        net = info[net_off:]
        name_off = _u32(net, 8, "the network link")
        name_w = _u32(net, 20, "the network link") if name_off > 0x14 else 0
        name = _cstring(net, name_w, codec, True) if name_w else _cstring(net, name_off, codec)
        return name + ("\\" + suffix if suffix else "")
    return ""


def read_link(data, codec="cp1252"):
    """The fields of a shell link's bytes (a Link); NotALink when the bytes
    are none, or are cut short or inconsistent."""
    if len(data) < HEADER_SIZE:
        raise NotALink("%d bytes, shorter than the header" % len(data))
    if struct.unpack_from("<I", data, 0)[0] != HEADER_SIZE or data[4:20] != LINK_CLSID:
        raise NotALink("no shell-link header")
    flags = struct.unpack_from("<I", data, 20)[0]
    icon_index = struct.unpack_from("<i", data, 56)[0]
    pos = HEADER_SIZE
    if flags & HAS_IDLIST:
        if pos + 2 > len(data):
            raise NotALink("cut short in the IDList")
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
        if pos > len(data):
            raise NotALink("cut short in the IDList")
    target = ""
    if flags & HAS_LINK_INFO:
        size = _u32(data, pos, "the LinkInfo")
        if size < 0x1C or pos + size > len(data):
            raise NotALink("a LinkInfo of %d bytes" % size)
        target = _link_info_target(data[pos:pos + size], codec)
        pos += size
    strings = []
    for bit in (HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR, HAS_ARGUMENTS, HAS_ICON_LOCATION):
        if not flags & bit:
            strings.append("")
            continue
        if pos + 2 > len(data):
            raise NotALink("cut short in the strings")
        n = struct.unpack_from("<H", data, pos)[0]
        width = 2 if flags & IS_UNICODE else 1
        raw = data[pos + 2:pos + 2 + n * width]
        if len(raw) < n * width:
            raise NotALink("cut short in the strings")
        # The field as a program reads it, a C string: a NUL counted into the
        # string ends it (Wine's Save counts the terminating NUL, which the
        # documented format leaves out).
        strings.append(raw.decode("utf-16-le" if width == 2 else codec, "replace").split("\0", 1)[0])
        pos += 2 + n * width
    description, _, workdir, arguments, icon = strings
    # Extra data: blocks of BlockSize and BlockSignature, ended by a block
    # of fewer than 4 bytes. Without a LinkInfo the environment-variable
    # block names the target.
    while not target and pos + 8 <= len(data):
        size, sig = struct.unpack_from("<II", data, pos)
        if size < 8 or pos + size > len(data):
            break
        if sig == ENVIRONMENT_BLOCK and size >= 8 + 260:
            block = data[pos + 8:pos + size]
            wide = block[260:780]
            end = next((i for i in range(0, len(wide) - 1, 2) if wide[i:i + 2] == b"\0\0"), len(wide))
            target = wide[:end].decode("utf-16-le", "replace") if end else \
                block[:260].split(b"\0", 1)[0].decode(codec, "replace")
        pos += size
    return Link(target, workdir, arguments, description, icon, icon_index)


def link_fields(link):
    """The fields as the runner shows them: target, working directory,
    arguments, description and "icon,index"."""
    return (link.target, link.workdir, link.arguments, link.description,
            "%s,%d" % (link.icon, link.icon_index) if link.icon else "")


def format_link(link):
    return "|".join(link_fields(link))
