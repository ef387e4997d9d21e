"""Page notices: the bridge's "notify" message and the page's own Notification reach the
desktop's notification service (a recording one here); calls ask for attention."""

import json
import unittest

from desktop_services import NotificationService, PageDriver
from harness import E2ETestCase, wait_for

GRIN = "\U0001F600"  # four bytes in UTF-8, one scalar value
# Every notice names the installed desktop entry, so the desktop shows the program's icon.
ENTRY = {"desktop-entry": "com.corvantile.desktop"}


class BridgeNotices(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.service = NotificationService(self.session)
        self.driver = PageDriver(self.session, self.session.dev)
        self.app = self.session.start(web_url=self.driver.url())
        self.driver.wait_ready()
        self.window = self.session.find_window("Corvantile")

    def test_call_gives_the_call_sound_and_marks_main_urgent(self):
        self.assertFalse(self.session.window_is_urgent(self.window))
        self.driver.post({"kind": "notify", "title": "Ann calls", "body": "Video call",
                          "sound": "call"})
        [record] = self.service.wait_records(1)
        self.assertEqual((record["app_name"], record["summary"], record["body"]),
                         ("Corvantile", "Ann calls", "Video call"))
        self.assertEqual(record["hints"], {**ENTRY, "sound-name": "phone-incoming-call"})
        wait_for(lambda: self.session.window_is_urgent(self.window), what="the urgency hint")

    def test_message_gives_the_message_sound_and_no_attention(self):
        self.driver.post({"kind": "notify", "title": "New message", "sound": "message"},
                         {"kind": "notify", "title": "Quiet", "sound": "Call"})
        records = sorted(self.service.wait_records(2), key=lambda r: r["summary"])
        self.assertEqual([(r["summary"], r["body"], r["hints"]) for r in records],
                         [("New message", "", {**ENTRY, "sound-name": "message-new-instant"}),
                          ("Quiet", "", ENTRY)])
        # A later page round trip: a request made with the notices would have been carried out.
        self.driver.value("return 1;")
        self.assertFalse(self.session.window_is_urgent(self.window))

    def test_titles_and_bodies_are_cut_in_scalar_values(self):
        self.driver.post(
            {"kind": "notify", "title": "a" * 120 + "B", "body": "b" * 300 + "C"},
            {"kind": "notify", "title": GRIN * 120, "body": GRIN * 301},
            {"kind": "notify", "title": "x" + GRIN * 120, "body": ""})
        records = self.service.wait_records(3)
        got = sorted((r["summary"], r["body"]) for r in records)
        self.assertEqual(got, sorted([("a" * 120, "b" * 300), (GRIN * 120, GRIN * 300),
                                      ("x" + GRIN * 119, "")]))

    def test_unusable_messages_show_nothing(self):
        bad = [{"kind": "notify", "title": "", "sound": "call"},
               {"kind": "notify", "body": "no title", "sound": "call"},
               {"kind": "notify", "title": 5},
               {"kind": "Notify", "title": "wrong case"},
               {"title": "no kind"},
               ["notify"]]
        code = "".join(f"CorvantileNative.postMessage(JSON.stringify({json.dumps(m)}));" for m in bad)
        code += ('CorvantileNative.postMessage("null");'
                 'CorvantileNative.postMessage("{\\"kind\\":\\"notify\\",\\"title\\":");'
                 'CorvantileNative.postMessage({kind: "notify", title: "an object, not text"});'
                 'CorvantileNative.postMessage();'
                 'CorvantileNative.postMessage(42);')
        self.driver.value(code)
        self.driver.post({"kind": "notify", "title": "first sentinel"})
        self.service.wait_records(1)
        self.driver.post({"kind": "notify", "title": "second sentinel"})
        records = self.service.wait_records(2)
        self.assertEqual(sorted(r["summary"] for r in records),
                         ["first sentinel", "second sentinel"])
        self.assertFalse(self.session.window_is_urgent(self.window))


class BodyMarkup(E2ETestCase):
    """A server that advertises "body-markup" renders the body as markup: it gets the
    page's text escaped, so that it shows exactly that text; any other server gets the
    text as it is. The server is asked once."""

    BODY = "I <3 you & me: \"<b>hi</b>\" isn't &amp;"
    TITLE = "Ann & <Bob>"

    def notices(self, markup):
        service = NotificationService(self.session, markup=markup)
        driver = PageDriver(self.session, self.session.dev)
        self.session.start(web_url=driver.url())
        driver.wait_ready()
        driver.post({"kind": "notify", "title": self.TITLE, "body": self.BODY})
        service.wait_records(1)
        driver.post({"kind": "notify", "title": "second", "body": "a & b"},
                    {"kind": "notify", "title": "third", "body": "<i>"})
        records = service.wait_records(3)
        self.assertEqual(service.capability_requests(), 1)
        return {r["summary"]: r["body"] for r in records}

    def test_a_server_that_renders_markup_gets_the_body_escaped(self):
        self.assertEqual(self.notices(markup=True), {
            self.TITLE: "I &lt;3 you &amp; me: &quot;&lt;b&gt;hi&lt;/b&gt;&quot; isn&apos;t &amp;amp;",
            "second": "a &amp; b", "third": "&lt;i&gt;"})

    def test_a_server_without_markup_gets_the_text_unchanged(self):
        self.assertEqual(self.notices(markup=False),
                         {self.TITLE: self.BODY, "second": "a & b", "third": "<i>"})


class PageNotificationApi(E2ETestCase):
    def test_page_notification_goes_to_the_service_and_permission_is_granted(self):
        service = NotificationService(self.session)
        driver = PageDriver(self.session, self.session.dev)
        self.session.start(web_url=driver.url())
        driver.wait_ready()
        self.assertEqual(driver.value("return await Notification.requestPermission();"), "granted")
        self.assertEqual(driver.value("return Notification.permission;"), "granted")
        driver.value('new Notification("From the page", { body: "hello" });')
        invoke = 'return await window.__CORVANTILE__.core.invoke("plugin:notification|{}", {});'
        driver.value(invoke.format("notify", "{options: {body: 'untitled'}}"))
        records = service.wait_records(2)
        self.assertEqual(sorted((r["summary"], r["body"]) for r in records),
                         [("Corvantile", "untitled"), ("From the page", "hello")])
        self.assertIs(driver.value(invoke.format("is_permission_granted", "{}")), True)
        self.assertEqual(driver.value(invoke.format("permission_state", "{}")), "granted")
        report = driver.run(invoke.format("list_channels", "{}"))
        self.assertEqual(report.get("error"), "channels are not supported on this desktop")


class UnusableService(E2ETestCase):
    def test_a_service_that_never_answers_holds_nothing_up(self):
        service = NotificationService(self.session, silent=True)
        driver = PageDriver(self.session, self.session.dev)
        app = self.session.start(web_url=driver.url())
        driver.wait_ready()
        window = self.session.find_window("Corvantile")
        driver.post(*[{"kind": "notify", "title": f"n{i}", "sound": "call"} for i in range(6)])
        service.wait_records(1)
        # Page commands and window requests still go through while notices wait.
        for _ in range(5):
            self.assertEqual(driver.value("return 7;"), 7)
        wait_for(lambda: self.session.window_is_urgent(window), what="the urgency hint")
        self.assertIsNone(app.poll())

    def test_no_service_at_all_is_harmless(self):
        driver = PageDriver(self.session, self.session.dev)
        app = self.session.start(web_url=driver.url())
        driver.wait_ready()
        driver.post({"kind": "notify", "title": "nobody listens", "sound": "call"})
        self.assertEqual(driver.value("return 7;"), 7)
        self.assertIsNone(app.poll())


if __name__ == "__main__":
    unittest.main()
