"""Program Manager under Wine: an X display of its own (Xvfb) for the
session of a case whose machine runs Program Manager, the fixture Program
Manager (tests/wine/fixture/progfix.c) started on it before the program and
stopped after it, both by their process ids, and the fixture's log, which
holds the same lines as the native run's events.log. Without a display no
DDE conversation can be made under Wine: that is the machine whose Program
Manager does not run."""

import os
import select
import subprocess
import time

from .errors import HarnessError
from .image import PROGMAN_REPLIES, section_items, section_value
from .state import read_dde_log

READY_SECONDS = 60
STOP_SECONDS = 30


def progman_running(sections):
    return section_value(sections, "ProgramManager", "Running", "0").strip() == "1"


class FixtureProgman:
    """with FixtureProgman(...) as pm: run the program with pm.display; then
    pm.transactions() is what the fixture logged."""

    def __init__(self, wc, replies_image, sections, codec, name):
        self.wc, self.codec = wc, codec
        self.base = os.path.join(wc.folder, name + "-progman")
        self.log_file = self.base + ".log"
        self.ready_file = self.base + ".ready"
        self.stop_file = self.base + ".stop"
        for p in (self.log_file, self.ready_file, self.stop_file):
            if os.path.exists(p):
                os.remove(p)
        script = ["replies " + wc.z_path(os.path.join(replies_image, PROGMAN_REPLIES)),
                  "log " + wc.z_path(self.log_file), "ready " + wc.z_path(self.ready_file),
                  "stop " + wc.z_path(self.stop_file)]
        cur = section_value(sections, "Machine", "CurrentDir")
        if cur:
            script.append("short " + cur)
        for k, v in section_items(sections, "ProgramManager"):
            if k.lower() == "silent":
                script.append("silent " + v)
            elif k.lower() == "refuse":
                script.append("refuse " + v)
        self.script = self.base + ".txt"
        with open(self.script, "wb") as f:
            f.write(("\r\n".join(script) + "\r\n").encode(codec))
        self.xvfb = self.fixture = None
        self.display = None

    def __enter__(self):
        try:
            self._start_display()
            self._start_fixture()
        except BaseException:
            self._stop()
            raise
        return self

    def __exit__(self, *exc):
        self._stop()
        return False

    def _start_display(self):
        r, w = os.pipe()
        self.xvfb_out = open(self.base + "-xvfb.txt", "wb")
        try:
            self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-nolisten", "tcp", "-ac", "-screen", "0",
                                          "800x600x24"], pass_fds=(w,), stdin=subprocess.DEVNULL,
                                         stdout=self.xvfb_out, stderr=self.xvfb_out)
        except FileNotFoundError:
            os.close(r)
            os.close(w)
            raise HarnessError("Xvfb is not installed (Debian's xvfb package; scripts/ensure-deps.sh installs it)")
        os.close(w)
        number = b""
        deadline = time.time() + READY_SECONDS
        while not number.endswith(b"\n") and time.time() < deadline:
            ready, _, _ = select.select([r], [], [], 0.5)
            if ready:
                chunk = os.read(r, 32)
                if not chunk:
                    break
                number += chunk
        os.close(r)
        if not number.strip().isdigit():
            raise HarnessError("Xvfb did not start: %s" % open(self.base + "-xvfb.txt", "rb").read()[-300:])
        self.display = ":" + number.strip().decode()

    def _start_fixture(self):
        self.fixture_out = open(self.base + "-out.txt", "wb")
        self.fixture = self.wc.start_wine([self.wc.z_path(self.wc.wine.progman), self.wc.z_path(self.script)],
                                          self.display, self.fixture_out)
        deadline = time.time() + READY_SECONDS
        while not os.path.exists(self.ready_file):
            if self.fixture.poll() is not None or time.time() > deadline:
                raise HarnessError("the fixture Program Manager did not start (exit %s): %s" % (
                    self.fixture.poll(), open(self.base + "-out.txt", "rb").read()[-300:]))
            time.sleep(0.02)

    def _stop(self):
        if self.fixture is not None:
            open(self.stop_file, "wb").close()
            try:
                self.fixture.wait(timeout=STOP_SECONDS)
            except subprocess.TimeoutExpired:
                self.fixture.kill()
                self.fixture.wait()
            self.fixture = None
            self.fixture_out.close()
        if self.xvfb is not None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(timeout=STOP_SECONDS)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()
            self.xvfb = None
            self.xvfb_out.close()

    def transactions(self):
        return read_dde_log(self.log_file, self.codec)
