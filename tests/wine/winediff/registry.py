"""Registry: one model for the image's REGEDIT4 files and Wine's registry files.

A registry is {lower key path: RegKey}; a value's data is a str for REG_SZ
and REG_EXPAND_SZ (one ending NUL dropped), a tuple of str for REG_MULTI_SZ,
an int for REG_DWORD and bytes for every other type.
"""

import re

from .errors import HarnessError
from .textformats import quote


SESSION_MANAGER = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Session Manager"
PENDING_VALUE = "PendingFileRenameOperations"

REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ = 1, 2, 3, 4, 7
ROOT_ALIASES = {
    "HKLM": "HKEY_LOCAL_MACHINE", "HKCU": "HKEY_CURRENT_USER", "HKU": "HKEY_USERS",
    "HKCR": "HKEY_LOCAL_MACHINE\\Software\\Classes",
    "HKEY_CLASSES_ROOT": "HKEY_LOCAL_MACHINE\\Software\\Classes",
}


class RegKey:
    __slots__ = ("path", "values")

    def __init__(self, path):
        self.path = path
        self.values = {}  # lower name -> (name, type, data)


def canonical_key(path):
    path = path.strip().strip("\\")
    head, _, rest = path.partition("\\")
    root = ROOT_ALIASES.get(head.upper(), head.upper())
    if root not in ("HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_USERS") and not root.startswith("HKEY_LOCAL_MACHINE\\"):
        raise HarnessError("unknown registry root in %s" % path)
    return root + ("\\" + rest if rest else "")


def decode_value(rtype, raw, codec):
    """Turns the bytes of a value into its canonical data. Strings are in
    codec (an ANSI code page, or utf-16-le)."""
    if rtype in (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ):
        text = raw.decode(codec, errors="replace")
        if rtype == REG_MULTI_SZ:
            return multi_strings(text)
        return text[:-1] if text.endswith("\0") else text
    if rtype == REG_DWORD and len(raw) == 4:
        return int.from_bytes(raw, "little")
    return bytes(raw)


def multi_strings(text):
    """The strings of a REG_MULTI_SZ; empty strings between others are kept
    (PendingFileRenameOperations marks a delete with one)."""
    text = text.rstrip("\0")
    return tuple(text.split("\0")) if text else ()


def format_value(rtype, data):
    """.reg notation of a value's data, for difference lines."""
    if rtype == REG_SZ:
        return quote(data)
    if rtype == REG_DWORD and isinstance(data, int):
        return "dword:%08x" % data
    if rtype == REG_EXPAND_SZ:
        return "expand:" + quote(data)
    if rtype == REG_MULTI_SZ:
        return "multi:[" + ", ".join(quote(s) for s in data) + "]"
    return "hex(%d):%s" % (rtype, ",".join("%02x" % b for b in data))


def _logical_lines(text):
    """Joins hex lists continued with a trailing backslash."""
    buf = ""
    for line in text.splitlines():
        if buf:
            line = buf + line.strip()
            buf = ""
        if line.rstrip().endswith("\\") and re.search(r"=\s*(hex|dword)", line):
            buf = line.rstrip()[:-1]
            continue
        yield line
    if buf:
        yield buf


def read_quoted(text, pos, wine):
    """Reads a quoted string starting at text[pos] == '"'. Gives (str, end)."""
    out = []
    i = pos + 1
    while i < len(text):
        c = text[i]
        if c == '"':
            return "".join(out), i + 1
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            if wine and n == "x":
                m = re.match(r"[0-9a-fA-F]{1,4}", text[i + 2:])
                if m:
                    out.append(chr(int(m.group(0), 16)))
                    i += 2 + len(m.group(0))
                    continue
            if wine and n in "01234567":
                m = re.match(r"[0-7]{1,3}", text[i + 1:])
                out.append(chr(int(m.group(0), 8)))
                i += 1 + len(m.group(0))
                continue
            if wine:
                out.append({"n": "\n", "r": "\r", "t": "\t", "a": "\a", "b": "\b", "f": "\f", "v": "\v",
                            "e": "\x1b"}.get(n, n))
            else:
                out.append(n if n in '\\"' else "\\" + n)
            i += 2
            continue
        out.append(c)
        i += 1
    raise ValueError("unterminated string")


def parse_value_text(rest, wine, codec):
    """The right side of "name"=... Gives (type, data) or None for '-'."""
    rest = rest.strip()
    if rest == "-":
        return None
    if rest.startswith('"'):
        text, _ = read_quoted(rest, 0, wine)
        return REG_SZ, text
    m = re.match(r"str\((\d+)\):", rest)
    if wine and m:
        text, _ = read_quoted(rest, m.end(), wine)
        rtype = int(m.group(1))
        if rtype == REG_MULTI_SZ:
            return rtype, multi_strings(text)
        return rtype, text[:-1] if text.endswith("\0") else text
    if rest.lower().startswith("dword:"):
        return REG_DWORD, int(rest[6:].strip() or "0", 16)
    m = re.match(r"hex(?:\((\w+)\))?:(.*)", rest, re.S | re.I)
    if m:
        rtype = int(m.group(1), 16) if m.group(1) else REG_BINARY
        raw = bytes(int(b, 16) for b in re.split(r"[,\s\\]+", m.group(2)) if b)
        # Wine keeps strings as UTF-16; a REGEDIT4 file in the ANSI code page.
        return rtype, decode_value(rtype, raw, "utf-16-le" if wine else codec)
    raise ValueError("cannot read value " + rest[:40])


