"""One running instance: a later start hands its command line to the running one and
ends with status 0; its deep links reach the page as "corvantile:shell-message" events."""

import json
import os
import socket
import subprocess
import threading
import time
import unittest

from desktop_services import PageDriver
from harness import E2ETestCase, descendants, wait_for


class LaterStart(E2ETestCase):
    def start_first(self, *args):
        driver = PageDriver(self.session, self.session.dev)
        app = self.session.start(*args, web_url=driver.url())
        driver.wait_ready()
        driver.check_bridge_listens()
        window = self.session.find_window("Corvantile")
        return app, driver, window

    def test_two_deep_links_reach_the_page_in_order_and_the_later_start_ends_with_0(self):
        app, driver, window = self.start_first()
        self.session.move_focus_away(window)
        links = ["corvantile://first/a?b=1#c", 'corvantile://second/"q"\\x\ty\n']
        later = self.session.start(links[0], "not-a-link", "CORVANTILE://upper", links[1],
                                   web_url=driver.url())
        self.assertEqual(self.session.wait_exit(later, timeout=15), 0)

        messages = wait_for(lambda: (lambda m: m if len(m) >= 2 else None)(
            driver.value("return window.shellMessages;")), what="two shell messages")
        self.assertEqual(len(messages), 2, messages)
        self.assertEqual([json.loads(m) for m in messages],
                         [{"kind": "deep-link", "url": link} for link in links])
        self.assertTrue(messages[0].startswith('{"kind":"deep-link","url":"corvantile://first'))
        wait_for(lambda: self.session.focus_requested(window), what="window main focused")
        self.assertEqual(self.session.windows(), [window], "the later start made no window")
        self.assertIsNone(app.poll())

    def test_later_start_without_links_shows_main_and_sends_nothing(self):
        app, driver, window = self.start_first("corvantile://own-start")
        self.session.move_focus_away(window)
        later = self.session.start("--flag", web_url=driver.url())
        self.assertEqual(self.session.wait_exit(later, timeout=15), 0)
        wait_for(lambda: self.session.focus_requested(window), what="window main focused")
        # A round trip of the page after the hand-over: no message came before it.
        self.assertEqual(driver.value("return window.shellMessages;"), [])
        # The start-up link reached no page; the page asks for it instead.
        self.assertEqual(driver.value(
            'return await window.__CORVANTILE__.core.invoke("plugin:deep-link|get_current", {});'),
            ["corvantile://own-start"])

    def test_later_start_focuses_window_main_with_the_token_of_its_display(self):
        app, driver, window = self.start_first()
        # Tokens of this form are ones no compositor issued, which the program need not know.
        # Wayland takes XDG_ACTIVATION_TOKEN, and DESKTOP_STARTUP_ID from launchers that
        # give only that; X11 takes DESKTOP_STARTUP_ID only.
        cases = [("only-xdg", {"XDG_ACTIVATION_TOKEN": "xdg-only-1"}),
                 ("only-startup-id", {"DESKTOP_STARTUP_ID": "startup-id-only-2"}),
                 ("both-different", {"XDG_ACTIVATION_TOKEN": "xdg-both-3",
                                     "DESKTOP_STARTUP_ID": "startup-id-both-4"})]
        for name, tokens in cases:
            with self.subTest(name):
                if self.session.wayland:
                    expected = tokens.get("XDG_ACTIVATION_TOKEN") or tokens["DESKTOP_STARTUP_ID"]
                else:
                    expected = tokens.get("DESKTOP_STARTUP_ID")
                self.session.move_focus_away(window)
                env = {"XDG_ACTIVATION_TOKEN": None, "DESKTOP_STARTUP_ID": None, **tokens}
                later = self.session.start(web_url=driver.url(), env=env)
                self.assertEqual(self.session.wait_exit(later, timeout=15), 0)
                wait_for(lambda: self.session.focus_requested(window, token=expected),
                         what=f"window main focused with {expected}")
                used = self.session.launch_tokens_used(window)
                for token in tokens.values():
                    if token != expected:
                        self.assertNotIn(token, used)
        self.assertIsNone(app.poll())

    def assert_still_running(self, app, driver):
        answer = None
        try:
            answer = driver.value("return 6 * 7;", timeout=10)
        except AssertionError:
            pass
        self.assertIsNone(app.poll(), "the running instance ended")
        self.assertEqual(answer, 42, "the page answers")

    def test_launch_tokens_too_long_for_the_display_are_not_used(self):
        app, driver, window = self.start_first()
        # A Wayland request carries at most 4096 bytes: sent, either would end the program.
        for size in (4100, 5000):
            with self.subTest(size=size):
                token = "t" * size
                self.session.move_focus_away(window)
                later = self.session.start(web_url=driver.url(), env={
                    "XDG_ACTIVATION_TOKEN": token, "DESKTOP_STARTUP_ID": token})
                self.assertEqual(self.session.wait_exit(later, timeout=15), 0)
                wait_for(lambda: self.session.focus_requested(window), what="window main focused")
                self.assert_still_running(app, driver)
                self.assertFalse(token in self.session.launch_tokens_used(window),
                                 f"the {size}-byte token was used")

    def test_a_first_start_with_a_token_too_long_for_the_display_runs(self):
        token = "t" * 5000
        driver = PageDriver(self.session, self.session.dev)
        app = self.session.start(web_url=driver.url(), env={"XDG_ACTIVATION_TOKEN": token,
                                                           "DESKTOP_STARTUP_ID": token})
        try:
            driver.wait_ready()
        except AssertionError:
            self.assertIsNone(app.poll(), "the program ended")
            raise
        window = self.session.find_window("Corvantile")
        self.assert_still_running(app, driver)
        self.assertFalse(token in self.session.launch_tokens_used(window), "the token was used")

    def test_launch_tokens_reach_no_child_process(self):
        driver = PageDriver(self.session, self.session.dev)
        app = self.session.start(web_url=driver.url(), env={"XDG_ACTIVATION_TOKEN": "own-token",
                                                           "DESKTOP_STARTUP_ID": "own-token"})
        driver.wait_ready()
        children = descendants(app.pid)
        self.assertTrue(children, "the program's web processes")
        for pid in children:
            with open(f"/proc/{pid}/environ", "rb") as f:
                names = [entry.split(b"=", 1)[0] for entry in f.read().split(b"\0")]
            self.assertNotIn(b"XDG_ACTIVATION_TOKEN", names, pid)
            self.assertNotIn(b"DESKTOP_STARTUP_ID", names, pid)

    def test_later_start_leaves_a_minimised_window_minimised(self):
        self.session.start_window_manager()
        app, driver, window = self.start_first()
        self.session.minimise(window)
        later = self.session.start("corvantile://while-minimised", web_url=driver.url())
        self.assertEqual(self.session.wait_exit(later, timeout=15), 0)
        # The window requests of the hand-over run before its deep link reaches the page.
        wait_for(lambda: driver.value("return window.shellMessages;"), what="the deep link")
        self.session.window_manager_caught_up()
        self.assertTrue(self.session.is_minimised(window), "no un-minimise request")
        self.assertIsNone(app.poll())

    def test_an_argument_that_is_not_utf8_is_never_a_deep_link(self):
        app, driver, window = self.start_first()
        bad = os.fsdecode(b"corvantile://x\xff\xfey")
        later = self.session.start(bad, "corvantile://good", web_url=driver.url())
        self.assertEqual(self.session.wait_exit(later, timeout=15), 0)
        # Messages come in argument order: one for the first argument would come first.
        messages = wait_for(lambda: driver.value("return window.shellMessages;"),
                            what="a shell message")
        self.assertEqual([json.loads(m)["url"] for m in messages], ["corvantile://good"])
        self.assertIsNone(app.poll())

    def test_a_raw_hand_over_from_another_bus_client_cannot_end_the_running_instance(self):
        import dbus
        app, driver, window = self.start_first()
        self.assertTrue(driver.value("""
            window.opened = [];
            await window.__CORVANTILE__.deepLink.onOpenUrl(function (u) { window.opened.push(u); });
            return true;"""))
        self.session.move_focus_away(window)
        # What no later start of the program sends (it cleans its own arguments and tokens),
        # but any client of the bus can.
        name = "com.corvantile.desktop.SingleInstance"
        arguments = [b"prog", b"corvantile://x\xff\xfey", b"\xed\xa0\x80", b"corvantile://good"]
        long_token = "t" * 5000
        self.session.bus().get_object(name, "/" + name.replace(".", "/")).HandOver(
            dbus.Array([dbus.ByteArray(a) for a in arguments], signature="ay"),
            dbus.ByteArray(b"/\xff"),
            dbus.Dictionary({"activation-token": long_token, "desktop-startup-id": long_token},
                            signature="sv"),
            dbus_interface=name)
        wait_for(lambda: app.poll() is not None or self.session.focus_requested(window),
                 what="window main focused")
        self.assert_still_running(app, driver)
        self.assertTrue(self.session.focus_requested(window), "window main focused")
        self.assertFalse(long_token in self.session.launch_tokens_used(window),
                         "the 5000-byte token was used")
        opened = wait_for(lambda: driver.value("return window.opened;"), what="onOpenUrl")
        self.assertEqual(opened, [["corvantile://good"]])
        messages = driver.value("return window.shellMessages;")
        self.assertEqual([json.loads(m)["url"] for m in messages], ["corvantile://good"])
        self.assertIsNone(app.poll())


