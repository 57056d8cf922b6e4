#!/usr/bin/env python3
"""Runs every scenario natively (winsim) and under Wine, on each platform
version it names, and checks that both end in the same state and in the state
the scenario expects.

For one scenario and one platform version (a "case"):
  1. the scenario's image is composed (base image, overlay, machine.ini
     settings, the platform's version);
  2. native: build/native/bin/migrate --machine COPY --deploy --check runs on a
     copy, with QVNMUI_MESSAGE_LOG=C:\\msglog.txt;
  3. Wine: a copy of the run's template prefix receives the image (registry,
     drive files, attributes, Windows version, language), the Windows build is
     laid where ProgramPath says, the files in use are held by the fixture
     program, which then starts migrate.exe with the exact command line;
  4. the end states are read back into one form and compared with each other
     (after the rules of known-differences.ini) and with the expectations;
  5. when the scenario asks for it, both machines are restarted (Wine:
     wineboot -r; native: the pending operations carried out here) and
     compared again.

Standard library only. See tests/scenarios/README.md for the scenario format.
"""

import argparse
import concurrent.futures
import fnmatch
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE_DIR = os.path.join(ROOT, "tests", "wine")
SCENARIO_DIR = os.path.join(ROOT, "tests", "scenarios")
MACHINES_DIR = os.path.join(ROOT, "examples", "machines")
MESSAGE_LOG = "C:\\msglog.txt"
SESSION_MANAGER = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Session Manager"
PENDING_VALUE = "PendingFileRenameOperations"
WINE_USER_UID = 65534  # the user Wine runs as when the runner is root ("nobody")

REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ = 1, 2, 3, 4, 7
ROOT_ALIASES = {
    "HKLM": "HKEY_LOCAL_MACHINE", "HKCU": "HKEY_CURRENT_USER", "HKU": "HKEY_USERS",
    "HKCR": "HKEY_LOCAL_MACHINE\\Software\\Classes",
    "HKEY_CLASSES_ROOT": "HKEY_LOCAL_MACHINE\\Software\\Classes",
}


class HarnessError(Exception):
    """A problem with the harness's own input or set-up (not a difference)."""


# --------------------------------------------------------------------------
# Small text formats


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def read_text(path, encoding="utf-8"):
    return read_bytes(path).decode(encoding)


def parse_sections(text, where):
    """Splits an INI-like text into [(header, [(lineno, line)])]. Headers are
    lines "[...]" at the start of a line; ';' and '#' at the start of a line
    are comments. Lines keep their leading white space."""
    sections = []
    current = None
    for lineno, raw in enumerate(text.splitlines(), 1):
        line = raw.rstrip("\r\n")
        if not line.strip() or line.lstrip().startswith((";", "#")) and not line.startswith(" "):
            continue
        if line.startswith("[") and line.rstrip().endswith("]"):
            current = (line.strip()[1:-1].strip(), [])
            sections.append(current)
            continue
        if current is None:
            raise HarnessError("%s:%d: text before the first [section]" % (where, lineno))
        current[1].append((lineno, line))
    return sections


def key_values(lines, where, verbatim=()):
    """key=value lines; keys named in verbatim keep everything after '='."""
    out = []
    for lineno, line in lines:
        if "=" not in line:
            raise HarnessError("%s:%d: expected key=value: %s" % (where, lineno, line))
        key, value = line.split("=", 1)
        key = key.strip()
        if key.lower() not in verbatim:
            value = value.strip()
        out.append((key, value))
    return out


def read_ini(path, encoding="utf-8"):
    """A plain INI file as [(section, [(key, value)])], order kept."""
    out = []
    for header, lines in parse_sections(read_text(path, encoding), path):
        out.append((header, key_values(lines, path)))
    return out


def image_codec(data):
    """The Python codec of an image's ANSI code page, from its machine.ini."""
    return "cp932" if re.search(rb"(?mi)^\s*CodePage\s*=\s*932\s*$", data) else "cp1252"


def read_machine_ini(path):
    """An image's machine.ini, whose paths are in the image's code page (as
    winsim reads and writes it)."""
    return read_ini(path, image_codec(read_bytes(path)))


def unescape_c(text):
    """Undoes C escapes: \\\\ \\" \\t \\r \\n \\0 \\xHH."""
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            if n == "x" and re.match(r"[0-9a-fA-F]{2}", text[i + 2:i + 4]):
                out.append(chr(int(text[i + 2:i + 4], 16)))
                i += 4
                continue
            out.append({"t": "\t", "r": "\r", "n": "\n", "0": "\0"}.get(n, n))
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def quote_pair(a, b, escape=False):
    """Two long texts shown from a little before where they first differ."""
    if a is None or b is None or (len(a) <= 160 and len(b) <= 160):
        return (quote(a, escape) if a is not None else "nothing"), (quote(b, escape) if b is not None else "nothing")
    i = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
    start = max(0, i - 40)
    return "..." + quote(a[start:], escape), "..." + quote(b[start:], escape)


def quote(text, escape=True):
    """A short readable form of a text for difference lines. Message log
    lines are escaped already: escape=False shows them with " | " for tabs."""
    if not escape:
        text = text.replace("\t", " | ")
        return '"' + (text[:150] + "...(%d characters)" % len(text) if len(text) > 160 else text) + '"'
    text = text.replace("\\", "\\\\").replace('"', '\\"').replace("\r", "\\r").replace("\n", "\\n")
    text = text.replace("\t", "\\t").replace("\0", "\\0")
    if len(text) > 160:
        text = text[:150] + "...(%d characters)" % len(text)
    return '"' + text + '"'


# --------------------------------------------------------------------------
# Registry: one model for the image's REGEDIT4 files and Wine's registry files.
#
# A registry is {lower key path: RegKey}; a value's data is a str for REG_SZ
# and REG_EXPAND_SZ (one ending NUL dropped), a tuple of str for REG_MULTI_SZ,
# an int for REG_DWORD and bytes for every other type.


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


def _read_quoted(text, pos, wine):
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
        text, _ = _read_quoted(rest, 0, wine)
        return REG_SZ, text
    m = re.match(r"str\((\d+)\):", rest)
    if wine and m:
        text, _ = _read_quoted(rest, m.end(), wine)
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
                name = _read_quoted('"' + name.replace('"', '\\"') + '"', 0, True)[0]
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
                name, end = _read_quoted(s, 0, wine)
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


def encode_value_line(name, rtype, data, codec):
    head = "@" if name == "" else '"%s"' % name.replace("\\", "\\\\").replace('"', '\\"')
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
    """REGEDIT4 text (CRLF) of a registry; deletions come first."""
    lines = ["REGEDIT4", ""]
    for d in deletions:
        if d[0] == "key":
            lines += ["[-%s]" % d[1], ""]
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
                name = _read_quoted('"' + name.replace('"', '\\"') + '"', 0, True)[0]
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


# --------------------------------------------------------------------------
# Profiles (INI files) compared by their entries


def parse_profile(data, codec):
    """{lower section: (section, [(key, value)])}; lines without '=' are
    kept as keys with value None."""
    text = data.decode(codec, errors="replace")
    if text.startswith("\ufeff"):
        text = text[1:]
    out = {}
    current = None
    for line in text.splitlines():
        s = line.strip()
        if not s or s.startswith(";"):
            continue
        if s.startswith("[") and "]" in s:
            name = s[1:s.index("]")].strip()
            current = out.setdefault(name.lower(), (name, []))
            continue
        if current is None:
            current = out.setdefault("", ("", []))
        if "=" in s:
            k, v = s.split("=", 1)
            current[1].append((k.strip(), v.strip()))
        else:
            current[1].append((s, None))
    return out


def profile_entries(profile, norm=None):
    """{(lower section, lower key): [values]} with the names as spelled;
    norm, when given, is applied to the keys and values first."""
    out = {}
    for low, (section, entries) in profile.items():
        for k, v in entries:
            if norm:
                k, v = norm(k), (norm(v) if v else v)
            out.setdefault((low, k.lower()), (section, k, []))[2].append(v)
    return out


# --------------------------------------------------------------------------
# Machine images


def drive_dirs(image):
    """{'c': host folder} for each drive_X folder of an image."""
    out = {}
    for name in os.listdir(image):
        m = re.fullmatch(r"drive_([a-zA-Z])", name)
        if m and os.path.isdir(os.path.join(image, name)):
            out[m.group(1).lower()] = os.path.join(image, name)
    return out


def split_win(path):
    m = re.match(r"([A-Za-z]):\\?(.*)", path)
    if not m:
        raise HarnessError("not a drive path: %s" % path)
    return m.group(1).lower(), [p for p in m.group(2).split("\\") if p]


def host_path_ci(root, parts, create_parents=False):
    """The host path of parts under root, matching existing names without
    regard to case; missing names are used as given."""
    cur = root
    for i, part in enumerate(parts):
        match = None
        if os.path.isdir(cur):
            low = part.lower()
            for name in os.listdir(cur):
                if name.lower() == low:
                    match = name
                    break
        cur = os.path.join(cur, match or part)
        if create_parents and i < len(parts) - 1 and not os.path.isdir(cur):
            os.makedirs(cur)
    return cur


def merge_tree(src, dst, skip=None):
    """Copies src into dst, merging folders whose names differ only in case.
    skip(relparts) leaves a file out. Gives the list of files left out."""
    skipped = []

    def walk(s, d, rel):
        os.makedirs(d, exist_ok=True)
        existing = {n.lower(): n for n in os.listdir(d)}
        for name in sorted(os.listdir(s)):
            sp = os.path.join(s, name)
            dp = os.path.join(d, existing.get(name.lower(), name))
            if os.path.isdir(sp) and not os.path.islink(sp):
                if os.path.exists(dp) and not os.path.isdir(dp):
                    os.remove(dp)
                walk(sp, dp, rel + [name])
            elif skip and skip(rel + [name]):
                skipped.append((sp, rel + [name]))
            else:
                if os.path.isdir(dp):
                    shutil.rmtree(dp)
                shutil.copyfile(sp, dp)

    walk(src, dst, [])
    return skipped


