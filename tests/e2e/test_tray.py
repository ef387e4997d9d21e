"""The tray menu: "Show Corvantile" brings window "main" forward, "Quit" ends with 0."""

import unittest

from desktop_services import PageDriver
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


if __name__ == "__main__":
    unittest.main()
