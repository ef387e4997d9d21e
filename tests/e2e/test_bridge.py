"""The page bridge in the real program: its page globals, external URLs handed to the
desktop's handler (a recording one here), link clicks, and pages it does not admit."""

import json
import unittest

from desktop_services import NotificationService, PageDriver, UrlHandler
from harness import E2ETestCase, wait_for


class Globals(E2ETestCase):
    def test_main_frame_gets_the_globals_and_frames_do_not(self):
        driver = PageDriver(self.session, self.session.dev)
        self.session.dev.add_page("/frame", "<!doctype html><p>frame</p>")
        self.session.start(web_url=driver.url())
        driver.wait_ready()
        self.assertEqual(driver.value("return window.CorvantileShell.features;"), ["notify"])
        self.assertEqual(driver.value("return typeof window.CorvantileNative.postMessage;"),
                         "function")
        frame = driver.value("""
            const f = document.createElement("iframe");
            f.src = "/frame";
            await new Promise(function (done) { f.onload = done; document.body.appendChild(f); });
            return [typeof f.contentWindow.CorvantileShell, typeof f.contentWindow.CorvantileNative];
        """)
        self.assertEqual(frame, ["undefined", "undefined"])


class OpenExternal(E2ETestCase):
    def test_allowed_urls_reach_the_handler_unchanged_and_others_nothing(self):
        handler = UrlHandler(self.session)
        driver = PageDriver(self.session, self.session.dev)
        self.session.start(web_url=driver.url())
        driver.wait_ready()
        refused = ["tel:+123", "file:///etc/hostname", "javascript:alert(1)",
                   " https://leading-blank.example/", "ftp://example.com/"]
        allowed = ["HTTPS://Example.COM/Path?q=A&b=%20#F", "http:x", "mailto:Someone@Example.com"]
        driver.post(*[{"kind": "open-external", "url": u} for u in refused],
                    {"kind": "open-external", "url": 12})
        driver.post(*[{"kind": "open-external", "url": u} for u in allowed])
        opened = handler.wait_opened(len(allowed))
        driver.post({"kind": "open-external", "url": "https://sentinel.example/"})
        opened = handler.wait_opened(len(allowed) + 1)
        self.assertEqual(sorted(opened), sorted(allowed + ["https://sentinel.example/"]))
        self.assertEqual(handler.blocked_signal_masks(), [0] * len(opened))

    def test_link_clicks_open_nothing(self):
        handler = UrlHandler(self.session)
        driver = PageDriver(self.session, self.session.dev)
        self.session.start(web_url=driver.url())
        driver.wait_ready()
        prevented = driver.value("""
            let prevented = null;
            document.addEventListener("click", function (e) { prevented = e.defaultPrevented; });
            document.getElementById("link").click();
            return prevented;
        """)
        self.assertTrue(prevented, "the click's default action is prevented")
        driver.post({"kind": "open-external", "url": "https://sentinel.example/"})
        self.assertEqual(handler.wait_opened(1), ["https://sentinel.example/"])


class OtherOrigin(E2ETestCase):
    def test_post_message_of_a_page_on_another_port_has_no_effect(self):
        service = NotificationService(self.session)
        handler = UrlHandler(self.session)
        driver = PageDriver(self.session, self.session.other)
        self.session.start(web_url=driver.url())
        report = self.session.wait_report(lambda r: "ready" in r, what="the page on another port")
        self.assertFalse(report["ready"])
        window = self.session.find_window("Corvantile")
        driver.post({"kind": "notify", "title": "refused", "sound": "call"},
                    {"kind": "open-external", "url": "https://refused.example/"})
        message = json.dumps(json.dumps({"kind": "notify", "title": "refused too"}))
        report = driver.run(
            f'await window.__CORVANTILE__.event.emit("shell://to-native", {message});')
        self.assertEqual(report.get("error"), "Command plugin:event|emit not allowed by ACL")
        self.assertEqual(service.records(), [])
        self.assertEqual(handler.opened(), [])
        self.assertFalse(self.session.window_is_urgent(window))


if __name__ == "__main__":
    unittest.main()