def host_name(name, codec):
    """The host spelling of a Windows file name in a machine image: its bytes
    in the image's code page, as winsim keeps names."""
    return os.fsdecode(name.encode(codec))


def windows_name(host, codec):
    """A file name of a machine image (its code-page bytes) as text."""
    return os.fsencode(host).decode(codec, errors="replace")


def lay_drive(src, letter, dst, fmap, skip=None, codec="cp1252"):
    """Copies an image's drive folder into a Wine drive folder, merging names
    that differ only in case; a folder of the image that Wine keeps elsewhere
    (fmap: [(Wine's folder, the image's)]) is laid into Wine's. Names go from
    the image's code-page bytes to Wine's (UTF-8) spelling. skip(parts)
    leaves a file out. Gives [(host source, target parts)] left out."""
    skipped = []
    back = [(split_win(mine)[1], split_win(w)[1]) for w, mine in fmap if split_win(mine)[0] == letter]

    def place(parts):
        for mine, w in back:
            if [p.lower() for p in parts[:len(mine)]] == [p.lower() for p in mine]:
                return w + parts[len(mine):]
        return parts

    for dirpath, dirnames, filenames in os.walk(src):
        dirnames.sort()
        rel = os.path.relpath(dirpath, src)
        parts = [] if rel == "." else [windows_name(p, codec) for p in rel.split(os.sep)]
        target = place(parts)
        host_dir = host_path_ci(dst, target, create_parents=True)
        os.makedirs(host_dir, exist_ok=True)
        for name in sorted(filenames):
            tparts = target + [windows_name(name, codec)]
            if skip and skip(tparts):
                skipped.append((os.path.join(dirpath, name), tparts))
                continue
            host = host_path_ci(dst, tparts)
            if os.path.isdir(host):
                shutil.rmtree(host)
            shutil.copyfile(os.path.join(dirpath, name), host)
    return skipped


class FileEntry:
    __slots__ = ("path", "host", "is_dir", "meta")

    def __init__(self, path, host, is_dir, meta):
        self.path, self.host, self.is_dir, self.meta = path, host, is_dir, meta


def scan_drives(drives, codec=None):
    """{lower Windows path: FileEntry} for every file and folder of the drives
    ({'c': host folder}). meta tells a changed file from an unchanged one.
    codec: the code page of a machine image's host names; None for Wine's
    drives, whose names are UTF-8."""
    out = {}
    name_of = (lambda n: windows_name(n, codec)) if codec else (lambda n: n)
    for letter, root in drives.items():
        for dirpath, dirnames, filenames in os.walk(root):
            rel = os.path.relpath(dirpath, root)
            base = letter.upper() + ":" + ("" if rel == "." else "\\" + "\\".join(name_of(p) for p in rel.split(os.sep)))
            for name in dirnames + filenames:
                host = os.path.join(dirpath, name)
                path = base + "\\" + name_of(name)
                try:
                    st = os.lstat(host)
                except OSError:
                    continue
                is_dir = os.path.isdir(host)
                meta = None if is_dir else (st.st_size, st.st_mtime_ns, st.st_ino)
                out[path.lower()] = FileEntry(path, host, is_dir, meta)
    return out


def base_folder(scenario):
    """The folder of a scenario's base image: Base=NAME is
    tests/scenarios/bases/NAME, Base=@NAME the sample image
    examples/machines/NAME (the demo image is @demo)."""
    if scenario.base.startswith("@"):
        return os.path.join(MACHINES_DIR, scenario.base[1:])
    return os.path.join(SCENARIO_DIR, "bases", scenario.base)


def compose_image(scenario, platform, dest):
    """Writes the scenario's starting image for a platform into dest. Gives
    (machine sections, registry, registry deletions, code page name)."""
    base = base_folder(scenario)
    if not os.path.isfile(os.path.join(base, "machine.ini")):
        raise HarnessError("%s: base image %s has no machine.ini" % (scenario.name, scenario.base))
    overlay = os.path.join(scenario.folder, "overlay")
    os.makedirs(dest)
    sections = scenario_sections(scenario, platform)
    codec = "cp932" if section_value(sections, "Machine", "CodePage") == "932" else "cp1252"
    # The registry: the base's, then the overlay's additions and deletions.
    reg, deletions = {}, []
    for folder in (base, overlay):
        f = os.path.join(folder, "registry.reg")
        if os.path.isfile(f):
            other, dels = parse_reg(read_bytes(f).decode(codec), f, codec)
            apply_reg(reg, other, dels)
            deletions += dels
    with open(os.path.join(dest, "machine.ini"), "wb") as f:
        f.write(format_ini(sections).encode(codec))
    with open(os.path.join(dest, "registry.reg"), "wb") as f:
        f.write(write_reg(reg, codec))
    for folder in (base, overlay):
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            if re.fullmatch(r"drive_[a-zA-Z]", name):
                merge_tree(os.path.join(folder, name), os.path.join(dest, name.lower()))
            elif name not in ("machine.ini", "registry.reg") and folder == overlay:
                pass
            elif name not in ("machine.ini", "registry.reg", "README.md"):
                src = os.path.join(folder, name)
                if os.path.isfile(src):
                    shutil.copyfile(src, os.path.join(dest, name))
    remove_paths(scenario, dest, codec)
    if not os.path.isdir(os.path.join(dest, "drive_c")):
        os.makedirs(os.path.join(dest, "drive_c"))
    return sections, reg, deletions, codec


def remove_paths(scenario, dest, codec):
    """Leaves out of the composed image the files and folders that the
    scenario's [Remove] section names (a base's file this scenario lacks)."""
    for lineno, path in scenario.remove:
        letter, parts = split_win(path)
        drive = os.path.join(dest, "drive_" + letter)
        host = host_path_ci(drive, [host_name(p, codec) for p in parts])
        if not parts or not os.path.lexists(host):
            raise HarnessError("%s: [Remove] line %d: %s is not in the image" % (scenario.name, lineno, path))
        if os.path.isdir(host) and not os.path.islink(host):
            shutil.rmtree(host)
        else:
            os.remove(host)


def scenario_sections(scenario, platform=None):
    """machine.ini of a scenario's image: the base's, the overlay's, the
    scenario's sections, then the platform's version."""
    base = base_folder(scenario)
    overlay = os.path.join(scenario.folder, "overlay")
    sections = [(s, list(kv)) for s, kv in read_machine_ini(os.path.join(base, "machine.ini"))]
    if os.path.isfile(os.path.join(overlay, "machine.ini")):
        merge_sections(sections, read_machine_ini(os.path.join(overlay, "machine.ini")))
    merge_sections(sections, scenario.machine)
    if platform is not None:
        merge_sections(sections, [("Machine", [("Platform", platform["Platform"]), ("Version", platform["Version"])])])
    return sections


def wine_language(sections):
    """The language Wine is started in: the UI language, or Japanese for
    code page 932 (Wine takes the ANSI code page from the locale)."""
    if section_value(sections, "Machine", "CodePage") == "932":
        return "ja"
    return section_value(sections, "Machine", "UILanguage", "en")


def merge_sections(sections, more):
    for name, kv in more:
        target = next((s for s in sections if s[0].lower() == name.lower()), None)
        if target is None:
            target = (name, [])
            sections.append(target)
        for k, v in kv:
            for i, (k2, _) in enumerate(target[1]):
                if k2.lower() == k.lower():
                    target[1][i] = (k2, v)
                    break
            else:
                target[1].append((k, v))


def section_value(sections, section, key, default=None):
    for name, kv in sections:
        if name.lower() == section.lower():
            for k, v in kv:
                if k.lower() == key.lower():
                    return v
    return default


def section_items(sections, section):
    for name, kv in sections:
        if name.lower() == section.lower():
            return kv
    return []


def format_ini(sections):
    out = []
    for name, kv in sections:
        out.append("[%s]" % name)
        out += ["%s=%s" % (k, v) for k, v in kv]
        out.append("")
    return "\r\n".join(out) + "\r\n"


# --------------------------------------------------------------------------
# End states


class State:
    """A machine's state in one form for both runs."""

    def __init__(self, side):
        self.side = side           # "native" or "wine"
        self.registry = {}
        self.files = {}            # lower path -> FileEntry
        self.attributes = {}       # lower path -> set of letters R H S A
        self.messages = None       # list of log lines, None when no log
        self.codec = "cp1252"
        self.windows_dir = "C:\\windows"
        self.system_dir = "C:\\windows\\system32"
        self.pending_raw = None    # PendingFileRenameOperations, empty strings kept
        self.text_map = None       # Wine's folders read as the image's
        self._cache = {}

    def data(self, low):
        e = self.files.get(low)
        if e is None or e.is_dir:
            return None
        if low not in self._cache:
            try:
                self._cache[low] = read_bytes(e.host)
            except OSError:
                self._cache[low] = None
        return self._cache[low]

    def value(self, key, name):
        k = self.registry.get(key.lower())
        if k is None:
            return None
        return k.values.get(name.lower())

    def pending(self):
        """Operations left for the next restart: [(from, to)], to "" for a
        delete; from the registry value and from wininit.ini [Rename]."""
        out = []
        items = self.pending_raw or []
        for i in range(0, len(items) - 1, 2):
            out.append((strip_nt(items[i]), strip_nt(items[i + 1])))
        ini = self.data((self.windows_dir + "\\wininit.ini").lower())
        if ini is not None:
            prof = parse_profile(ini, self.codec)
            for k, v in prof.get("rename", ("", []))[1]:
                if v is None:
                    continue
                out.append((v, "" if k.upper() == "NUL" else k))
        return out


