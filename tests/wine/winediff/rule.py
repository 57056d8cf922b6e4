"""The rule of a family's rows (tests/scenarios/README.md, Families): what a
run that meets an obstacle must never lose, checked on the states of one
side of a case against the clean run's folder.

  file kept      after the run and after its restart, each watched file
                 that was a file at the start is one, holding its content
                 at the start or the clean run's (a file with an interim
                 section may hold the clean run's content and that section);
                 when another watched file was no file at the start, the
                 clean run says nothing of what a conversion without it
                 makes: a file may then hold any content that its backup
                 keeps the start of;
  backup kept    then each backup (.Bak) of a watched file holds that file's
                 content at the start, or the earlier backup's;
  as clean       the obstacle gone, after the second run and its restart the
                 folder is what the clean run left, file for file, and
                 nothing is pending;
  nothing more lost   an obstacle that stays (a file missing or made a
                 folder): after the second run and its restart, everything
                 the first run and its restart left is still there as it
                 was, but for a watched file converted then whose backup
                 holds its content at the start.

A folder is read into a snapshot, {lower name under the folder: (name,
is_dir, bytes)}, which the clean case hands to its rows. Contents are
compared as the runner compares files: profiles (.ini, .inf) entry by entry,
other files byte for byte."""

from .profiles import parse_profile, profile_entries
from .textformats import quote, quote_pair

PROFILE_EXTENSIONS = (".ini", ".inf")

RULES = ("file kept", "backup kept", "as clean", "nothing more lost")


def folder_snapshot(st, folder, excluded=()):
    """The files and folders under FOLDER (a Windows path) in a state, by
    their names under it; paths in EXCLUDED (lower, with what lies under
    them) are left out."""
    head = folder.lower().rstrip("\\") + "\\"
    out = {}
    for low, e in st.files.items():
        if not low.startswith(head) or any(low == x or low.startswith(x + "\\") for x in excluded):
            continue
        out[low[len(head):]] = (e.path[len(head):], e.is_dir, None if e.is_dir else st.data(low))
    return out


def sibling(name, extension):
    """NAME with its extension replaced (STACKS.INI -> STACKS.Bak)."""
    return (name.rsplit(".", 1)[0] if "." in name else name) + extension


class Content:
    """A file's content as the runner compares it: a profile's sections and
    entries, or the bytes of any other file."""

    def __init__(self, name, data, codec, without_section=None):
        self.profile = name.lower().endswith(PROFILE_EXTENSIONS)
        self.data = data
        self.codec = codec
        if self.profile:
            prof = parse_profile(data, codec)
            if without_section is not None:
                prof.pop(without_section.lower(), None)
            self.sections = {low: sec for low, (sec, _) in prof.items()}
            self.entries = {k: (v[0], v[1], tuple(v[2])) for k, v in profile_entries(prof).items()}

    def __eq__(self, other):
        if self.profile:
            return self.entries == other.entries and set(self.sections) == set(other.sections)
        return self.data == other.data

    def differences(self, want, label, most=2):
        """How this content differs from WANT, which LABEL names ("at the
        start", "clean"): the first entries that differ, or both texts from
        a little before their first difference."""
        if not self.profile:
            w, g = quote_pair(want.data.decode(self.codec, "replace"), self.data.decode(self.codec, "replace"), True)
            return "%s %s, now %s" % (label, w, g)
        show = lambda e: "absent" if e is None else " / ".join(quote(v) if v is not None else "(no '=')" for v in e[2])
        out = []
        for key in sorted(set(self.entries) | set(want.entries)):
            a, b = want.entries.get(key), self.entries.get(key)
            if a != b:
                sec, name = (a or b)[0], (a or b)[1]
                out.append("[%s] %s: %s %s, now %s" % (sec, name, label, show(a), show(b)))
        for low in sorted(set(self.sections) ^ set(want.sections)):
            if not any(k[0] == low for k in list(self.entries) + list(want.entries)):
                out.append("[%s]: %s %s, now %s" % ((self.sections.get(low) or want.sections.get(low)), label,
                                                     "present" if low in want.sections else "absent",
                                                     "present" if low in self.sections else "absent"))
        more = " (and %d more)" % (len(out) - most) if len(out) > most else ""
        return "; ".join(out[:most]) + more


