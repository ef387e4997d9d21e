"""The tray: "Show Corvantile" brings window "main" forward, "Quit" ends with 0; without a
tray host the tray waits for one (no X11 status icon) and a host that appears later gets
the icon and the menu; many starts at once leave one working instance."""

import os
import shutil
import signal
import stat
import struct
import subprocess
import unittest

from desktop_services import PageDriver, TrayWatcher
from harness import E2ETestCase, wait_for


class TrayMenu(E2ETestCase):
    def start_with_page(self):
        """(the program, its driven page, window "main")"""
        driver = PageDriver(self.session, self.session.dev)
        app = self.session.start(web_url=driver.url())
        driver.wait_ready()
        return app, driver, self.session.find_window("Corvantile")

    def test_show_focuses_main_and_quit_ends_with_0(self):
        app, _, window = self.start_with_page()
        self.session.move_focus_away(window)

        self.session.click_tray_entry(app, "Show Corvantile")
        wait_for(lambda: self.session.focus_requested(window), what="window main focused")
        self.assertIsNone(app.poll())

        self.session.click_tray_entry(app, "Quit")
        self.assertEqual(self.session.wait_exit(app), 0)

    def test_show_leaves_a_minimised_window_minimised(self):
        self.session.start_window_manager()
        app, driver, window = self.start_with_page()
        self.session.minimise(window)

        self.session.click_tray_entry(app, "Show Corvantile")
        # The menu runs the click on the main loop soon after answering it; a call of a
        # window command, also served there, comes after it.
        self.assertIs(driver.value(
            "return await window.__CORVANTILE__.window.getCurrent().isVisible();"), True)
        self.session.window_manager_caught_up()
        self.assertTrue(self.session.is_minimised(window), "no un-minimise request")
        self.assertIsNone(app.poll())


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
        self.assertEqual(self.session.program_stderr_of(app), "")


    def test_without_a_tray_host_on_wayland_gtk_reports_nothing(self):
        # The X11 status icon that the library would fall back to cannot work on Wayland.
        env = None
        if not self.session.wayland:
            if not shutil.which("weston"):
                self.skipTest("weston is not installed")
            log = open(os.path.join(self.session.dir, "weston.log"), "wb")
            with log:
                # Its X11 back end inside the session's Xvfb gives a seat, as a desktop has.
                self.session._spawn(["weston", "--backend=x11-backend.so",
                                     "--socket=wayland-weston", "--idle-time=0"],
                                    env=self.session.env, stdout=log, stderr=log)
            wait_for(lambda: os.path.exists(os.path.join(self.session.runtime, "wayland-weston")),
                     what="weston")
            env = {"WAYLAND_DISPLAY": "wayland-weston", "GDK_BACKEND": "wayland", "DISPLAY": ""}
        driver = PageDriver(self.session, self.session.dev)
        app = self.session.start(web_url=driver.url(), env=env)
        driver.wait_ready()
        self.assertEqual([label for _, label in self.session.tray_entries(app)],
                         ["Show Corvantile", "Quit"])
        self.assertEqual(driver.value("return 1;"), 1)
        self.assertEqual(self.session.program_stderr_of(app), "")