def strip_nt(path):
    path = path.lstrip("!")
    return path[4:] if path.startswith("\\??\\") else path


def read_image_state(image, side="native"):
    st = State(side)
    sections = read_machine_ini(os.path.join(image, "machine.ini"))
    st.codec = "cp932" if section_value(sections, "Machine", "CodePage") == "932" else "cp1252"
    st.windows_dir = section_value(sections, "Machine", "WindowsDir", "C:\\WINDOWS")
    st.system_dir = section_value(sections, "Machine", "SystemDir", st.windows_dir + "\\system32")
    reg_file = os.path.join(image, "registry.reg")
    if os.path.isfile(reg_file):
        raw = read_bytes(reg_file).decode(st.codec, errors="replace")
        st.registry, _ = parse_reg(raw, reg_file, st.codec)
        st.pending_raw = raw_pending(raw, st.codec, wine=False)
    st.files = scan_drives(drive_dirs(image), st.codec)
    attrs = {k.lower(): v for k, v in section_items(sections, "Attributes")}
    for low, e in st.files.items():
        letters = attrs.get(low)
        st.attributes[low] = set(letters.upper()) if letters is not None else (set() if e.is_dir else {"A"})
    log = st.files.pop(MESSAGE_LOG.lower(), None)
    st.messages = read_log(log.host, st.codec) if log else None
    return st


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
                data, _ = _read_quoted(rest, 7, True)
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


def read_log(host, codec):
    data = read_bytes(host).decode(codec, errors="replace")
    return [line for line in data.split("\r\n") if line] if data else []


# --------------------------------------------------------------------------
# Scenarios


class Scenario:
    def __init__(self, name):
        self.name = name
        self.folder = os.path.join(SCENARIO_DIR, name)
        self.description = ""
        self.base = None
        self.command_line = ""
        self.platforms = None
        self.deploy = True
        self.restart = False
        self.machine = []        # [(section, [(k, v)])] for machine.ini
        self.remove = []         # [(lineno, Windows path)] left out of the base
        self.expect = []         # [(phase, kind, filter, [(lineno, line)])]


MACHINE_SECTIONS = ("machine", "inuse", "environment", "attributes", "shortnames", "programmanager")
EXPECT_KINDS = ("registry", "files", "profile", "messages", "pending")


def load_scenario(name, platforms):
    sc = Scenario(name)
    path = os.path.join(sc.folder, "scenario.ini")
    for header, lines in parse_sections(read_text(path), path):
        head, _, filt = header.partition(":")
        head = head.strip()
        low = head.lower()
        if low == "scenario":
            for k, v in key_values(lines, path, verbatim=("commandline",)):
                kl = k.lower()
                if kl == "description":
                    sc.description = v
                elif kl == "base":
                    sc.base = v
                elif kl == "commandline":
                    sc.command_line = v
                elif kl == "platforms":
                    sc.platforms = expand_platforms(v, platforms, path)
                elif kl == "deploy":
                    sc.deploy = v == "1"
                elif kl == "restart":
                    sc.restart = v == "1"
                else:
                    raise HarnessError("%s: unknown setting %s" % (path, k))
        elif low in MACHINE_SECTIONS:
            sc.machine.append((head, key_values(lines, path)))
        elif low == "remove":
            sc.remove += [(lineno, line.strip()) for lineno, line in lines]
        elif "." in low and low.split(".", 1)[0] in ("expect", "restart") and low.split(".", 1)[1] in EXPECT_KINDS:
            phase, kind = low.split(".", 1)
            sc.expect.append((phase, kind, filt.strip(), lines))
        else:
            raise HarnessError("%s: unknown section [%s]" % (path, header))
    if not sc.base:
        raise HarnessError("%s: no Base= in [Scenario]" % path)
    if sc.platforms is None:
        sc.platforms = expand_platforms("default", platforms, path)
    if any(phase == "restart" for phase, _, _, _ in sc.expect):
        sc.restart = True
    return sc


def expand_platforms(text, platforms, where):
    out = []
    for tok in text.replace(",", " ").split():
        drop = tok.startswith(("-", "!"))
        tok = tok.lstrip("-!+")
        if tok == "default":
            names = platforms["Default"]["Platforms"].split()
        elif tok in platforms and tok != "Default":
            names = [tok]
        elif tok in ("9x", "nt"):
            names = [n for n, p in platforms.items() if p.get("Family") == tok]
        else:
            raise HarnessError("%s: unknown platform %s" % (where, tok))
        for n in names:
            if drop and n in out:
                out.remove(n)
            elif not drop and n not in out:
                out.append(n)
    return out


def filter_matches(filt, platform_name, platform):
    """A section filter: platform names and families (9x, nt), '!' to exclude."""
    if not filt:
        return True
    toks = filt.replace(",", " ").split()
    yes = [t for t in toks if not t.startswith("!")]
    no = [t[1:] for t in toks if t.startswith("!")]
    hit = lambda t: t == platform_name or t == platform.get("Family")
    if any(hit(t) for t in no):
        return False
    return not yes or any(hit(t) for t in yes)


# --------------------------------------------------------------------------
# Expectations


def check_expectations(sc, phase, platform_name, platform, st, start, known=None):
    """Lines saying how st (a State) misses the scenario's expectations for
    phase ("expect" or "restart"). start is the starting State. known, for
    the Wine run, normalises messages and pending paths on both sides."""
    problems = []
    for ph, kind, filt, lines in sc.expect:
        if ph != phase or not filter_matches(filt, platform_name, platform):
            continue
        where = "%s [%s.%s]" % (sc.name, ph, kind)
        if kind in ("messages", "pending"):
            problems += globals()["expect_" + kind](lines, st, start, where, known)
        else:
            problems += globals()["expect_" + kind](lines, st, start, where)
    return problems


def expect_registry(lines, st, start, where):
    out = []
    key = None
    for lineno, line in lines:
        if not line.startswith((" ", "\t")):
            s = line.strip()
            absent = s.startswith("-")
            key = canonical_key(s.lstrip("-"))
            have = key.lower() in st.registry
            if absent and have:
                out.append("registry key %s: expected absent, present" % key)
            elif not absent and not have:
                out.append("registry key %s: expected present, absent" % key)
            continue
        if key is None:
            raise HarnessError("%s:%d: a value before any key" % (where, lineno))
        s = line.strip()
        if s.startswith("@"):
            name, rest = "", s[1:].lstrip()
        else:
            name, end = _read_quoted(s, 0, False)
            rest = s[end:].lstrip()
        rest = rest[1:].strip() if rest.startswith("=") else rest
        have = st.value(key, name)
        label = 'registry %s "%s"' % (key, name) if name else "registry %s @" % key
        if rest == "*":
            if have is None:
                out.append("%s: expected present, absent" % label)
            continue
        want = parse_value_text(rest, False, st.codec)
        if want is None:
            if have is not None:
                out.append("%s: expected absent, got %s" % (label, format_value(have[1], have[2])))
        elif have is None:
            out.append("%s: expected %s, absent" % (label, format_value(*want)))
        elif (have[1], have[2]) != want:
            out.append("%s: expected %s, got %s" % (label, format_value(*want), format_value(have[1], have[2])))
    return out


def _split_expect(line, where, lineno):
    if " = " not in line:
        raise HarnessError("%s:%d: expected PATH = WHAT" % (where, lineno))
    path, what = line.rsplit(" = ", 1)
    return path.strip(), what.strip()


def expect_files(lines, st, start, where):
    out = []
    for lineno, line in lines:
        path, what = _split_expect(line, where, lineno)
        low = path.lower()
        e = st.files.get(low)
        if what == "present":
            if e is None:
                out.append("file %s: expected present, absent" % path)
        elif what == "absent":
            if e is not None:
                out.append("file %s: expected absent, present" % path)
        elif what == "unchanged":
            before = start.data(low)
            if e is None or st.data(low) != before:
                out.append("file %s: expected unchanged, %s" % (path, "absent" if e is None else "changed"))
        elif what.startswith("copy of "):
            # Byte for byte the file that the starting image holds at the
            # named path: a backup equals the file as it was.
            source = what[len("copy of "):].strip()
            want = start.data(source.lower())
            if want is None:
                raise HarnessError("%s:%d: the starting image has no %s" % (where, lineno, source))
            got = st.data(low)
            if got != want:
                out.append("file %s: expected a copy of %s as it was, %s" % (
                    path, source, "absent" if got is None else "got " + quote(got.decode(st.codec, "replace"))))
        elif what.startswith("text "):
            want = unescape_c(what[5:].strip()[1:-1]).encode(st.codec, errors="replace")
            got = st.data(low)
            if got != want:
                out.append("file %s: expected text %s, %s" % (
                    path, quote(want.decode(st.codec)), "absent" if got is None else "got " + quote(got.decode(st.codec, "replace"))))
        elif what.startswith("attributes "):
            want = set(what.split(None, 1)[1].upper()) if len(what.split()) > 1 else set()
            if e is None:
                out.append("file %s: expected attributes %s, absent" % (path, "".join(sorted(want))))
            elif st.attributes.get(low, set()) - {"A"} != want - {"A"}:
                out.append("file %s: expected attributes %s, got %s" % (
                    path, "".join(sorted(want)) or "none", "".join(sorted(st.attributes.get(low, set()))) or "none"))
        else:
            raise HarnessError("%s:%d: unknown file expectation %s" % (where, lineno, what))
    return out