class RowRule:
    """The rule of one row. files: the watched files' names (in the
    folder); interim: {lower file name: the section it may hold for a
    while}; persistent: the obstacle stays for the second run."""

    def __init__(self, folder, files, interim, persistent):
        self.folder = folder
        self.files = list(files)
        self.interim = dict(interim)
        self.persistent = persistent

    def check(self, start, run, restart, run2_restart, pending, clean, codec):
        """Lines naming each point of the rule that the snapshots break:
        START the folder at the start, RUN after the first run, RESTART after
        its restart, RUN2_RESTART after the second run's restart (whose
        pending operations are PENDING), CLEAN the clean run's folder."""
        out = []
        for label, now in (("after the run", run), ("after its restart", restart)):
            out += self.files_kept(label, start, now, clean, codec)
            out += self.backups_kept(label, start, now, codec)
        if self.persistent:
            out += self.nothing_more_lost(start, restart, run2_restart, codec)
        else:
            out += self.as_clean(run2_restart, clean, pending, codec)
        return out

    def backed_up(self, name, start, now, codec):
        """Whether NAME's backup in NOW holds NAME's content at the start."""
        was, bak = start.get(name.lower()), now.get(sibling(name, ".Bak").lower())
        if was is None or was[1] or bak is None or bak[1]:
            return False
        return Content(name, bak[2], codec) == Content(name, was[2], codec)

    def files_kept(self, label, start, now, clean, codec):
        out = []
        incomplete = any(start.get(n.lower()) is None or start[n.lower()][1] for n in self.files)
        for name in self.files:
            low = name.lower()
            was = start.get(low)
            if was is None or was[1]:
                continue  # not a file at the start: nothing to keep
            got = now.get(low)
            if got is None or got[1]:
                out.append("file kept, %s: %s %s" % (label, name, "is gone" if got is None else "is a folder"))
                continue
            have = Content(name, got[2], codec)
            before = Content(name, was[2], codec)
            ok = have == before
            clean_file = clean.get(low)
            if not ok and clean_file is not None and not clean_file[1]:
                after = Content(name, clean_file[2], codec)
                ok = have == after
                section = self.interim.get(low)
                if not ok and section is not None:
                    ok = Content(name, got[2], codec, section) == Content(name, clean_file[2], codec, section)
            if not ok and incomplete and self.backed_up(name, start, now, codec):
                ok = True
            if not ok:
                text = "file kept, %s: %s holds neither its content at the start nor the clean run's: %s" % (
                    label, name, have.differences(before, "at the start"))
                if clean_file is not None and not clean_file[1]:
                    text += "; " + have.differences(Content(name, clean_file[2], codec), "clean")
                out.append(text)
        return out

    def backups_kept(self, label, start, now, codec):
        out = []
        for name in self.files:
            backup = sibling(name, ".Bak")
            got = now.get(backup.lower())
            if got is None or got[1]:
                continue
            allowed = [(what, f[2]) for what, f in (("%s at the start" % name, start.get(name.lower())),
                                                    ("the earlier backup", start.get(backup.lower())))
                       if f is not None and not f[1]]
            have = Content(backup, got[2], codec)
            if any(have == Content(backup, data, codec) for _, data in allowed):
                continue
            if not allowed:
                out.append("backup kept, %s: %s was made, but %s was no file at the start" % (label, backup, name))
                continue
            out.append("backup kept, %s: %s holds %s: %s" % (
                label, backup, ("neither " + " nor ".join(what for what, _ in allowed)) if len(allowed) > 1
                else "other than " + allowed[0][0],
                "; ".join(have.differences(Content(backup, data, codec), what) for what, data in allowed)))
        return out

    def as_clean(self, now, clean, pending, codec):
        out = ["as clean, after the second run's restart: %s" % l for l in folder_differences(clean, now, "clean", codec)]
        if pending:
            out.append("as clean, after the second run's restart: still pending: %s" % ", ".join(
                "%s -> %s" % (a, b or "(delete)") for a, b in pending))
        return out

    def nothing_more_lost(self, start, before, now, codec):
        converted = {n.lower() for n in self.files if self.backed_up(n, start, now, codec)}
        kept = lambda snap: {k: v for k, v in snap.items() if k not in converted}
        return ["nothing more lost, after the second run's restart: %s" % l
                for l in folder_differences(kept(before), kept(now), "after the first run's restart", codec,
                                            added=False)]


def folder_differences(want, got, label, codec, added=True):
    """Lines naming each file of snapshot WANT that snapshot GOT lacks or
    holds otherwise, and (ADDED) each file GOT holds beyond WANT."""
    out = []
    for low in sorted(set(want) | set(got)):
        w, g = want.get(low), got.get(low)
        name = (w or g)[0]
        if g is None:
            out.append("%s is missing (%s: %s)" % (name, label, "a folder" if w[1] else "present"))
        elif w is None:
            if added:
                out.append("%s is left over (%s: absent)" % (name, label))
        elif w[1] != g[1]:
            out.append("%s is a %s (%s: a %s)" % (name, "folder" if g[1] else "file", label, "folder" if w[1] else "file"))
        elif not w[1]:
            have, should = Content(name, g[2], codec), Content(name, w[2], codec)
            if have != should:
                out.append("%s differs: %s" % (name, have.differences(should, label)))
    return out
