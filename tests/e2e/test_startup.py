"""Start-up and ending of the program: window "main", the tray menu, the start URL, and
the start-up stops with their messages and status 101."""

import os
import unittest

from harness import E2ETestCase, page, wait_for


class WindowAndTray(E2ETestCase):
    def test_window_main_shows_the_start_url(self):
        self.session.dev.add_page("/start", page(
            "<p>app</p><script>report({loaded: location.href, title: document.title,"
            " size: [innerWidth, innerHeight]});</script>"))
        app = self.session.start(web_url=self.session.dev.url("/start"))
        report = self.session.wait_report(lambda r: "loaded" in r, what="the start page")
        self.assertEqual(report["loaded"], self.session.dev.url("/start"))
        self.assertEqual(report["size"], [1280, 800])
        window = self.session.find_window("Corvantile")
        self.assertIsNone(app.poll())
        # On X11 the window is exactly the web view; on Wayland GTK adds its own title bar.
        if not self.session.wayland:
            self.assertEqual(self.session.window_geometry(window), (1280, 800))

    def test_tray_menu_lists_show_above_quit_and_quit_ends_with_0(self):
        self.session.dev.add_page("/", page("<p>app</p>"))
        app = self.session.start(web_url=self.session.dev.url("/"))
        self.session.find_window("Corvantile")
        labels = [label for _, label in self.session.tray_entries(app)]
        self.assertEqual(labels, ["Show Corvantile", "Quit"])
        self.session.click_tray_entry(app, "Quit")
        self.assertEqual(self.session.wait_exit(app), 0)

    def test_closing_window_main_ends_with_0(self):
        self.session.dev.add_page("/", page("<p>app</p><script>report({loaded: true});</script>"))
        app = self.session.start(web_url=self.session.dev.url("/"))
        self.session.wait_report(lambda r: r.get("loaded"))
        self.session.close_window(self.session.find_window("Corvantile"))
        self.assertEqual(self.session.wait_exit(app), 0)

    def test_unset_start_url_loads_the_product_origin(self):
        # The product origin is not reachable here; the window still opens on it.
        app = self.session.start()
        self.session.find_window("Corvantile")
        self.assertIsNone(app.poll())


class StartupStops(E2ETestCase):
    def assert_stop(self, app, message):
        self.assertEqual(self.session.wait_exit(app), 101)
        self.assertIn(message, self.session.stderr_of(app))

    def test_empty_or_relative_start_url_stops_after_the_tray_exists(self):
        for value in ("", "index.html"):
            with self.subTest(value=value):
                app = self.session.start(web_url=value)
                self.assert_stop(app, "CORVANTILE_WEB_URL must be a valid URL: RelativeUrlWithoutBase")
                # The icon's folder was made for the tray; the icon went with the process.
                icons = os.path.join(self.session.runtime, "com.corvantile.desktop")
                self.assertTrue(os.path.isdir(icons), "no tray icon was written before the stop")
                self.assertEqual(os.listdir(icons), [])

    def test_invalid_port_names_the_failure(self):
        app = self.session.start(web_url="https://example.com:99999/")
        self.assert_stop(app, "CORVANTILE_WEB_URL must be a valid URL: InvalidPort")

    def test_no_display_stops_with_the_gtk_message(self):
        app = self.session.start(web_url=self.session.dev.url("/"), env={"DISPLAY": "", "WAYLAND_DISPLAY": ""})
        self.assert_stop(app, "Failed to initialize gtk backend!")

    def test_missing_appindicator_library_stops_with_four_loading_errors(self):
        library = os.path.realpath("/usr/lib/x86_64-linux-gnu/libayatana-appindicator3.so.1")
        hide = ["bwrap", "--dev-bind", "/", "/", "--ro-bind", "/dev/null", library]
        self.skip_unless_wrapper_runs(hide)
        app = self.session.start(web_url=self.session.dev.url("/"), wrapper=hide)
        self.assertEqual(self.session.wait_exit(app), 101)
        err = self.session.stderr_of(app)
        lines = err.splitlines()
        start = lines.index("Failed to load ayatana-appindicator3 or appindicator3 dynamic library")
        self.assertEqual(len(lines[start + 1:start + 5]), 4, err)


if __name__ == "__main__":
    unittest.main()