def expect_profile(lines, st, start, where):
    out = []
    prof = None
    path = None
    for lineno, line in lines:
        if not line.startswith((" ", "\t")):
            path = line.strip()
            data = st.data(path.lower())
            prof = parse_profile(data, st.codec) if data is not None else None
            if prof is None:
                out.append("profile %s: expected present, absent" % path)
            continue
        if path is None:
            raise HarnessError("%s:%d: an entry before any file" % (where, lineno))
        if prof is None:
            continue
        m = re.match(r"\s*\[([^\]]*)\]\s*(.*)$", line)
        if not m:
            raise HarnessError("%s:%d: expected [Section] key=value" % (where, lineno))
        section, rest = m.group(1), m.group(2).strip()
        sec = prof.get(section.lower())
        if rest in ("", "=-"):
            if rest == "" and sec is None:
                out.append("profile %s [%s]: expected present, absent" % (path, section))
            elif rest == "=-" and sec is not None:
                out.append("profile %s [%s]: expected absent, present" % (path, section))
            continue
        k, _, v = rest.partition("=")
        k, v = k.strip(), v.strip()
        got = [val for key, val in (sec[1] if sec else []) if key.lower() == k.lower()]
        label = "profile %s [%s] %s" % (path, section, k)
        if v == "-":
            if got:
                out.append("%s: expected absent, got %s" % (label, quote(str(got[0]))))
        elif not got:
            out.append("%s: expected %s, absent" % (label, quote(v)))
        elif got[0] != v:
            out.append("%s: expected %s, got %s" % (label, quote(v), quote(str(got[0]))))
    return out


def expect_messages(lines, st, start, where, known=None):
    want = []
    for lineno, line in lines:
        s = line.strip()
        if s == "none":
            continue
        parts = [p.strip() for p in s.split(" | ")]
        if len(parts) != 3:
            raise HarnessError("%s:%d: expected STYLE | caption | text" % (where, lineno))
        want.append("\t".join(parts))
    got = st.messages or []
    if known is not None:
        want = [known.norm_message(l) for l in want]
        got = [known.norm_message(l) for l in got]
    if got == want:
        return []
    out = ["message log: expected %d line(s), got %d" % (len(want), len(got))]
    for i in range(max(len(want), len(got))):
        w = want[i] if i < len(want) else None
        g = got[i] if i < len(got) else None
        if w != g:
            qw, qg = quote_pair(w, g)
            out.append("  line %d: expected %s, got %s" % (i + 1, qw, qg))
    return out


def expect_pending(lines, st, start, where, known=None):
    """Pending operations in order; '*' and '?' in an expected path match
    any text (a temporary file's name)."""
    want = []
    for lineno, line in lines:
        s = line.strip()
        if s == "none":
            continue
        if " -> " not in s:
            raise HarnessError("%s:%d: expected FROM -> TO" % (where, lineno))
        a, b = s.split(" -> ", 1)
        b = b.strip()
        want.append((a.strip(), "" if b == "(delete)" else b))
    got = st.pending()
    norm = (lambda p: known.norm_text(known.norm_path(p.lower())).lower()) if known else (lambda p: p.lower())
    ok = len(got) == len(want) and all(
        fnmatch.fnmatchcase(norm(ga), norm(wa)) and fnmatch.fnmatchcase(norm(gb), norm(wb))
        for (ga, gb), (wa, wb) in zip(got, want))
    if ok:
        return []
    fmt = lambda ops: ", ".join("%s -> %s" % (a, b or "(delete)") for a, b in ops) or "none"
    return ["pending renames: expected %s, got %s" % (fmt(want), fmt(got))]


# --------------------------------------------------------------------------
# Known differences


class KnownDifferences:
    """The rules of known-differences.ini (see the file for each reason)."""

    def __init__(self, path):
        self.text_rules = []      # (name, regex, replacement): registry strings, profile values, messages
        self.path_rules = []      # (name, regex, replacement): file paths
        self.message_rules = []   # (name, regex, replacement): message log lines
        self.ignore_attributes = set()
        self.ignore_files = []    # (name, glob) Wine-only files
        self.ignore_registry = [] # (name, glob) Wine-only keys or "key|value"
        self.skip_wine = []       # (name, section, key, value, reason)
        self.folders = []         # (name, machine.ini setting, Wine's folder)
        self.open_loaded_on = set()  # platform families whose loaded files the fixture also opens
        self.names = []
        for name, kv in read_ini(path):
            d = {k.lower(): v for k, v in kv}
            if not d.get("reason"):
                raise HarnessError("%s: [%s] gives no Reason" % (path, name))
            self.names.append(name)
            for k, v in kv:
                kl = k.lower()
                if kl in ("text", "path", "message"):
                    pat, _, rep = v.partition(" => ")
                    rule = (name, re.compile(pat), rep)
                    {"text": self.text_rules, "path": self.path_rules, "message": self.message_rules}[kl].append(rule)
                elif kl == "ignoreattribute":
                    self.ignore_attributes |= set(v.upper())
                elif kl == "ignorefile":
                    self.ignore_files.append((name, v.lower()))
                elif kl == "ignoreregistry":
                    self.ignore_registry.append((name, v.lower()))
                elif kl == "mapfolder":
                    setting, _, folder = v.partition(":")
                    self.folders.append((name, setting.strip(), folder.strip()))
                elif kl == "openloadedon":
                    self.open_loaded_on |= set(v.split())
                elif kl == "skipwinewhen":
                    m = re.fullmatch(r"\[(\w+)\]\s*(\w+)\s*=\s*(.*)", v)
                    if not m:
                        raise HarnessError("%s: [%s] SkipWineWhen=[Section] key=value" % (path, name))
                    self.skip_wine.append((name, m.group(1), m.group(2), m.group(3), d["reason"]))
                elif kl != "reason":
                    raise HarnessError("%s: [%s] unknown rule %s" % (path, name, k))

    def norm_text(self, text, rules=None):
        for _, rx, rep in (self.text_rules if rules is None else rules):
            text = rx.sub(rep, text)
        return text

    def norm_value(self, rtype, data):
        if rtype in (REG_SZ, REG_EXPAND_SZ):
            return rtype, self.norm_text(data)
        if rtype == REG_MULTI_SZ:
            return rtype, tuple(self.norm_text(s) for s in data)
        return rtype, data

    def norm_path(self, low):
        for _, rx, rep in self.path_rules:
            low = rx.sub(rep, low)
        return low

    def norm_message(self, line):
        return self.norm_text(self.norm_text(line, self.message_rules))

    def wine_only_file(self, low):
        return any(fnmatch.fnmatchcase(low, g) for _, g in self.ignore_files)

    def wine_only_value(self, key, name):
        target = (key + "|" + name).lower()
        return any(fnmatch.fnmatchcase(target, g) or fnmatch.fnmatchcase(key.lower(), g)
                   for _, g in self.ignore_registry)

    def folder_map(self, sections):
        """[(Wine's folder in lower case, the image's folder)] where the image
        names another folder than Wine's, the longest first."""
        out = []
        for _, setting, folder in self.folders:
            mine = section_value(sections, "Machine", setting)
            if mine and mine != folder:
                out.append((folder.lower(), mine))
        return sorted(out, key=lambda m: -len(m[0]))

    def skip_reason(self, sections):
        for name, sec, key, value, reason in self.skip_wine:
            if (section_value(sections, sec, key) or "").lower() == value.lower():
                return "%s: %s" % (name, reason)
        return None


# --------------------------------------------------------------------------
# Comparing the two end states


