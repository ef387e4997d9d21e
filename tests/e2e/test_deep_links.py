"""Deep links beside the bridge: the deep-link part of the page API (the start-up link,
and links of a later start for its onOpenUrl subscribers), and one reading of arguments
that are not UTF-8 for every receiver: never a link."""

import json
import os
import unittest

from desktop_services import PageDriver
from harness import E2ETestCase, wait_for

SUBSCRIBE = """
window.opened = [];
await window.__CORVANTILE__.deepLink.onOpenUrl(function (urls) { window.opened.push(urls); });
return true;
"""


class DeepLinks(E2ETestCase):
    def start_first(self, *args):
        driver = PageDriver(self.session, self.session.dev)
        app = self.session.start(*args, web_url=driver.url())
        driver.wait_ready()
        driver.check_bridge_listens()
        self.assertTrue(driver.value(SUBSCRIBE))
        return app, driver

    def hand_over(self, driver, *args):
        later = self.session.start(*args, web_url=driver.url())
        self.assertEqual(self.session.wait_exit(later, timeout=15), 0)

    def wait_opened(self, driver, count):
        return wait_for(lambda: (lambda o: o if len(o) >= count else None)(
            driver.value("return window.opened;")), what=f"{count} onOpenUrl call(s)")

    def test_links_of_a_later_start_reach_on_open_url_and_the_bridge_alike(self):
        app, driver = self.start_first()
        self.hand_over(driver, "corvantile://first/a?b=1", "not-a-link", "corvantile:opaque",
                       "CORVANTILE://upper", "corvantile://second")
        # A start without links calls no subscriber: the next start's call is the second.
        self.hand_over(driver, "--flag")
        self.hand_over(driver, "corvantile://sentinel")
        opened = self.wait_opened(driver, 2)
        self.assertEqual(opened, [["corvantile://first/a?b=1", "corvantile:opaque",
                                   "corvantile://second"], ["corvantile://sentinel"]])
        # The bridge's messages are as before: one per "corvantile://" argument.
        messages = driver.value("return window.shellMessages;")
        self.assertEqual([json.loads(m)["url"] for m in messages],
                         ["corvantile://first/a?b=1", "corvantile://second",
                          "corvantile://sentinel"])
        self.assertIsNone(app.poll())

    def test_an_argument_that_is_not_utf8_is_a_link_for_no_receiver(self):
        # The link before it stays the start's own: the bad one is not even the last link.
        app, driver = self.start_first("corvantile://own-valid",
                                       os.fsdecode(b"corvantile://own-\xff"))
        self.assertEqual(driver.value(
            "return await window.__CORVANTILE__.deepLink.getCurrent();"),
            ["corvantile://own-valid"])
        self.hand_over(driver, os.fsdecode(b"corvantile://bad-\xff\xfe-bytes"),
                       "corvantile://good")
        [opened] = self.wait_opened(driver, 1)
        self.assertEqual(opened, ["corvantile://good"])
        messages = driver.value("return window.shellMessages;")
        self.assertEqual([json.loads(m)["url"] for m in messages], ["corvantile://good"])
        self.assertIsNone(app.poll())


if __name__ == "__main__":
    unittest.main()