class OlderRunningInstance(E2ETestCase):
    dev_server = False

    def test_one_that_takes_no_launch_tokens_still_gets_the_hand_over(self):
        name = "com.corvantile.desktop.SingleInstance"
        path = "/com/corvantile/desktop/SingleInstance"
        log = os.path.join(self.session.dir, "older.log")
        self.session._spawn(["/usr/bin/python3", "-m", "dbusmock", "--session", "-l", log,
                             name, path, name], env=self.session.env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        bus = self.session.bus()
        wait_for(lambda: bus.name_has_owner(name), what="the older instance")
        bus.get_object(name, path).AddMethod(name, "HandOver", "aayay", "", "",
                                             dbus_interface="org.freedesktop.DBus.Mock")
        later = self.session.start("corvantile://to-an-older-one",
                                   env={"XDG_ACTIVATION_TOKEN": "token-it-cannot-take"})
        self.assertEqual(self.session.wait_exit(later, timeout=15), 0)
        link = str(list(b"corvantile://to-an-older-one"))
        with open(log) as f:
            taken = [line for line in f if " HandOver [" in line]
        self.assertEqual(len(taken), 1, taken)
        self.assertIn(link, taken[0])


class NoUsableBus(E2ETestCase):
    def test_a_bus_that_never_answers_does_not_hold_up_a_start(self):
        path = os.path.join(self.session.dir, "silent-bus")
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(path)
        listener.listen(16)
        accepted = []

        def accept_forever():
            while True:
                try:
                    accepted.append(listener.accept()[0])
                except OSError:
                    return
        threading.Thread(target=accept_forever, daemon=True).start()
        self.addCleanup(lambda: [s.close() for s in accepted + [listener]])

        env = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + path}
        started = time.monotonic()
        app = self.session.start(web_url=self.session.dev.url("/"), env=env)
        # The tray icon is written after the single-instance check: the start got past it.
        icons = os.path.join(self.session.runtime, "com.corvantile.desktop")
        wait_for(lambda: os.path.isdir(icons) and os.listdir(icons), timeout=20,
                 what="the tray icon of a start past the single-instance check")
        self.assertLess(time.monotonic() - started, 20)
        self.assertTrue(accepted, "the program tried the bus")
        self.assertIsNone(app.poll())

    def test_no_bus_at_all_runs_every_start_as_first(self):
        driver = PageDriver(self.session, self.session.dev)
        env = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(self.session.dir, "none")}
        first = self.session.start(web_url=driver.url(), env=env)
        second = self.session.start(web_url=driver.url(), env=env)
        wait_for(lambda: len(self.session.windows()) == 2, what="two windows")
        self.assertIsNone(first.poll())
        self.assertIsNone(second.poll())


if __name__ == "__main__":
    unittest.main()
