"""Pages that WebKit keeps in its back/forward cache: a page shown again by Back is the
same document as before, and it still hears the page events it listens to."""

import unittest

from harness import E2ETestCase, page

# The admitted page. At its first showing it listens to "probe:back", subscribes to close
# requests when asked, and goes on to the page named by ?next=. Shown again from the
# cache, it reports so, emits "probe:back" itself, and reports whatever reaches it.
FIRST = """<script>
  var api = window.__CORVANTILE__;
  var params = new URLSearchParams(location.search);
  window.addEventListener("corvantile:shell-message", function (e) {
    report({a: "shell", detail: e.detail});
  });
  window.addEventListener("pageshow", function (e) {
    if (e.persisted) {
      api.app.getName().then(function () { return report({a: "restored"}); })
        .then(function () { return api.event.emit("probe:back", "after back"); });
      return;
    }
    if (history.state === "left") return report({a: "reloaded"});
    api.event.listen("probe:back", function (ev) { report({a: "event", payload: ev.payload}); })
      .then(function () {
        if (params.get("close")) {
          return api.window.getCurrent().onCloseRequested(function () {
            report({a: "closeRequested"});
          });
        }
      })
      .then(function () { history.replaceState("left", ""); location.href = params.get("next"); })
      .catch(function (err) { report({a: "failed", error: err.message}); });
  });
</script>"""

# The page gone to: it reports, and goes back unless asked to stay.
SECOND = """<script>
  window.addEventListener("pageshow", function () {
    report({b: location.origin + location.pathname}).then(function () {
      if (!new URLSearchParams(location.search).get("stay")) history.back();
    });
  });
</script>"""


class BackForwardCache(E2ETestCase):
    def setUp(self):
        super().setUp()
        dev, other = self.session.dev, self.session.other
        dev.add_page("/a", page(FIRST))
        for server in (dev, other):
            server.add_page("/b", page(SECOND))

    def go_back_to_first(self, second, close=False):
        """Starts on the first page, goes to the `second` URL and back; the program."""
        query = "?next=" + second
        if close:
            query += "&close=1"
        app = self.session.start(web_url=self.session.dev.url("/a" + query))
        self.session.wait_report(lambda r: r.get("b") == second, what="the page gone to")
        shown = self.session.wait_report(lambda r: r.get("a") in ("restored", "reloaded", "failed"),
                                         what="the first page shown again")
        if shown["a"] == "reloaded":
            self.skipTest("WebKit loaded the page again instead of taking it from its cache")
        self.assertEqual(shown["a"], "restored", shown)
        return app

    def test_a_page_shown_again_by_back_hears_its_events_and_deep_links(self):
        other = self.session.other.url("/b")
        # 127.0.0.1 is another site than localhost: WebKit may swap web processes there.
        cases = {"same origin": self.session.dev.url("/b"), "other origin": other,
                 "other site": other.replace("localhost", "127.0.0.1")}
        for name, second in cases.items():
            with self.subTest(name):
                app = self.go_back_to_first(second)
                try:
                    got = self.session.wait_report(lambda r: r.get("a") == "event", timeout=10,
                                                   what="the page's own event after Back")
                    self.assertEqual(got["payload"], "after back")
                    later = self.session.start("corvantile://after-back",
                                               web_url=self.session.dev.url("/a"))
                    self.assertEqual(self.session.wait_exit(later, timeout=15), 0)
                    got = self.session.wait_report(lambda r: r.get("a") == "shell", timeout=10,
                                                   what="the deep link after Back")
                    self.assertIn("corvantile://after-back", got["detail"])
                finally:
                    app.terminate()
                    app.wait(timeout=10)
                    self.session.drain_reports()

    def test_close_requests_go_to_the_page_shown_and_only_to_it(self):
        # Shown again by Back, the subscribed page decides about the close request.
        app = self.go_back_to_first(self.session.other.url("/b"), close=True)
        window = self.session.find_window("Corvantile")
        self.session.close_window(window)
        self.session.wait_report(lambda r: r.get("a") == "closeRequested", timeout=10,
                                 what="the close request in the page shown again")
        self.assertIsNone(app.poll())
        self.session.click_tray_entry(app, "Quit")
        self.assertEqual(self.session.wait_exit(app), 0)

    def test_a_subscribed_page_left_behind_does_not_hold_the_window_open(self):
        other = self.session.other
        app = self.session.start(web_url=self.session.dev.url(
            "/a?close=1&next=" + other.url("/b?stay=1")))
        self.session.wait_report(lambda r: r.get("b") == other.url("/b"), what="the page gone to")
        self.session.close_window(self.session.find_window("Corvantile"))
        self.assertEqual(self.session.wait_exit(app), 0)


if __name__ == "__main__":
    unittest.main()