def compare_states(native, nstart, wine, wstart, known, excluded):
    """Lines naming each registry value, key, file, profile entry, attribute,
    message or pending rename in which the two runs ended differently.
    nstart and wstart are the states each run started from; the comparison
    covers everything in the native image and everything that changed under
    Wine (Wine's prefix holds much that the image does not)."""
    out = []
    # Registry values.
    keys = set(native.registry) | set(nstart.registry) | changed_keys(wstart.registry, wine.registry)
    for low in sorted(keys):
        nk, wk = native.registry.get(low), wine.registry.get(low)
        path = (nk or wk or nstart.registry.get(low) or wstart.registry.get(low)).path
        if (nk is None) != (wk is None):
            if wk is not None and low not in wstart.registry and known.wine_only_value(path, "") and not wk.values:
                continue
            if nk is None and wk is not None and low in wstart.registry and low not in nstart.registry and \
                    wk.values == wstart.registry[low].values:
                continue  # a key only Wine has, left alone
            out.append("registry key %s: native %s, wine %s" % (path, "present" if nk else "absent", "present" if wk else "absent"))
            if nk is None or wk is None:
                continue
        names = set(nk.values) if nk else set()
        if low in nstart.registry:
            names |= set(nstart.registry[low].values)
        ws = wstart.registry.get(low)
        for vlow, v in (wk.values.items() if wk else []):
            if ws is None or ws.values.get(vlow) != v:
                names.add(vlow)
        for vlow in (ws.values if ws else {}):
            if wk is None or vlow not in wk.values:
                names.add(vlow)
        for vlow in sorted(names):
            nv = nk.values.get(vlow) if nk else None
            wv = wk.values.get(vlow) if wk else None
            shown = (nv or wv or ("", 0, None))[0]
            if known.wine_only_value(path, shown):
                continue
            if vlow == PENDING_VALUE.lower() and low == SESSION_MANAGER.lower():
                continue  # compared as pending renames below
            a = known.norm_value(nv[1], nv[2]) if nv else None
            b = known.norm_value(wv[1], wv[2]) if wv else None
            if a != b:
                label = '"%s"' % shown if shown else "@"
                out.append("registry %s %s: native %s, wine %s" % (
                    path, label, format_value(nv[1], nv[2]) if nv else "absent", format_value(wv[1], wv[2]) if wv else "absent"))
    # Files.
    def norm_files(st):
        # Names that normalise alike (several temporary files) are paired in
        # the order of their names, shorter first: the order they were made.
        groups = {}
        for low in st.files:
            if low not in excluded:
                groups.setdefault(known.norm_path(low), []).append(low)
        out = {}
        for norm, lows in groups.items():
            lows.sort(key=lambda l: (len(l), l))
            for i, low in enumerate(lows):
                out[norm if i == 0 else "%s#%d" % (norm, i + 1)] = low
        return out
    nfiles, wfiles = norm_files(native), norm_files(wine)
    nsfiles = norm_files(nstart)
    paths = set(nfiles) | set(nsfiles)
    wsmeta = {nlow: wstart.files[low].meta for nlow, low in norm_files(wstart).items()}
    for nlow, low in wfiles.items():
        e = wine.files[low]
        if nlow not in wsmeta or wsmeta[nlow] != e.meta:
            paths.add(nlow)
    for nlow in wsmeta:
        if nlow not in wfiles and nlow not in {known.norm_path(x) for x in excluded}:
            paths.add(nlow)
    for nlow in sorted(paths):
        nl, wl = nfiles.get(nlow), wfiles.get(nlow)
        ne = native.files.get(nl) if nl else None
        we = wine.files.get(wl) if wl else None
        shown = (ne or we).path if (ne or we) else nlow
        if ne is None and we is None:
            continue
        if (ne is None) != (we is None):
            if ne is None and known.wine_only_file(nlow):
                continue
            out.append("file %s: native %s, wine %s" % (shown, "present" if ne else "absent", "present" if we else "absent"))
            continue
        if ne.is_dir != we.is_dir:
            out.append("file %s: native %s, wine %s" % (shown, "folder" if ne.is_dir else "file", "folder" if we.is_dir else "file"))
            continue
        na = native.attributes.get(nl, set()) - known.ignore_attributes
        wa = wine.attributes.get(wl, set()) - known.ignore_attributes
        if na != wa:
            out.append("file %s attributes: native %s, wine %s" % (shown, "".join(sorted(na)) or "none", "".join(sorted(wa)) or "none"))
        if ne.is_dir:
            continue
        nd, wd = native.data(nl), wine.data(wl)
        if nd == wd:
            continue
        if nd is None or wd is None:
            out.append("file %s: cannot be read (%s)" % (shown, ne.host if nd is None else we.host))
            continue
        if nlow.endswith((".ini", ".inf")) or nlow.endswith("\\wininit.bak"):
            out += compare_profiles(shown, nd, wd, native.codec, known, wine.text_map)
        else:
            out.append("file %s: contents differ (native %d bytes, wine %d bytes)%s" % (
                shown, len(nd), len(wd), first_difference(nd, wd)))
    # Message log.
    nm = [known.norm_message(l) for l in (native.messages or [])]
    wm = [known.norm_message(l) for l in (wine.messages or [])]
    if nm != wm:
        out.append("message log: native %d line(s), wine %d line(s)" % (len(nm), len(wm)))
        for i in range(max(len(nm), len(wm))):
            a = nm[i] if i < len(nm) else None
            b = wm[i] if i < len(wm) else None
            if a != b:
                qa, qb = quote_pair(a, b)
                out.append("  line %d: native %s" % (i + 1, qa))
                out.append("  %s  wine   %s" % (" " * len(str(i + 1)), qb))
    # Pending renames.
    norm = lambda p: known.norm_text(known.norm_path(p.lower()))
    np_ = [(norm(a), norm(b)) for a, b in native.pending()]
    wp = [(norm(a), norm(b)) for a, b in wine.pending()]
    if np_ != wp:
        fmt = lambda ops: ", ".join("%s -> %s" % (a, b or "(delete)") for a, b in ops) or "none"
        out.append("pending renames: native %s; wine %s" % (fmt(np_), fmt(wp)))
    return out


def compare_profiles(path, nd, wd, codec, known, wine_map=None):
    out = []
    ne = profile_entries(parse_profile(nd, codec), known.norm_text)
    we = profile_entries(parse_profile(wd, codec),
                         (lambda t: known.norm_text(wine_map(t))) if wine_map else known.norm_text)
    nsec = {k[0] for k in ne}
    wsec = {k[0] for k in we}
    for key in sorted(set(ne) | set(we)):
        a, b = ne.get(key), we.get(key)
        sec, name = (a or b)[0], (a or b)[1]
        va = a[2] if a else None
        vb = b[2] if b else None
        if va != vb:
            fmt = lambda vs: "absent" if vs is None else " / ".join(quote(v) if v is not None else "(no '=')" for v in vs)
            out.append("profile %s [%s] %s: native %s, wine %s" % (path, sec, name, fmt(va), fmt(vb)))
    for sec in sorted(nsec ^ wsec):
        if not any(k[0] == sec and k[1] for k in list(ne) + list(we)):
            out.append("profile %s [%s]: native %s, wine %s" % (path, sec, "present" if sec in nsec else "absent",
                                                                 "present" if sec in wsec else "absent"))
    return out


def first_difference(a, b):
    n = min(len(a), len(b))
    i = next((i for i in range(n) if a[i] != b[i]), n)
    return "; first at byte %d: native %s, wine %s" % (
        i, quote(a[max(0, i - 10):i + 30].decode("latin-1")), quote(b[max(0, i - 10):i + 30].decode("latin-1")))


# --------------------------------------------------------------------------
# Wine


def run(cmd, env=None, timeout=180, cwd=None, check=True, user=None):
    """Runs a command; its output goes to files, not pipes, because Wine's
    background processes (wineserver, services) inherit them and would keep
    a pipe open after the command has ended."""
    if user is not None:
        cmd = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups"] + cmd
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        p = subprocess.run(cmd, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=err, timeout=timeout)
        out.seek(0)
        err.seek(0)
        p.stdout, p.stderr = out.read(), err.read()
    if check and p.returncode != 0:
        raise HarnessError("%s failed (exit %d): %s" % (" ".join(cmd[-3:]), p.returncode,
                                                       (p.stderr or p.stdout).decode("utf-8", "replace").strip()[-600:]))
    return p


def chown_tree(path, uid):
    """Gives a tree to the user Wine runs as. Files with more than one link
    are Wine's own program files shared with the template: they stay root's."""
    if uid is None:
        return
    os.lchown(path, uid, uid)
    for dirpath, dirnames, filenames in os.walk(path):
        for n in dirnames + filenames:
            p = os.path.join(dirpath, n)
            st = os.lstat(p)
            if st.st_nlink > 1 and not os.path.isdir(p):
                continue
            if st.st_uid != uid:
                os.lchown(p, uid, uid)


LANGS = {"en": "en_US", "de": "de_DE", "fr": "fr_FR", "es": "es_ES", "ja": "ja_JP"}