def parse_reg(text, where, codec="cp1252", wine_prefix=None):
    """Reads a REGEDIT4 text (wine_prefix None) or one of Wine's registry files
    (wine_prefix: the root its keys are relative to). Gives (registry,
    deletions): deletions are [("key", path)] and [("value", path, name)]
    in order, for [-KEY] and "name"=- lines."""
    reg = {}
    deletions = []
    wine = wine_prefix is not None
    key = None
    for lineno, line in enumerate(_logical_lines(text), 1):
        s = line.strip()
        if not s or s.startswith(";") or s.startswith("#") or s.startswith("REGEDIT") or s.startswith("WINE REGISTRY"):
            continue
        if s.startswith("["):
            end = s.rfind("]")
            name = s[1:end]
            if wine:
                name = read_quoted('"' + name.replace('"', '\\"') + '"', 0, True)[0]
                path = wine_prefix + ("\\" + name if name else "")
            else:
                path = name
            if path.startswith("-"):
                path = canonical_key(path[1:])
                deletions.append(("key", path))
                low = path.lower()
                for k in [k for k in reg if k == low or k.startswith(low + "\\")]:
                    del reg[k]
                key = None
                continue
            path = canonical_key(path)
            key = reg.setdefault(path.lower(), RegKey(path))
            continue
        if key is None:
            raise HarnessError("%s:%d: a value outside any key" % (where, lineno))
        try:
            if s.startswith("@"):
                name, rest = "", s[1:].lstrip()
            else:
                name, end = read_quoted(s, 0, wine)
                rest = s[end:].lstrip()
            if not rest.startswith("="):
                raise ValueError("no '='")
            parsed = parse_value_text(rest[1:], wine, codec)
        except ValueError as e:
            raise HarnessError("%s:%d: %s" % (where, lineno, e))
        if parsed is None:
            key.values.pop(name.lower(), None)
            deletions.append(("value", key.path, name))
        else:
            key.values[name.lower()] = (name, parsed[0], parsed[1])
    add_parents(reg)
    return reg, deletions


def add_parents(reg):
    """A key's parents exist, also where the file names only the key."""
    for low, key in list(reg.items()):
        path = key.path
        while "\\" in path:
            path = path.rsplit("\\", 1)[0]
            if path.lower() in reg or path.upper() == "HKEY_USERS":
                if path.lower() in reg:
                    break
                continue
            reg[path.lower()] = RegKey(path)


def apply_reg(reg, other, deletions):
    """Lays the keys and values of other (and its deletions) over reg."""
    for d in deletions:
        if d[0] == "key":
            low = d[1].lower()
            for k in [k for k in reg if k == low or k.startswith(low + "\\")]:
                del reg[k]
        elif d[1].lower() in reg:
            reg[d[1].lower()].values.pop(d[2].lower(), None)
    for low, key in other.items():
        mine = reg.setdefault(low, RegKey(key.path))
        mine.values.update(key.values)


def value_head(name):
    """A value's name as a REGEDIT4 line starts: @ or the quoted name."""
    return "@" if name == "" else '"%s"' % name.replace("\\", "\\\\").replace('"', '\\"')


def encode_value_line(name, rtype, data, codec):
    head = value_head(name)
    if rtype == REG_SZ:
        return '%s="%s"' % (head, data.replace("\\", "\\\\").replace('"', '\\"'))
    if rtype == REG_DWORD and isinstance(data, int):
        return "%s=dword:%08x" % (head, data)
    if rtype in (REG_EXPAND_SZ,):
        raw = (data + "\0").encode(codec, errors="replace")
    elif rtype == REG_MULTI_SZ:
        raw = "".join(s + "\0" for s in data).encode(codec, errors="replace") + b"\0"
    elif isinstance(data, str):
        raw = data.encode(codec, errors="replace")
    else:
        raw = data
    kind = "hex" if rtype == REG_BINARY else "hex(%x)" % rtype
    return "%s=%s:%s" % (head, kind, ",".join("%02x" % b for b in raw))


