#!/usr/bin/python3
# ./wash demo cleans up whichever way it ends: SIGINT, SIGTERM or SIGHUP to its process group, the
# text terminal it runs in closed, or washterm ending by itself (its window closed). washterm goes
# first and publishes once more while the servers still run; then nothing of the demo is left and
# the script has exited.
import fcntl
import os
import re
import select
import signal
import subprocess
import tempfile
import termios
import threading
import time
import unittest
import urllib.error
import urllib.request

WASH = os.environ["WASH_SCRIPT"]
BUILD = os.environ["WASHTERM_BUILD"]
# Time for the demo to start and serve its first pages, and for it to end after a signal.
START_SECONDS = 40
STOP_SECONDS = 30


def processes():
    """(pid, process group, command line) of every process there is."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode(errors="replace")
            found.append((int(entry), os.getpgid(int(entry)), cmdline))
        except (OSError, ProcessLookupError):
            pass
    return found


class Demo:
    def __init__(self, folder, on_a_terminal=False):
        self.folder = folder
        env = dict(os.environ, WASH_SKIP_INSTALL="1", WASH_DEMO_NO_BUILD="1", WASH_DEMO_DIR=folder,
                   WASHTERM_BUILD=BUILD)
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        self.lines = []
        self.url = None
        self.url_seen = threading.Event()
        self.master = None
        self.stop_reading = threading.Event()
        # A session of its own, as a shell in a terminal gives it: the script leads its process group.
        if on_a_terminal:
            # The session's controlling terminal is a pseudo-terminal whose closing hangs it up.
            self.master, slave = os.openpty()
            self.process = subprocess.Popen(["bash", WASH, "demo"], env=env, stdin=slave, stdout=slave,
                                            stderr=slave, start_new_session=True,
                                            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
            os.close(slave)
            chunks = self._chunks_of_terminal()
        else:
            self.process = subprocess.Popen(["bash", WASH, "demo"], env=env, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                            start_new_session=True)
            chunks = iter(lambda: self.process.stdout.read1(4096), b"")
        self.reader = threading.Thread(target=self._read, args=(chunks,), daemon=True)
        self.reader.start()

    def _chunks_of_terminal(self):
        # The terminal is hung up only once no read holds it: the reader looks in between reads
        # whether to stop.
        while not self.stop_reading.is_set():
            if not select.select([self.master], [], [], 0.1)[0]:
                continue
            try:
                chunk = os.read(self.master, 4096)
            except OSError:  # hung up, or closed by the test
                return
            if not chunk:
                return
            yield chunk

    def _read(self, chunks):
        pending = b""
        for chunk in chunks:
            pending += chunk.replace(b"\r", b"")
            *complete, pending = pending.split(b"\n")
            for raw in complete:
                line = raw.decode(errors="replace")
                self.lines.append(line)
                m = re.search(r"Status pages:\s+(http://\S+)", line)
                if m:
                    self.url = m.group(1)
                    self.url_seen.set()

    def hang_up(self):
        """Closes the terminal the demo runs in, as closing a terminal window does."""
        self.stop_reading.set()
        self.reader.join(10)
        master, self.master = self.master, None
        os.close(master)

    def output(self):
        return "\n".join(self.lines)

    def wait_until_served(self):
        deadline = time.monotonic() + START_SECONDS
        if not self.url_seen.wait(START_SECONDS):
            raise AssertionError("the demo printed no page address:\n" + self.output())
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise AssertionError("the demo ended before its pages were served:\n" + self.output())
            try:
                with urllib.request.urlopen(self.url, timeout=5) as reply:
                    if reply.status == 200:
                        return
            except (urllib.error.URLError, ConnectionError):
                pass
            time.sleep(0.2)
        raise AssertionError(f"{self.url} was not served within {START_SECONDS} s:\n" + self.output())

    def uploads_of_main_page(self):
        with open(os.path.join(self.folder, "ftp.log"), errors="replace") as f:
            # A page is stored under a temporary name beside it, then renamed over it.
            return sum(1 for line in f
                       if " STOR " in line and ("/wash.html " in line or "/.wash.html.tmp-" in line)
                       and "completed=1" in line)

    def leftovers(self):
        return [p for p in processes()
                if self.folder in p[2] or p[1] == self.process.pid or p[0] == self.process.pid]

    def terminal_pid(self):
        exe = os.path.join(self.folder, "washterm")
        for pid, _, cmdline in processes():
            if cmdline.split(" ")[0] == exe:
                return pid
        raise AssertionError("no terminal process found")

    def stop(self):
        """Ends whatever a failed test left behind, the servers (sessions of their own) included."""
        for pid, _, _ in self.leftovers():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.process.wait(10)
        self.stop_reading.set()
        self.reader.join(10)
        if self.master is not None:
            os.close(self.master)
        if self.process.stdout:
            self.process.stdout.close()


class TestDemoSignals(unittest.TestCase):
    def run_demo(self, stop, expected_status, on_a_terminal=False):
        with tempfile.TemporaryDirectory(prefix="wash-demo-") as tmp:
            demo = Demo(os.path.join(tmp, "demo"), on_a_terminal)
            try:
                demo.wait_until_served()
                before = demo.uploads_of_main_page()
                self.assertGreaterEqual(before, 1)
                stop(demo)
                try:
                    status = demo.process.wait(STOP_SECONDS)
                except subprocess.TimeoutExpired:
                    self.fail(f"the script did not end within {STOP_SECONDS} s:\n" + demo.output())
                self.assertEqual(status, expected_status, demo.output())
                if not on_a_terminal:  # a closed terminal shows nothing more
                    demo.reader.join(10)
                    self.assertIn("Demo stopped.", demo.output())
                self.assertEqual(demo.leftovers(), [])
                # The terminal's last publication reached a server that was still running.
                self.assertGreater(demo.uploads_of_main_page(), before, demo.output())
            finally:
                demo.stop()

    def test_sigint_to_the_group(self):
        self.run_demo(lambda d: os.killpg(d.process.pid, signal.SIGINT), 128 + signal.SIGINT)

    def test_sigterm_to_the_group(self):
        self.run_demo(lambda d: os.killpg(d.process.pid, signal.SIGTERM), 128 + signal.SIGTERM)

    def test_sighup_to_the_group(self):
        self.run_demo(lambda d: os.killpg(d.process.pid, signal.SIGHUP), 128 + signal.SIGHUP)

    def test_terminal_closed(self):
        self.run_demo(lambda d: d.hang_up(), 128 + signal.SIGHUP, on_a_terminal=True)

    def test_sigterm_to_the_script_alone(self):
        self.run_demo(lambda d: os.kill(d.process.pid, signal.SIGTERM), 128 + signal.SIGTERM)

    def test_terminal_ends_by_itself(self):
        # As when its window is closed: the terminal ends, and the script stops the servers and ends.
        self.run_demo(lambda d: os.kill(d.terminal_pid(), signal.SIGTERM), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