class Wine:
    """The run's Wine set-up: the work folder, the template prefix, the
    fixture program and the locales."""

    def __init__(self, work, dist, reuse_template=False):
        self.work = work
        self.dist = dist
        self.user = WINE_USER_UID if os.geteuid() == 0 else None
        os.makedirs(work, exist_ok=True)
        if self.user is not None:
            os.chmod(work, 0o755)
        self.home = os.path.join(work, "template-home")
        self.template = os.path.join(work, "template")
        self.fixture = os.path.join(work, "winfix.exe")
        self.locale_dir = os.path.join(work, "locale")
        self._build_fixture()
        if not (reuse_template and os.path.isfile(os.path.join(self.template, "system.reg"))):
            self._make_template()
        self.uid_name = self._user_folder_name()
        self.shared = self._share_builtins()

    def env(self, prefix, home, lang="en_US.UTF-8"):
        e = {
            "PATH": "/usr/bin:/bin", "HOME": home, "USER": "nobody" if self.user is not None else os.environ.get("USER", "user"),
            "XDG_CONFIG_HOME": os.path.join(home, ".config"), "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"), "XDG_RUNTIME_DIR": os.path.join(home, ".run"),
            "WINEPREFIX": prefix, "WINEARCH": "win32", "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d", "LANG": lang, "LC_ALL": lang,
            "TMPDIR": os.path.join(home, ".tmp"),
        }
        if os.path.isdir(self.locale_dir):
            e["LOCPATH"] = self.locale_dir
        return e

    def _build_fixture(self):
        src = os.path.join(WINE_DIR, "fixture", "winfix.c")
        if os.path.isfile(self.fixture) and os.path.getmtime(self.fixture) >= os.path.getmtime(src):
            return
        run(["i686-w64-mingw32-gcc", "-Wall", "-Wextra", "-O2", "-s", "-o", self.fixture, src])
        os.chmod(self.fixture, 0o755)

    def _make_template(self):
        for p in (self.template, self.home):
            if os.path.exists(p):
                shutil.rmtree(p)
        os.makedirs(self.home)
        for sub in (".config", ".local/share", ".cache", ".run", ".tmp"):
            os.makedirs(os.path.join(self.home, sub), exist_ok=True)
        os.chmod(os.path.join(self.home, ".run"), 0o700)
        chown_tree(self.home, self.user)
        if self.user is not None:
            os.makedirs(self.template)
            chown_tree(self.template, self.user)
        env = self.env(self.template, self.home)
        t0 = time.time()
        run(["wineboot", "-i"], env=env, timeout=300, user=self.user)
        run(["wineserver", "-w"], env=env, timeout=300, user=self.user)
        self.template_seconds = time.time() - t0

    def _share_builtins(self):
        """Wine's own program files in the template (about 600 MB, marked
        "Wine builtin DLL") are linked into each case's prefix instead of
        copied. They then belong to root and are not writable for the user
        Wine runs as, so that no case can change them for the others. Without
        root there is no such user, and every file is copied."""
        shared = set()
        if self.user is None:
            return shared
        for dirpath, _, filenames in os.walk(self.template):
            for name in filenames:
                p = os.path.join(dirpath, name)
                if os.path.islink(p):
                    continue
                with open(p, "rb") as f:
                    head = f.read(0x50)
                if head[0x40:0x50] == b"Wine builtin DLL":
                    os.chown(p, 0, 0)
                    os.chmod(p, 0o644)
                    shared.add(os.path.relpath(p, self.template))
        return shared

    def clone_template(self, dest):
        """A case's prefix: the template's folders and files, Wine's own
        program files linked (see _share_builtins)."""
        uid = self.user
        for dirpath, dirnames, filenames in os.walk(self.template):
            rel = os.path.relpath(dirpath, self.template)
            target = dest if rel == "." else os.path.join(dest, rel)
            os.makedirs(target, exist_ok=True)
            shutil.copystat(dirpath, target)
            if uid is not None:
                os.lchown(target, uid, uid)
            for name in dirnames + filenames:
                src = os.path.join(dirpath, name)
                dst = os.path.join(target, name)
                r = name if rel == "." else os.path.join(rel, name)
                if os.path.islink(src):
                    os.symlink(os.readlink(src), dst)
                    if uid is not None:
                        os.lchown(dst, uid, uid)
                elif name in filenames:
                    if r in self.shared:
                        os.link(src, dst)
                    else:
                        shutil.copy2(src, dst)
                        if uid is not None:
                            os.lchown(dst, uid, uid)

    def _user_folder_name(self):
        users = os.path.join(self.template, "drive_c", "users")
        names = [n for n in os.listdir(users) if n.lower() != "public"]
        return names[0] if names else "user"

    def locale(self, lang):
        """The LANG value for a language."""
        return LANGS.get(lang.lower(), "en_US") + ".UTF-8"

    def make_locales(self, langs):
        """Makes the locales glibc lacks (localedef into the work folder,
        found through LOCPATH): Wine takes its UI language from the locale."""
        have = subprocess.run(["locale", "-a"], stdout=subprocess.PIPE).stdout.decode().lower().split()
        have = {h.replace("-", "") for h in have}
        for lang in sorted(set(langs)):
            base = LANGS.get(lang.lower(), "en_US")
            name = base + ".UTF-8"
            target = os.path.join(self.locale_dir, name)
            if name.lower().replace("-", "") in have or os.path.isdir(target):
                continue
            os.makedirs(self.locale_dir, exist_ok=True)
            p = subprocess.run(["localedef", "-i", base, "-f", "UTF-8", target],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            if not os.path.isdir(target):
                raise HarnessError("cannot make the locale %s (is Debian's 'locales' package installed?): %s" % (
                    name, p.stderr.decode("utf-8", "replace")[-300:]))


class WineCase:
    """One case's prefix and wineserver."""

    def __init__(self, wine, folder, lang):
        self.wine = wine
        self.folder = folder
        self.prefix = os.path.join(folder, "prefix")
        self.home = os.path.join(folder, "home")
        self.env = wine.env(self.prefix, self.home, lang)
        self.server_up = False
        self.timings = {}

    def setup(self):
        t0 = time.time()
        self.wine.clone_template(self.prefix)
        for sub in (".config", ".local/share", ".cache", ".run", ".tmp"):
            os.makedirs(os.path.join(self.home, sub), exist_ok=True)
        os.chmod(os.path.join(self.home, ".run"), 0o700)
        # The user's folders are links into the template's home: make them
        # this case's own folders.
        user_dir = os.path.join(self.prefix, "drive_c", "users", self.wine.uid_name)
        for name in os.listdir(user_dir):
            p = os.path.join(user_dir, name)
            if os.path.islink(p):
                os.remove(p)
                os.makedirs(p)
        chown_tree(self.home, self.wine.user)
        if self.wine.user is not None:
            os.lchown(self.folder, self.wine.user, self.wine.user)
            chown_tree(user_dir, self.wine.user)
        self.timings["copy"] = time.time() - t0

    def wine_cmd(self, args, timeout=180, check=True):
        t = time.time()
        try:
            return run(["wine"] + args, env=self.env, timeout=timeout, check=check, user=self.wine.user)
        finally:
            name = "cmd-" + os.path.basename(args[0].replace("\\", "/")) + "-" + (args[1] if len(args) > 1 and not args[1].startswith(("Z:", "/")) else "")
            self.timings[name] = self.timings.get(name, 0) + time.time() - t

    def start_server(self):
        self.server_up = True  # also when starting fails half-way: stop_server then ends it
        run(["wineserver", "-p"], env=self.env, timeout=60, user=self.wine.user)

    def stop_server(self):
        """Ends this prefix's wineserver; the registry is written out."""
        t = time.time()
        if self.server_up:
            run(["wineserver", "-k"], env=self.env, timeout=60, check=False, user=self.wine.user)
            run(["wineserver", "-w"], env=self.env, timeout=60, check=False, user=self.wine.user)
            self.server_up = False
        self.timings["stop"] = self.timings.get("stop", 0) + time.time() - t

    def z_path(self, host):
        return "Z:" + host.replace("/", "\\")

    def read_registry(self):
        reg = WineRegistry()
        pending = None
        for fname, root in (("system.reg", "HKEY_LOCAL_MACHINE"), ("user.reg", "HKEY_CURRENT_USER"),
                            ("userdef.reg", "HKEY_USERS\\.DEFAULT")):
            p = os.path.join(self.prefix, fname)
            if not os.path.isfile(p):
                continue
            text = read_bytes(p).decode("ascii", errors="replace")
            reg.add_file(text, root)
            if fname == "system.reg":
                pending = raw_pending(text, None, wine=True)
        return reg, pending

    def attributes(self, roots, codec="cp1252"):
        """{lower Windows path: attribute letters}, as the fixture reads them
        (its listing is in the ANSI code page)."""
        out_host = os.path.join(self.folder, "attrs.txt")
        self.wine_cmd([self.z_path(self.wine.fixture), "attrs", self.z_path(out_host)] + [r + ":\\" for r in roots])
        attrs = {}
        for line in read_bytes(out_host).decode(codec, "replace").splitlines():
            hexa, _, path = line.partition("\t")
            v = int(hexa, 16)
            letters = {l for bit, l in ((1, "R"), (2, "H"), (4, "S"), (0x20, "A")) if v & bit}
            attrs[path.lower()] = letters
        return attrs


# --------------------------------------------------------------------------
# One case


class CaseResult:
    def __init__(self, scenario, platform):
        self.scenario = scenario
        self.platform = platform
        self.problems = []      # lines; empty when the case passed
        self.notes = []
        self.seconds = {}
        self.skipped_wine = None


def dist_paths(program_path):
    """The Windows build's files as laid beside ProgramPath (lower paths)."""
    folder = program_path.rsplit("\\", 1)[0]
    return folder, program_path.lower(), (folder + "\\qvnmui.dll").lower(), (folder + "\\resource").lower()


def run_case(opts, sc, platform_name, platforms, wine, known):
    res = CaseResult(sc.name, platform_name)
    platform = platforms[platform_name]
    case_dir = os.path.join(opts.work, "cases", "%s.%s" % (sc.name, platform_name))
    if os.path.exists(case_dir):
        shutil.rmtree(case_dir)
    os.makedirs(case_dir)
    try:
        _run_case(opts, sc, platform_name, platform, wine, known, case_dir, res)
    except HarnessError as e:
        res.problems.append("harness: %s" % e)
    except subprocess.TimeoutExpired as e:
        res.problems.append("harness: timed out: %s" % " ".join(e.cmd[-3:]))
    except Exception:  # a fault of the harness: report it with the case
        import traceback
        res.problems.append("harness: " + traceback.format_exc().strip().replace("\n", "\n    "))
    finally:
        if not opts.keep and not res.problems:
            shutil.rmtree(case_dir, ignore_errors=True)
    return res


# A native build with AddressSanitizer and UndefinedBehaviorSanitizer stops at
# the first fault, and reports memory it leaked; the harness's settings come
# last so that they win over any the caller's environment holds.
SANITIZER_OPTIONS = {
    "ASAN_OPTIONS": "halt_on_error=1:detect_leaks=1",
    "UBSAN_OPTIONS": "halt_on_error=1:print_stacktrace=1",
}


def native_env():
    env = dict(os.environ, QVNMUI_MESSAGE_LOG=MESSAGE_LOG)
    for name, value in SANITIZER_OPTIONS.items():
        env[name] = env[name] + ":" + value if env.get(name) else value
    return env


def sanitizer_summary(stderr):
    """The lines that say what a sanitizer found, or "" when none did."""
    lines = [l.strip() for l in stderr.splitlines()]
    found = [l for l in lines if l.startswith("SUMMARY:") or re.match(r"==\d+==ERROR: \w+Sanitizer", l)
             or ": runtime error: " in l]
    return "; ".join(found[:4])


def _run_case(opts, sc, platform_name, platform, wine, known, case_dir, res):
    t0 = time.time()
    start_dir = os.path.join(case_dir, "start")
    sections, reg, deletions, codec = compose_image(sc, platform, start_dir)
    program_path = section_value(sections, "Machine", "ProgramPath")
    if not program_path:
        raise HarnessError("%s: the image has no ProgramPath" % sc.name)
    folder, exe_low, dll_low, res_low = dist_paths(program_path)

    # Native: the run, and with a restart a second run on another copy that
    # then restarts the machine (migrate --restart). Both check for handles
    # left open and, after the restart, for pending operations that could
    # not be carried out.
    def native_run(folder, restart):
        shutil.copytree(start_dir, folder)
        cmd = [opts.native, "--machine", folder, "--check"]
        cmd += (["--deploy"] if sc.deploy else []) + (["--restart"] if restart else []) + ["--"]
        if sc.command_line != "":
            cmd.append(sc.command_line.encode(codec))  # the ANSI bytes WinMain would receive
        env = native_env()
        p = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=opts.timeout)
        with open(folder + "-report.txt", "wb") as f:
            f.write(p.stdout + p.stderr)
        if p.returncode != 0:
            text = (p.stderr + p.stdout).decode("utf-8", "replace")
            sanitizer = sanitizer_summary(p.stderr.decode("utf-8", "replace"))
            if sanitizer:
                defects = sanitizer + " (the whole report: %s-report.txt)" % folder
            elif "\nDefects\n" in text:
                defects = text.split("\nDefects\n", 1)[1].strip()
            else:
                defects = text.strip()[-400:]
            res.problems.append("native%s: exit code %d: %s" % (" with --restart" if restart else "", p.returncode,
                                                                 defects.replace("\n", "; ")))
            if p.returncode == 2:
                return None
        return read_image_state(folder)

    nstart = read_image_state(start_dir)
    native = native_run(os.path.join(case_dir, "native"), False)
    if native is None:
        return
    res.problems += ["native: " + l for l in check_expectations(sc, "expect", platform_name, platform, native, nstart)]
    native_restart = None
    if sc.restart:
        native_restart = native_run(os.path.join(case_dir, "native-restart"), True)
        if native_restart is None:
            return
        res.problems += ["native after restart: " + l
                         for l in check_expectations(sc, "restart", platform_name, platform, native_restart, nstart)]
    res.seconds["native"] = time.time() - t0

    if opts.native_only:
        return
    skip = known.skip_reason(sections)
    if skip:
        res.skipped_wine = skip
        return

    # Wine.
    t1 = time.time()
    lang = wine.locale(wine_language(sections))
    wc = WineCase(wine, os.path.join(case_dir, "wine"), lang)
    os.makedirs(wc.folder)
    fmap = known.folder_map(sections)
    try:
        wstart, wend, restart = _run_wine(opts, sc, platform, sections, reg, deletions, codec, start_dir, wc,
                                          program_path, known)
        map_wine_state(wstart, fmap)
        map_wine_state(wend, fmap)
        excluded = {exe_low, dll_low, MESSAGE_LOG.lower()}
        excluded |= {low for low in list(native.files) + list(wend.files) if low.startswith(res_low + "\\") or low == res_low}
        # The end state is compared before the restart changes the prefix.
        diffs = compare_states(native, nstart, wend, wstart, known, excluded)
        res.problems += ["differ: " + l for l in diffs]
        res.problems += ["wine: " + l for l in check_expectations(sc, "expect", platform_name, platform, wend, nstart, known)]
        if sc.restart:
            wrestart = restart()
            map_wine_state(wrestart, fmap)
            diffs = compare_states(native_restart, nstart, wrestart, wstart, known, excluded)
            res.problems += ["differ after restart: " + l for l in diffs]
            res.problems += ["wine after restart: " + l
                             for l in check_expectations(sc, "restart", platform_name, platform, wrestart, nstart, known)]
    finally:
        wc.stop_server()
    res.seconds["wine"] = time.time() - t1
    res.seconds.update({"wine-" + k: v for k, v in wc.timings.items()})


