"""The tray menu: "Show Corvantile" brings window "main" forward, "Quit" ends with 0."""

import unittest

from desktop_services import PageDriver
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


if __name__ == "__main__":
    unittest.main()
