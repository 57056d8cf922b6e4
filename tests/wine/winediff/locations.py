"""Where the runner finds the tree's folders, and where an image keeps the
message log."""

import os


ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
WINE_DIR = os.path.join(ROOT, "tests", "wine")
SCENARIO_DIR = os.path.join(ROOT, "tests", "scenarios")
MACHINES_DIR = os.path.join(ROOT, "examples", "machines")
MESSAGE_LOG = "C:\\msglog.txt"
# The engine fixture's log of the processes started (tests/wine/fixture/engine.c).
PROCESS_LOG = "C:\\proclog.txt"
# The first line of a simulated program file; under Wine the engine fixture
# takes its place.
PROGRAM_MARK = b"#winsim-program"
# The first line of a simulated module file; under Wine a library built from
# tests/wine/fixture/module.c takes the place of one that has only a
# DllRegisterServer export.
MODULE_MARK = b"#winsim-module"