def _run_wine(opts, sc, platform, sections, reg, deletions, codec, start_dir, wc, program_path, known):
    wine = wc.wine
    wc.setup()
    drives = drive_dirs(start_dir)
    windows_dir = section_value(sections, "Machine", "WindowsDir", "C:\\windows")
    fmap = known.folder_map(sections)
    # wininit.ini as Wine finds it: in Wine's Windows folder.
    wininit_low = split_win(next((w for w, mine in fmap if mine == windows_dir), windows_dir) + "\\wininit.ini")
    # Drive files: C: into drive_c, other drives beside the prefix, linked
    # from dosdevices. wininit.ini waits until the session has started (a
    # session start carries out its [Rename] section, as a restart does).
    held_back = []
    targets = {}
    for letter, src in sorted(drives.items()):
        if letter == "c":
            dst = os.path.join(wc.prefix, "drive_c")
        else:
            dst = os.path.join(wc.folder, "drive_" + letter)
            link = os.path.join(wc.prefix, "dosdevices", letter + ":")
            if os.path.lexists(link):
                os.remove(link)
            os.symlink(dst, link)
        targets[letter] = dst
        skip = (lambda rel, l=letter: l == wininit_low[0] and [p.lower() for p in rel] == [p.lower() for p in wininit_low[1]])
        held_back += [(letter, rel, sp) for sp, rel in lay_drive(src, letter, dst, fmap, skip, codec)]
        chown_tree(dst, wine.user)
    # The Windows build where ProgramPath says.
    pletter, pparts = split_win(program_path)
    proot = targets.get(pletter) or os.path.join(wc.prefix, "drive_c")
    exe_host = host_path_ci(proot, pparts, create_parents=True)
    pfolder = os.path.dirname(exe_host)
    shutil.copyfile(os.path.join(opts.dist, "migrate.exe"), exe_host)
    shutil.copyfile(os.path.join(opts.dist, "qvnmui.dll"), os.path.join(pfolder, "qvnmui.dll"))
    if sc.deploy:
        merge_tree(os.path.join(opts.dist, "Resource"), host_path_ci(pfolder, ["Resource"]))
    chown_tree(pfolder, wine.user)

    # Session 1: the registry and the Windows version.
    setup_reg = os.path.join(wc.folder, "setup.reg")
    wine_reg = {k: v for k, v in reg.items()}
    version_key = RegKey("HKEY_CURRENT_USER\\Software\\Wine")
    version_key.values["version"] = ("Version", REG_SZ, platform["Wine"])
    wine_reg[version_key.path.lower()] = version_key
    is_pending = lambda key, name: key.lower() == SESSION_MANAGER.lower() and name.lower() == PENDING_VALUE.lower()
    with open(setup_reg, "wb") as f:
        f.write(write_reg(wine_reg, codec, deletions, skip=is_pending))
    for name in os.listdir(wc.folder):
        os.lchown(os.path.join(wc.folder, name), *( (wine.user, wine.user) if wine.user is not None else (os.getuid(), os.getgid())))
    t = time.time()
    wc.start_server()
    wc.wine_cmd(["regedit", "/s", wc.z_path(setup_reg)])
    wc.stop_server()
    wc.timings["session1"] = time.time() - t
    before_reg, _ = wc.read_registry()

    # Session 2: the run.
    t = time.time()
    wc.start_server()
    # The session's first program: its start carries out what a restart
    # would, so the image's pending renames and wininit.ini come after it.
    wc.wine_cmd([wc.z_path(wine.fixture), "attrs", wc.z_path(os.path.join(wc.folder, "attrs.txt")), "C:\\nothing-here\\"])
    for letter, rel, sp in held_back:
        dst = host_path_ci(targets[letter], rel, create_parents=True)
        shutil.copyfile(sp, dst)
        chown_tree(os.path.dirname(dst), wine.user)
    pending = reg.get(SESSION_MANAGER.lower())
    if pending is not None and PENDING_VALUE.lower() in pending.values:
        pend_key = RegKey(pending.path)
        pend_key.values[PENDING_VALUE.lower()] = pending.values[PENDING_VALUE.lower()]
        pend_reg = os.path.join(wc.folder, "pending.reg")
        raw = raw_pending(read_bytes(os.path.join(start_dir, "registry.reg")).decode(codec, "replace"), codec, False) or []
        data = ("".join(s + "\0" for s in raw) + "\0").encode(codec)
        with open(pend_reg, "wb") as f:
            f.write(("REGEDIT4\r\n\r\n[%s]\r\n\"%s\"=hex(7):%s\r\n" % (
                pending.path, PENDING_VALUE, ",".join("%02x" % b for b in data))).encode(codec))
        if wine.user is not None:
            os.lchown(pend_reg, wine.user, wine.user)
        wc.wine_cmd(["regedit", "/s", wc.z_path(pend_reg)])
    # Attributes other than ARCHIVE.
    attr_lines = ["%s\t%s" % (v.upper() or "N", k) for k, v in section_items(sections, "Attributes")]
    if attr_lines:
        attr_file = os.path.join(wc.folder, "setattr.txt")
        with open(attr_file, "wb") as f:
            f.write(("\r\n".join(attr_lines) + "\r\n").encode(codec))
        if wine.user is not None:
            os.lchown(attr_file, wine.user, wine.user)
        wc.wine_cmd([wc.z_path(wine.fixture), "setattr", wc.z_path(attr_file)])
    letters = sorted(targets) or ["c"]
    wstart = State("wine")
    wstart.codec = codec
    wstart.windows_dir = windows_dir
    wstart.registry = before_reg
    if pending is not None and PENDING_VALUE.lower() in pending.values:
        k = wstart.registry.get(SESSION_MANAGER.lower())
        if k is not None:
            k.values[PENDING_VALUE.lower()] = pending.values[PENDING_VALUE.lower()]
    wstart.files = scan_wine_files(wc, targets)
    wstart.files.pop(MESSAGE_LOG.lower(), None)
    # The fixture holds the files in use and starts the program.
    script = ["out " + wc.z_path(os.path.join(wc.folder, "run-report.txt"))]
    for k, v in section_items(sections, "InUse"):
        script.append("%s %s" % (v.strip().lower(), k))
        if v.strip().lower() == "loaded" and platform.get("Family") in known.open_loaded_on:
            script.append("opened %s" % k)  # see running-modules-on-9x in known-differences.ini
    for k, v in section_items(sections, "Environment"):
        script.append("env %s=%s" % (k, v))
    script.append("env QVNMUI_MESSAGE_LOG=" + MESSAGE_LOG)
    cur = section_value(sections, "Machine", "CurrentDir")
    if cur:
        script.append("dir " + cur)
    script.append("app " + program_path)
    script.append("cmd \"%s\"%s" % (program_path, (" " + sc.command_line) if sc.command_line != "" else ""))
    spec_file = os.path.join(wc.folder, "run.txt")
    with open(spec_file, "wb") as f:
        f.write(("\r\n".join(script) + "\r\n").encode(codec))
    if wine.user is not None:
        os.lchown(spec_file, wine.user, wine.user)
        os.lchown(wc.folder, wine.user, wine.user)
    t_run = time.time()
    p = wc.wine_cmd([wc.z_path(wine.fixture), "run", wc.z_path(spec_file)], check=False, timeout=opts.timeout)
    wc.timings["program"] = time.time() - t_run
    report_file = os.path.join(wc.folder, "run-report.txt")
    report = read_bytes(report_file).decode(codec, "replace") if os.path.isfile(report_file) else ""
    if p.returncode != 0:
        raise HarnessError("the fixture could not run the program under Wine: %s %s" % (
            report.strip().replace("\n", "; "), p.stderr.decode("utf-8", "replace").strip()[-300:]))
    wend = capture_wine(wc, targets, codec, windows_dir, letters)
    wc.timings["session2"] = time.time() - t

    def restart():
        """The machine after a restart: a new session carries out the pending
        renames and wininit.ini when it starts; wineboot -r is the restart."""
        t = time.time()
        wc.start_server()
        wc.wine_cmd(["wineboot", "-r"])
        st = capture_wine(wc, targets, codec, windows_dir, letters)
        wc.timings["restart"] = time.time() - t
        return st

    return wstart, wend, restart


