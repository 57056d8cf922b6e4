"""Families: family.ini read into a Family, whose rows become ordinary
scenarios of two runs checked by the family's rule (rule.py), and the rows
generated from a clean run's calls (a fault on each call, the run cut after
each change). See tests/scenarios/README.md, Families."""

import os
import re

from .errors import HarnessError
from .image import scenario_sections, section_value
from .locations import SCENARIO_DIR
from .rule import RowRule
from .scenario import MACHINE_SECTIONS, Scenario, add_section, finish_scenario, scenario_setting
from .textformats import key_values, parse_sections, read_text

FAMILY_FILE = "family.ini"

# The sections a row's obstacle is written with: a scenario's machine.ini
# sections and the changes to its files.
ROW_SECTIONS = MACHINE_SECTIONS + ("remove", "folders", "copies")
# Sections whose keys (or, for the others, lines) are Windows paths, which
# a row may give as names in the family's folder.
PATH_KEYS = ("inuse", "attributes", "shortnames")
PATH_LINES = ("remove", "folders")
# What goes away after the first run when the obstacle does: the holds,
# the faults, the cut, the environment and the [Machine] keys a row sets.
# The files (attributes, removed files, folders, copies) stay as the first
# run left them.
PASSING_SECTIONS = ("inuse", "environment", "faults", "run")
# Rows with these are obstacles that stay for the second run.
LASTING_SECTIONS = ("remove", "folders")

FAULT_EXTENTS = ("none", "first last", "every")


class Family:
    def __init__(self, name):
        self.name = name
        self.folder = os.path.join(SCENARIO_DIR, name)
        self.scenario = Scenario(name)   # the settings every row shares
        self.scenario.restart = True
        self.install = None               # the folder the rule watches (Windows path)
        self.files = []
        self.interim = {}                 # lower file name -> section
        self.faults = "none"
        self.fault_error = 5
        self.cuts = False
        self.rows = []                    # [(lineno, name, obstacle text)]


def load_family(name, platforms):
    fam = Family(name)
    path = os.path.join(fam.folder, FAMILY_FILE)
    sc = fam.scenario
    for header, lines in parse_sections(read_text(path), path):
        low = header.strip().lower()
        if low == "family":
            for k, v in key_values(lines, path, verbatim=("commandline",)):
                kl = k.lower()
                if kl == "restart" or kl == "runs":
                    raise HarnessError("%s: %s: every row runs twice with a restart after each run" % (path, k))
                if scenario_setting(sc, k, v, platforms, path):
                    continue
                if kl == "folder":
                    fam.install = v.rstrip("\\")
                elif kl == "files":
                    fam.files = v.split()
                elif kl == "interim":
                    m = re.fullmatch(r"(\S+)\s+\[([^\]]+)\]", v)
                    if not m:
                        raise HarnessError("%s: Interim=FILE [SECTION]: %s" % (path, v))
                    fam.interim[m.group(1).lower()] = m.group(2)
                elif kl == "faults":
                    fam.faults = " ".join(v.split())
                    if fam.faults not in FAULT_EXTENTS:
                        raise HarnessError("%s: Faults=%s: one of %s" % (path, v, " | ".join(FAULT_EXTENTS)))
                elif kl == "faulterror":
                    if not re.fullmatch(r"\d+", v):
                        raise HarnessError("%s: FaultError=%s: a number" % (path, v))
                    fam.fault_error = int(v)
                elif kl == "cuts":
                    if v not in ("none", "each"):
                        raise HarnessError("%s: Cuts=%s: none or each" % (path, v))
                    fam.cuts = v == "each"
                else:
                    raise HarnessError("%s: unknown setting %s" % (path, k))
        elif low == "rows":
            for lineno, line in lines:
                row, eq, text = line.partition("=")
                row = row.strip()
                if not eq or not re.fullmatch(r"[a-z0-9][a-z0-9-]*", row):
                    raise HarnessError("%s:%d: a row is NAME = OBSTACLE (a name of a-z, 0-9 and -): %s" % (
                        path, lineno, line.strip()))
                if any(r == row for _, r, _ in fam.rows):
                    raise HarnessError("%s:%d: a second row named %s" % (path, lineno, row))
                fam.rows.append((lineno, row, text.strip()))
        elif low in MACHINE_SECTIONS:
            add_section(sc, header, lines, path)
        else:
            raise HarnessError("%s: unknown section [%s] (a family has [Family], [Rows] and machine.ini sections)" % (
                path, header))
    if not fam.install or not fam.files:
        raise HarnessError("%s: [Family] needs Folder= and Files=" % path)
    for low in fam.interim:
        if low not in [f.lower() for f in fam.files]:
            raise HarnessError("%s: Interim names %s, which is not one of Files=" % (path, low))
    finish_scenario(sc, platforms, path)
    for lineno, row, text in fam.rows:
        obstacle_sections(fam, text, "%s:%d" % (path, lineno))  # a malformed row fails the whole run at once
    return fam


def full_path(fam, path):
    """A path of a row: a name without a drive is in the family's folder."""
    return path if re.match(r"[A-Za-z]:", path) else fam.install + "\\" + path