def write_reg(reg, codec, deletions=(), skip=None):
    """REGEDIT4 text (CRLF) of a registry; deletions come first (keys, then
    values, each under its key)."""
    lines = ["REGEDIT4", ""]
    for d in deletions:
        if d[0] == "key":
            lines += ["[-%s]" % d[1], ""]
    for d in deletions:
        if d[0] == "value":
            lines += ["[%s]" % d[1], value_head(d[2]) + "=-", ""]
    for low in sorted(reg):
        key = reg[low]
        lines.append("[%s]" % key.path)
        for vlow in sorted(key.values):
            name, rtype, data = key.values[vlow]
            if skip and skip(key.path, name):
                continue
            lines.append(encode_value_line(name, rtype, data, codec))
        lines.append("")
    return ("\r\n".join(lines) + "\r\n").encode(codec, errors="replace")


class WineRegistry:
    """Wine's registry files, read lazily: a file holds thousands of keys
    and a case looks at a few, so each key is parsed when first asked for.
    Changed keys are found by comparing the keys' text."""

    HEADER = re.compile(r"\[(.*)\](?: \d+)?\s*$")

    def __init__(self):
        self.blocks = {}     # lower path -> (path, root, text of the key's lines, values part only)
        self.parsed = {}
        self.parents = {}    # lower path -> path, keys that only have subkeys
        self.text_map = None

    def add_file(self, text, root):
        for block in re.split(r"\n(?=\[)", text):
            if not block.startswith("["):
                continue
            head, _, body = block.partition("\n")
            m = self.HEADER.match(head)
            if not m:
                continue
            name = m.group(1)
            if re.search(r"\\[^\\]", name.replace("\\\\", "")):
                name = read_quoted('"' + name.replace('"', '\\"') + '"', 0, True)[0]
            else:
                name = name.replace("\\\\", "\\")
            path = root + ("\\" + name if name else "")
            values = "\n".join(l for l in body.split("\n") if l and not l.startswith("#time="))
            self.blocks[path.lower()] = (path, root, block, values)
        for low, (path, _, _, _) in list(self.blocks.items()):
            while "\\" in path:
                path = path.rsplit("\\", 1)[0]
                pl = path.lower()
                if pl in self.blocks or pl in self.parents:
                    break
                self.parents[pl] = path

    def __contains__(self, low):
        return low in self.blocks or low in self.parents

    def __iter__(self):
        yield from self.blocks
        yield from self.parents

    def get(self, low, default=None):
        if low in self.parsed:
            return self.parsed[low]
        if low in self.blocks:
            path, root, block, _ = self.blocks[low]
            rel = block[1:].split("\n", 1)
            text = "[" + rel[0] + ("\n" + rel[1] if len(rel) > 1 else "")
            reg, _ = parse_reg(text, "registry of the prefix", wine_prefix=root)
            key = reg.get(low) or RegKey(path)
            if self.text_map:
                map_key_texts(key, self.text_map)
        elif low in self.parents:
            key = RegKey(self.parents[low])
        else:
            return default
        self.parsed[low] = key
        return key

    def __getitem__(self, low):
        key = self.get(low)
        if key is None:
            raise KeyError(low)
        return key


def map_key_texts(key, text):
    for vlow, (name, rtype, data) in list(key.values.items()):
        if rtype in (REG_SZ, REG_EXPAND_SZ):
            key.values[vlow] = (name, rtype, text(data))
        elif rtype == REG_MULTI_SZ:
            key.values[vlow] = (name, rtype, tuple(text(x) for x in data))


def changed_keys(before, after):
    """Keys added, removed or changed from before to after."""
    if isinstance(before, WineRegistry) and isinstance(after, WineRegistry):
        out = {low for low, b in after.blocks.items() if low not in before.blocks or before.blocks[low][3] != b[3]}
        out |= {low for low in before.blocks if low not in after}
        out |= {low for low in after.parents if low not in before}
        out |= {low for low in before.parents if low not in after}
        return out
    out = {low for low in after if low not in before or before.get(low).values != after.get(low).values}
    return out | {low for low in before if low not in after}


def raw_pending(text, codec, wine):
    """The PendingFileRenameOperations strings with empty ones kept."""
    m = re.search(r"(?im)^\[(?:HKEY_LOCAL_MACHINE\\\\?)?System\\\\?CurrentControlSet\\\\?Control\\\\?Session Manager\][^\n]*\n", text)
    if not m:
        return None
    body = text[m.end():]
    nxt = re.search(r"(?m)^\[", body)
    body = body[:nxt.start()] if nxt else body
    for line in _logical_lines(body):
        s = line.strip()
        if s.lower().startswith('"pendingfilerenameoperations"='):
            rest = s.split("=", 1)[1].strip()
            if wine and rest.startswith("str(7):"):
                data, _ = read_quoted(rest, 7, True)
                parts = data.split("\0")
            elif rest.lower().startswith("hex(7):"):
                raw = bytes(int(b, 16) for b in re.split(r"[,\s\\]+", rest[7:]) if b)
                parts = raw.decode("utf-16-le" if wine else codec, errors="replace").split("\0")
            else:
                return None
            while parts and parts[-1] == "":
                parts.pop()
            if len(parts) % 2:
                parts.append("")
            return parts
    return None
