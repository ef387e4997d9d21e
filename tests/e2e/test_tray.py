"""The tray: "Show Corvantile" brings window "main" forward, "Quit" ends with 0; without a
tray host the tray waits for one (no X11 status icon) and a host that appears later gets
the icon and the menu; many starts at once leave one working instance."""

import os
import shutil
import struct
import unittest

from desktop_services import PageDriver, TrayWatcher
from harness import E2ETestCase, wait_for


class TrayMenu(E2ETestCase):
    def test_show_focuses_main_and_quit_ends_with_0(self):
        driver = PageDriver(self.session, self.session.dev)
        app = self.session.start(web_url=driver.url())
        driver.wait_ready()
        window = self.session.find_window("Corvantile")
        root = self.session.x("xdotool", "search", "--maxdepth", "0", "--name", "").split()
        self.session.x("xdotool", "windowfocus", "--sync", root[0] if root else "0")
        self.assertNotEqual(self.session.focused_window(), window)

        self.session.click_tray_entry(app, "Show Corvantile")
        wait_for(lambda: self.session.focused_window() == window, what="window main focused")
        self.assertIsNone(app.poll())

        self.session.click_tray_entry(app, "Quit")
        self.assertEqual(self.session.wait_exit(app), 0)


class TrayHost(E2ETestCase):
    def test_a_tray_host_that_appears_later_gets_the_icon_and_the_menu(self):
        import dbus
        driver = PageDriver(self.session, self.session.dev)
        app = self.session.start(web_url=driver.url())
        driver.wait_ready()
        self.assertEqual([label for _, label in self.session.tray_entries(app)],
                         ["Show Corvantile", "Quit"])

        watcher = TrayWatcher(self.session)
        sender, path = watcher.wait_item()
        owner = self.session.bus().get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
        self.assertEqual(owner.GetConnectionUnixProcessID(
            sender, dbus_interface="org.freedesktop.DBus"), app.pid)
        item = self.session.bus().get_object(sender, path).GetAll(
            "org.kde.StatusNotifierItem", dbus_interface=dbus.PROPERTIES_IFACE)
        self.assertEqual(str(item["Status"]), "Active")
        icon = os.path.join(str(item["IconThemePath"]), str(item["IconName"]) + ".png")
        with open(icon, "rb") as f:
            header = f.read(24)
        self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", header[16:24]), (32, 32))
        menu = self.session.bus().get_object(sender, str(item["Menu"]))
        _, layout = menu.GetLayout(0, -1, [], dbus_interface="com.canonical.dbusmenu")
        self.assertEqual([str(child[1]["label"]) for child in layout[2]],
                         ["Show Corvantile", "Quit"])
        self.assertIsNone(app.poll())
        self.assertEqual(self.session.stderr_of(app), "")


    def test_without_a_tray_host_on_wayland_gtk_reports_nothing(self):
        # The X11 status icon that the library would fall back to cannot work on Wayland.
        if not shutil.which("weston"):
            self.skipTest("weston is not installed")
        log = open(os.path.join(self.session.dir, "weston.log"), "wb")
        with log:
            # Its X11 back end inside the session's Xvfb gives a seat, as a desktop has.
            self.session._spawn(["weston", "--backend=x11-backend.so", "--socket=wayland-corv",
                                 "--idle-time=0"], env=self.session.env, stdout=log, stderr=log)
        wait_for(lambda: os.path.exists(os.path.join(self.session.runtime, "wayland-corv")),
                 what="weston")
        driver = PageDriver(self.session, self.session.dev)
        app = self.session.start(web_url=driver.url(), env={
            "WAYLAND_DISPLAY": "wayland-corv", "GDK_BACKEND": "wayland", "DISPLAY": ""})
        driver.wait_ready()
        self.assertEqual([label for _, label in self.session.tray_entries(app)],
                         ["Show Corvantile", "Quit"])
        self.assertEqual(driver.value("return 1;"), 1)
        self.assertEqual(self.session.stderr_of(app), "")


class ManyColdStarts(E2ETestCase):
    STARTS = 30

    def test_thirty_starts_at_once_leave_exactly_one_working_instance(self):
        driver = PageDriver(self.session, self.session.dev)
        apps = [self.session.start(web_url=driver.url()) for _ in range(self.STARTS)]
        running = lambda: [app for app in apps if app.poll() is None]
        [survivor] = wait_for(lambda: len(running()) == 1 and running(), timeout=90,
                              what=f"all starts but one to end; running: {len(running())}")
        for app in apps:
            if app is not survivor:
                self.assertEqual(app.returncode, 0, self.session.stderr_of(app))
        driver.wait_ready()
        self.assertEqual(driver.value("return 6 * 7;"), 42)
        self.assertEqual([label for _, label in self.session.tray_entries(survivor)],
                         ["Show Corvantile", "Quit"])
        self.assertEqual(len(self.session.x("xdotool", "search", "--onlyvisible", "--name",
                                            "^Corvantile$").split()), 1)
        for app in apps:
            self.assertNotIn("ERROR: AddressSanitizer", self.session.stderr_of(app))
        self.assertIsNone(survivor.poll())


if __name__ == "__main__":
    unittest.main()