def obstacle_sections(fam, text, where):
    """A row's obstacle, "[Section] line | [Section] line ...", as the
    sections of a scenario: [(header, [(lineno, line)])], names of the
    family's folder made full paths."""
    out = []
    if not text:
        return out
    for part in text.split(" | "):
        m = re.fullmatch(r"\s*\[(\w+)\]\s*(.*?)\s*", part)
        if not m or m.group(1).lower() not in ROW_SECTIONS:
            raise HarnessError("%s: an obstacle is [Section] line, joined by \" | \", of the sections %s: %s" % (
                where, ", ".join("[%s]" % s for s in ("Machine", "InUse", "Attributes", "Environment", "Faults", "Run",
                                                      "Remove", "Folders", "Copies")), part.strip()))
        section, line = m.group(1), m.group(2)
        low = section.lower()
        if low in PATH_KEYS or low == "copies":
            key, eq, value = line.partition("=")
            if not eq:
                raise HarnessError("%s: [%s] expected key=value: %s" % (where, section, line))
            value = full_path(fam, value.strip()) if low == "copies" else value.strip()
            line = "%s=%s" % (full_path(fam, key.strip()), value)
        elif low in PATH_LINES:
            line = full_path(fam, line)
        target = next((s for s in out if s[0].lower() == low), None)
        if target is None:
            target = (section, [])
            out.append(target)
        target[1].append((0, line))
    return out


def _row_scenario(fam, platforms, row, sections, where):
    base = fam.scenario
    sc = Scenario("%s/%s" % (fam.name, row))
    sc.folder = fam.folder
    sc.family = fam.name
    for attr in ("description", "base", "command_line", "platforms", "deploy"):
        setattr(sc, attr, getattr(base, attr))
    sc.restart = True
    sc.runs = 2
    sc.machine = [(s, list(kv)) for s, kv in base.machine]
    for header, lines in sections:
        add_section(sc, header, lines, where)
    lasting = any(h.lower() in LASTING_SECTIONS for h, _ in sections)
    if not lasting:
        # The obstacle gone: what it set in machine.ini as the family has it.
        shared = scenario_sections(base)
        for header, lines in sections:
            low = header.lower()
            if low in PASSING_SECTIONS:
                sc.second.append((header, [(k, v) for s, kv in shared if s.lower() == low for k, v in kv]))
            elif low == "machine":
                keys = []
                for _, line in lines:
                    key = line.split("=", 1)[0].strip()
                    value = section_value(shared, "Machine", key)
                    if value is None:
                        raise HarnessError("%s: [Machine] %s: the family's image has no value for the second run" % (
                            where, key))
                    keys.append((key, value))
                sc.second.append(("Machine", keys))
    sc.rule = RowRule(fam.install, fam.files, fam.interim, lasting)
    return sc


def row_scenarios(fam, platforms):
    """The family's rows as scenarios of two runs."""
    path = os.path.join(fam.folder, FAMILY_FILE)
    out = []
    for lineno, row, text in fam.rows:
        where = "%s:%d" % (path, lineno)
        out.append(_row_scenario(fam, platforms, row, obstacle_sections(fam, text, where), where))
    return out


def clean_scenario(fam):
    """The clean run: the family's image without an obstacle, run once and
    restarted; its rows are checked against the folder it leaves."""
    base = fam.scenario
    sc = Scenario("%s/clean" % fam.name)
    sc.folder = fam.folder
    sc.family = fam.name
    for attr in ("description", "base", "command_line", "platforms", "deploy", "machine"):
        setattr(sc, attr, getattr(base, attr))
    sc.restart = True
    sc.count_calls = True
    sc.rule = RowRule(fam.install, fam.files, fam.interim, False)
    return sc


def generated_obstacles(fam, calls, changes):
    """[(row name, obstacle text)] from the clean run's calls ({name: number
    of calls}, in the order of the table of calls) and its number of
    changes: a fault on the first and the last call of each (or on every
    call, Faults=every), and the run cut after each change."""
    out = []
    if fam.faults != "none":
        for api, count in calls:
            occurrences = range(1, count + 1) if fam.faults == "every" else sorted({1, count})
            for n in occurrences:
                out.append(("fault-%s-%d" % (api, n), "[Faults] %s=%d,%d" % (api, n, fam.fault_error)))
    if fam.cuts:
        out += [("cut-after-%d" % n, "[Run] StopAfterWrites=%d" % n) for n in range(1, changes + 1)]
    return out


def generated_scenarios(fam, platforms, platform_name, calls, changes):
    """The generated rows on one platform (the clean run's calls are that
    platform's)."""
    out = []
    for row, text in generated_obstacles(fam, calls, changes):
        where = "%s: generated row %s" % (fam.name, row)
        sc = _row_scenario(fam, platforms, row, obstacle_sections(fam, text, where), where)
        sc.platforms = [platform_name]
        out.append(sc)
    return out


def parse_call_counts(report):
    """The "Calls made" section of a change report (migrate --count-calls):
    [(call, number)] in its order, and the number of calls that changed the
    machine (the title's line)."""
    calls, changes = [], None
    inside = False
    for line in report.splitlines():
        m = re.match(r"Calls that changed the machine: (\d+)$", line)
        if m:
            changes = int(m.group(1))
        if line.startswith("Calls made"):
            inside = True
            continue
        if inside:
            m = re.fullmatch(r"  (\w+)=(\d+)", line)
            if not m:
                break
            calls.append((m.group(1), int(m.group(2))))
    if changes is None:
        raise HarnessError("the clean run's report has no line \"Calls that changed the machine\"")
    return calls, changes


def is_family(name):
    return os.path.isfile(os.path.join(SCENARIO_DIR, name, FAMILY_FILE))