class TrayIconFile(E2ETestCase):
    """The icon file: in a folder of the program's own under the runtime directory, else
    under the temporary directory; removed when the program ends, by a signal too; none
    left per crash."""

    FOLDER = "com.corvantile.desktop"

    def no_runtime_directory(self):
        """The environment change for a start without a runtime directory. GTK opens no
        Wayland display while XDG_RUNTIME_DIR is unset; an empty one is no directory either."""
        return {"XDG_RUNTIME_DIR": "" if self.session.wayland else None}

    def setUp(self):
        super().setUp()
        self.tmp = os.path.join(self.session.dir, "tmp")
        os.makedirs(self.tmp)
        self.tmp_folder = os.path.join(self.tmp, f"{self.FOLDER}-{os.geteuid()}")
        self.runtime_folder = os.path.join(self.session.runtime, self.FOLDER)

    def start(self, env=None, wrapper=None):
        driver = PageDriver(self.session, self.session.dev)
        app = self.session.start(web_url=driver.url(), env={"TMPDIR": self.tmp, **(env or {})},
                                 wrapper=wrapper)
        driver.wait_ready()
        return app

    @staticmethod
    def icons(folder):
        if not os.path.isdir(folder):
            return []
        return sorted(n for n in os.listdir(folder) if n.endswith(".png"))

    def assert_own_folder(self, folder):
        info = os.lstat(folder)
        self.assertTrue(stat.S_ISDIR(info.st_mode))
        self.assertEqual((info.st_uid, stat.S_IMODE(info.st_mode)), (os.geteuid(), 0o700))

    def test_runtime_directory_then_the_temporary_one_and_the_icon_goes_at_the_end(self):
        bwrap = subprocess.run(["bwrap", "--dev-bind", "/", "/", "true"], capture_output=True)
        read_only = ["bwrap", "--dev-bind", "/", "/", "--ro-bind", self.session.runtime,
                     self.session.runtime]
        cases = [("runtime directory", {}, None, self.runtime_folder),
                 ("no runtime directory", self.no_runtime_directory(), None, self.tmp_folder),
                 ("read-only runtime directory", {}, read_only, self.tmp_folder)]
        for what, env, wrapper, folder in cases:
            with self.subTest(what):
                if wrapper and bwrap.returncode != 0:
                    self.skipTest("bwrap cannot make a read-only runtime directory here")
                app = self.start(env, wrapper)
                try:
                    [icon] = self.icons(folder)
                    self.assertTrue(icon.startswith("tray-icon-"), icon)
                    self.assert_own_folder(folder)
                    # Not GLib's fallback for a missing runtime directory.
                    cache = os.path.join(self.session.home, ".cache", self.FOLDER)
                    self.assertEqual(self.icons(cache), [])
                    self.session.click_tray_entry(app, "Quit")
                    self.assertEqual(self.session.wait_exit(app), 0)
                    self.assertEqual(self.icons(folder), [])
                finally:
                    if app.poll() is None:
                        app.kill()
                        app.wait()

    def test_a_folder_in_the_shared_temporary_directory_that_is_not_ours_is_not_used(self):
        elsewhere = os.path.join(self.session.dir, "elsewhere")
        os.makedirs(elsewhere)
        no_runtime = self.no_runtime_directory()

        def prepare_link():
            os.symlink(elsewhere, self.tmp_folder)

        def prepare_foreign():
            os.mkdir(self.tmp_folder, 0o700)
            os.chown(self.tmp_folder, 65534, 65534)

        def prepare_open_to_all():
            os.mkdir(self.tmp_folder)
            os.chmod(self.tmp_folder, 0o777)

        for what, prepare, used in [("a link", prepare_link, False),
                                    ("another user's", prepare_foreign, False),
                                    ("ours but writable by all", prepare_open_to_all, True)]:
            with self.subTest(what):
                if os.path.islink(self.tmp_folder):
                    os.unlink(self.tmp_folder)
                elif os.path.isdir(self.tmp_folder):
                    shutil.rmtree(self.tmp_folder)
                prepare()
                app = self.start(no_runtime)
                self.assertEqual([label for _, label in self.session.tray_entries(app)],
                                 ["Show Corvantile", "Quit"])
                self.assertEqual(os.listdir(elsewhere), [])
                if used:
                    self.assert_own_folder(self.tmp_folder)
                    self.assertEqual(len(self.icons(self.tmp_folder)), 1)
                else:
                    self.assertEqual(self.icons(self.tmp_folder), [])
                self.session.click_tray_entry(app, "Quit")
                self.assertEqual(self.session.wait_exit(app), 0)

    def test_icons_that_crashed_runs_left_are_removed_and_others_kept(self):
        os.makedirs(self.runtime_folder, 0o700)
        gone = subprocess.Popen(["true"])
        gone.wait()
        kept = ["notes.txt", f"tray-icon-tray-{os.getpid()}-0.png", "tray-icon-custom.png"]
        for name in kept + [f"tray-icon-tray-{gone.pid}-0.png"]:
            open(os.path.join(self.runtime_folder, name), "wb").close()

        crashed = self.start()
        [own] = [n for n in self.icons(self.runtime_folder) if f"-{crashed.pid}-" in n]
        self.assertEqual(sorted(os.listdir(self.runtime_folder)), sorted(kept + [own]))
        os.kill(crashed.pid, signal.SIGKILL)
        crashed.wait()
        self.assertIn(own, os.listdir(self.runtime_folder))

        app = self.start()
        [new] = [n for n in self.icons(self.runtime_folder) if f"-{app.pid}-" in n]
        self.assertEqual(sorted(os.listdir(self.runtime_folder)), sorted(kept + [new]))
        self.session.click_tray_entry(app, "Quit")
        self.assertEqual(self.session.wait_exit(app), 0)
        self.assertEqual(sorted(os.listdir(self.runtime_folder)), sorted(kept))

    def test_a_signal_that_ends_the_program_removes_the_icon_and_ends_it_by_that_signal(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal.Signals(number).name):
                # At their default action, as a desktop or a terminal starts the program,
                # whatever the test runner ignores.
                app = self.start(wrapper=["env", "--default-signal=HUP,INT,TERM"])
                self.assertEqual(len(self.icons(self.runtime_folder)), 1)
                os.kill(app.pid, number)
                self.assertEqual(self.session.wait_exit(app), -number)
                self.assertEqual(self.icons(self.runtime_folder), [])

    def test_a_signal_the_program_was_started_to_ignore_stays_ignored(self):
        app = self.start(wrapper=["env", "--ignore-signal=HUP"])  # as nohup starts it
        os.kill(app.pid, signal.SIGHUP)
        self.session.click_tray_entry(app, "Quit")
        self.assertEqual(self.session.wait_exit(app), 0)
        self.assertEqual(self.icons(self.runtime_folder), [])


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
        self.assertEqual(len(self.session.windows()), 1)
        for app in apps:
            self.assertNotIn("ERROR: AddressSanitizer", self.session.stderr_of(app))
        self.assertIsNone(survivor.poll())


if __name__ == "__main__":
    unittest.main()