def map_wine_state(st, fmap):
    """Reads Wine's fixed folders as the image's (see MapFolder in
    known-differences.ini): file paths, registry strings, message lines,
    pending renames, and profile values when compared."""
    if st is None or not fmap:
        return
    rx = [(re.compile(re.escape(w) + r"(?=\\|$|[^\w])", re.I), mine) for w, mine in fmap]

    def text(t):
        for r, mine in rx:
            t = r.sub(lambda m: mine, t)
        return t

    def path(low):
        for w, mine in fmap:
            if low == w or low.startswith(w + "\\"):
                return mine.lower() + low[len(w):]
        return low

    files = {}
    for low, e in st.files.items():
        e.path = text(e.path)
        files[path(low)] = e
    st.files = files
    st.attributes = {path(low): v for low, v in st.attributes.items()}
    if isinstance(st.registry, WineRegistry):
        st.registry.text_map = text
        for key in st.registry.parsed.values():
            map_key_texts(key, text)
    else:
        for key in st.registry.values():
            map_key_texts(key, text)
    if st.messages:
        st.messages = [text(m) for m in st.messages]
    if st.pending_raw:
        st.pending_raw = [text(x) for x in st.pending_raw]
    st.text_map = text


def scan_wine_files(wc, targets):
    files = scan_drives(targets)
    # The prefix's own links and device files are not the machine's files.
    return {k: v for k, v in files.items() if not os.path.islink(v.host)}


def capture_wine(wc, targets, codec, windows_dir, letters):
    """Reads the prefix back: attributes while the session lives, then the
    registry once the wineserver has written it."""
    st = State("wine")
    st.codec = codec
    st.windows_dir = windows_dir
    attrs = wc.attributes(letters, codec)
    wc.stop_server()
    st.registry, st.pending_raw = wc.read_registry()
    st.files = scan_wine_files(wc, targets)
    for low, e in st.files.items():
        st.attributes[low] = attrs.get(low, set() if e.is_dir else {"A"})
    log = st.files.pop(MESSAGE_LOG.lower(), None)
    st.messages = read_log(log.host, codec) if log else None
    return st


# --------------------------------------------------------------------------
# Main


def load_platforms():
    out = {}
    for name, kv in read_ini(os.path.join(WINE_DIR, "platforms.ini")):
        out[name] = dict(kv)
    return out


def main(argv):
    ap = argparse.ArgumentParser(description="Scenarios natively and under Wine.")
    ap.add_argument("scenarios", nargs="*", help="scenario names (default: all)")
    ap.add_argument("-j", "--jobs", type=int, default=0, help="cases run at once (default: from the number of cores)")
    ap.add_argument("-p", "--platforms", default="", help="only these platform versions (names or 9x/nt)")
    ap.add_argument("--native", default=os.path.join(ROOT, "build", "native", "bin", "migrate"),
                    help="the native tool to run (for example build/native-asan/bin/migrate, the build with "
                         "AddressSanitizer: its runs stop at the first fault and report leaks)")
    ap.add_argument("--dist", default=os.path.join(ROOT, "build", "windows", "dist"))
    ap.add_argument("--work", default=os.path.join(ROOT, "build", "wine-harness"))
    ap.add_argument("--native-only", action="store_true", help="skip the Wine runs")
    ap.add_argument("--keep", action="store_true", help="keep every case's folder (failed ones are always kept)")
    ap.add_argument("--reuse-template", action="store_true", help="keep the template prefix of the last run")
    ap.add_argument("--timeout", type=int, default=120, help="seconds one program run may take")
    ap.add_argument("-v", "--verbose", action="store_true")
    opts = ap.parse_args(argv)
    opts.native = os.path.abspath(opts.native)
    opts.dist = os.path.abspath(opts.dist)
    opts.work = os.path.abspath(opts.work)

    platforms = load_platforms()
    known = KnownDifferences(os.path.join(WINE_DIR, "known-differences.ini"))
    names = opts.scenarios or sorted(n for n in os.listdir(SCENARIO_DIR)
                                     if os.path.isfile(os.path.join(SCENARIO_DIR, n, "scenario.ini")))
    only = expand_platforms(opts.platforms, platforms, "--platforms") if opts.platforms else None
    cases = []
    for n in names:
        sc = load_scenario(n, platforms)
        for pl in sc.platforms:
            if only is None or pl in only:
                cases.append((sc, pl))
    if not os.access(opts.native, os.X_OK):
        raise HarnessError("no native build at %s" % opts.native)
    for f in ("migrate.exe", "qvnmui.dll"):
        if not opts.native_only and not os.path.isfile(os.path.join(opts.dist, f)):
            raise HarnessError("no Windows build at %s (missing %s)" % (opts.dist, f))

    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 2)
    jobs = opts.jobs or max(2, min(cores + 1, 12))
    t0 = time.time()
    wine = None
    if not opts.native_only:
        os.makedirs(opts.work, exist_ok=True)
        if os.geteuid() == 0:
            probe = run(["test", "-x", opts.work], check=False, user=WINE_USER_UID)
            if probe.returncode != 0:
                unreachable = opts.work
                opts.work = tempfile.mkdtemp(prefix="wine-harness-")
                if not opts.keep:
                    import atexit
                    atexit.register(shutil.rmtree, opts.work, True)
                print("note: %s is not reachable for the unprivileged Wine user; working in %s" % (unreachable, opts.work))
        wine = Wine(opts.work, opts.dist, opts.reuse_template)
        wine.make_locales(wine_language(scenario_sections(sc)) for sc, _ in cases)
        if hasattr(wine, "template_seconds"):
            print("template prefix made in %.1f s" % wine.template_seconds)
        if wine.user is not None:
            print("running as root: Wine runs as uid %d so that read-only files stay read-only" % wine.user)
    if os.path.exists(os.path.join(opts.work, "cases")):
        shutil.rmtree(os.path.join(opts.work, "cases"), ignore_errors=True)
    os.makedirs(os.path.join(opts.work, "cases"), exist_ok=True)
    if wine is not None and wine.user is not None:
        os.chmod(os.path.join(opts.work, "cases"), 0o755)

    results = []
    passed = failed = 0
    with concurrent.futures.ProcessPoolExecutor(max_workers=jobs) as ex:
        futs = [ex.submit(run_case, opts, sc, pl, platforms, wine, known) for sc, pl in cases]
        for fut in concurrent.futures.as_completed(futs):
            r = fut.result()
            results.append(r)
            secs = " ".join("%s %.1fs" % (k, v) for k, v in sorted(r.seconds.items()) if opts.verbose or "-" not in k)
            if r.problems:
                failed += 1
                print("FAIL %s [%s]  (%s)" % (r.scenario, r.platform, secs))
                for line in r.problems[:40]:
                    print("    " + line)
                if len(r.problems) > 40:
                    print("    ... %d more" % (len(r.problems) - 40))
            else:
                passed += 1
                extra = "  (Wine skipped: %s)" % r.skipped_wine if r.skipped_wine else ""
                print("ok   %s [%s]  (%s)%s" % (r.scenario, r.platform, secs, extra))
            sys.stdout.flush()
    total = time.time() - t0
    wine_times = [r.seconds["wine"] for r in results if "wine" in r.seconds]
    if wine_times:
        print("Wine: %.1f s a case on average (%.1f-%.1f s), %d cases; whole run %.1f s with %d jobs" % (
            sum(wine_times) / len(wine_times), min(wine_times), max(wine_times), len(wine_times), total, jobs))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except HarnessError as e:
        print("harness: %s" % e, file=sys.stderr)
        print("0 passed, 1 failed")
        sys.exit(1)
