"""The session bus going away (its daemon killed) ends nothing but what needs the bus:
the window, the page and a download in progress carry on, no SIGTERM waits in the program
for a thread to take it, and a later start whose hand-over the vanished bus cut off runs
as a first instance. Without a bus address, what GLib starts to find the bus starts with
no signal blocked."""

import glob
import os
import signal
import stat
import sys
import threading
import unittest

from desktop_services import NotificationService, PageDriver, StalledInstance
from download_helpers import downloads_dir, files_in
from harness import E2ETestCase, page, wait_for

FIRST_HALF = b"a" * 100_000
SECOND_HALF = b"b" * 100_000


def pending_signals(pid):
    """The signals pending in process `pid`: for the process and for each of its threads."""
    def mask(path, field):
        with open(path) as f:
            return next(int(line.split()[1], 16) for line in f if line.startswith(field))
    pending = mask(f"/proc/{pid}/status", "ShdPnd:")
    for status in glob.glob(f"/proc/{pid}/task/*/status"):
        try:
            pending |= mask(status, "SigPnd:")
        except FileNotFoundError:  # a thread that ended meanwhile
            pass
    return pending


class BusLoss(E2ETestCase):
    def test_window_page_and_a_running_download_outlive_the_bus(self):
        NotificationService(self.session)
        driver = PageDriver(self.session, self.session.dev)
        sent_first_half = threading.Event()
        release = threading.Event()

        def gated_body():
            yield FIRST_HALF
            sent_first_half.set()
            release.wait(60)
            yield SECOND_HALF

        self.session.dev.add_page(
            "/files/big.bin", gated_body, content_type="application/octet-stream",
            headers={"Content-Disposition": 'attachment; filename="big.bin"',
                     "Content-Length": str(len(FIRST_HALF) + len(SECOND_HALF))})
        app = self.session.start(web_url=driver.url())
        driver.wait_ready()
        self.session.tray_entries(app)  # the tray is on the bus
        # From a frame of its own, so that the download leaves the driven page alone.
        driver.value("""
            const frame = document.createElement("iframe");
            frame.src = "/files/big.bin";
            document.body.appendChild(frame);
        """)
        self.assertTrue(sent_first_half.wait(20), "the download did not start")

        self.session.kill_bus()
        # Page calls, notices and attention requests after the loss: all best effort.
        self.assertEqual(driver.value("return 6 * 7;"), 42)
        driver.post({"kind": "notify", "title": "after the bus", "sound": "call"})
        self.assertEqual(driver.value("return document.title;"), "driven")

        release.set()
        downloads = downloads_dir(self.session)
        wait_for(lambda: files_in(downloads) == {"big.bin": FIRST_HALF + SECOND_HALF},
                 what=f"the whole download; have {list(files_in(downloads))}")
        self.assertEqual(driver.value("return 1 + 1;"), 2)
        self.session.find_window("Corvantile")
        self.assertIsNone(app.poll(), "the program ended when the bus went away")
        # Unless told not to, GLib raises SIGTERM when the shared connection closes; on the
        # main thread, which blocks it, it would wait unseen instead of ending anything.
        self.assertFalse(pending_signals(app.pid) & 1 << (signal.SIGTERM - 1),
                         "a SIGTERM is pending in the program")
        self.assertNotIn("CRITICAL", self.session.stderr_of(app))

    def test_a_hand_over_cut_off_by_the_bus_lets_the_start_run_as_first_instance(self):
        owner = StalledInstance(self.session)
        self.session.dev.add_page("/", page("<script>report({loaded: true});</script>"))
        later = self.session.start("corvantile://lost", web_url=self.session.dev.url("/"))
        owner.wait_hand_over()
        self.session.kill_bus()
        # Not mistaken for a running instance that took the hand-over: this start stays.
        self.session.wait_report(lambda r: r.get("loaded"), what="the start page")
        self.session.find_window("Corvantile")
        self.assertIsNone(later.poll())


class NoBusAddress(E2ETestCase):
    # Stands in for dbus-launch: gives the session's bus as the one it found and records the
    # signals it was started with blocked, read in the started program itself (a shell in
    # between would clear them), and the process that started it.
    DBUS_LAUNCH = """#!{python}
import os, sys
with open("/proc/self/status") as status:
    blocked = [line.split()[1] for line in status if line.startswith("SigBlk:")][0]
with open({record}, "a") as record:
    record.write(f"{{os.getppid()}} {{blocked}}\\n")
sys.stdout.write({address} + "\\0")
"""

    def test_dbus_launch_started_to_find_the_bus_starts_with_no_signal_blocked(self):
        self.session.skip_on_wayland("GLib asks dbus-launch for a bus only on an X11 display")
        service = NotificationService(self.session)
        tools = os.path.join(self.session.dir, "tools")
        os.makedirs(tools)
        record = os.path.join(self.session.dir, "dbus-launch.txt")
        open(record, "w").close()
        launcher = os.path.join(tools, "dbus-launch")
        with open(launcher, "w") as f:
            f.write(self.DBUS_LAUNCH.format(
                python=sys.executable, record=repr(record),
                address=repr(self.session.env["DBUS_SESSION_BUS_ADDRESS"])))
        os.chmod(launcher, os.stat(launcher).st_mode | stat.S_IXUSR)
        driver = PageDriver(self.session, self.session.dev)
        app = self.session.start(web_url=driver.url(), env={
            "DBUS_SESSION_BUS_ADDRESS": None,
            "PATH": tools + os.pathsep + self.session.env["PATH"]})
        driver.wait_ready()
        driver.post({"kind": "notify", "title": "found the bus"})
        service.wait_records(1)
        with open(record) as f:
            records = [line.split() for line in f if line.strip()]
        # WebKit's processes look for the bus too: theirs keep SIGTERM blocked on purpose.
        masks = [int(mask, 16) for pid, mask in records if int(pid) == app.pid]
        # The shared connection's look-up, the single-instance guard's and the notice's.
        self.assertGreaterEqual(len(masks), 3, records)
        self.assertEqual(masks, [0] * len(masks))

if __name__ == "__main__":
    unittest.main()
