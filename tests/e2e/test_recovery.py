"""The window brings its page back by itself: after its web process crashed, and when the
start URL cannot be reached yet. The program's trace of its loads (a test-build switch)
shows which page the window committed."""

import os
import shutil
import socket
import signal
import ssl
import subprocess
import threading
import unittest
import urllib.parse

from desktop_services import NotificationService
from harness import (DEV_PORT, E2ETestCase, FixtureServer, descendants, page, process_name,
                     wait_for)

STATUS = "corvantile-status://localhost/"
UNREACHABLE = STATUS + "unreachable?url="


def free_port():
    """A loopback port that nothing listens on."""
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


def status_page(kind, target):
    """The URL of the window's own page of this kind for `target`."""
    return f"{STATUS}{kind}?url={urllib.parse.quote(target, safe='')}"


# What the window's own page shows, and what a call of a native command from it gets.
READ_PAGE = """
var button = document.getElementById("retry");
var call;
try {
  call = "admitted: " + await window.__CORVANTILE__.core.invoke("plugin:app|version");
} catch (e) {
  call = String(e && e.message || e);
}
return {heading: document.querySelector("h1").textContent,
        text: document.querySelector("main p").textContent,
        button: button.textContent, disabled: button.disabled, focused: document.activeElement === button,
        note: document.getElementById("note").textContent, call: call};
"""
REFUSED = "Command plugin:app|version not allowed by ACL"

# Reports where it is and what the history holds, after a page call and a page event of
# its own went through, and posts a notice over the bridge; then keeps calls in flight.
CHANNEL_PAGE = page("""<p>app</p><script>
(async function () {
  var api = window.__CORVANTILE__;
  var result = {loaded: location.href, historyLength: history.length};
  try {
    result.version = await api.core.invoke("plugin:app|version");
    result.echo = await new Promise(function (resolve, reject) {
      setTimeout(function () { reject(new Error("no echo")); }, 10000);
      api.event.listen("probe:echo", function (e) { resolve(e.payload); })
        .then(function () { return api.event.emit("probe:echo", "back"); }, reject);
    });
    CorvantileNative.postMessage(JSON.stringify({kind: "notify", title: "loaded", body: ""}));
  } catch (e) {
    result.error = String(e && e.message || e);
  }
  await report(result);
  // Keeps calls in flight, so the process dies with calls pending.
  (function flood() {
    Promise.all(Array.from({length: 100}, function () {
      return api.core.invoke("plugin:app|version");
    })).then(flood, flood);
  })();
})();
</script>""")


class CrashedWebProcess(E2ETestCase):
    def test_killed_web_process_brings_the_page_back_with_a_working_channel(self):
        service = NotificationService(self.session)
        self.session.dev.add_page("/app", CHANNEL_PAGE)
        app = self.session.start(web_url=self.session.dev.url("/app"))
        first = self.session.wait_report(lambda r: "loaded" in r, what="the first load")
        self.assertNotIn("error", first)
        service.wait_records(1)

        self.assertGreaterEqual(self.session.kill_web_processes(app), 1)
        again = self.session.wait_report(lambda r: "loaded" in r, what="the page after the crash")
        self.assertEqual(again.get("error"), None, again)
        self.assertEqual(again["loaded"], self.session.dev.url("/app"))
        # Reloaded in place: the history did not grow.
        self.assertEqual(again["historyLength"], first["historyLength"])
        self.assertEqual(again["version"], "0.1.6")
        self.assertEqual(again["echo"], "back")
        self.assertEqual([r["summary"] for r in service.wait_records(2)], ["loaded", "loaded"])
        self.assertIn("crashed reload", self.session.load_trace())
        self.assertIsNone(app.poll())

    def test_closing_the_window_while_the_crashed_page_reloads_ends_the_program(self):
        self.session.skip_on_wayland("mutter --headless gives a test no way to send a window "
                                     "the compositor's close request")
        gate = threading.Event()
        self.addCleanup(gate.set)
        served = []

        def held_after_the_first():
            # The reload after the crash waits here, before its answer begins.
            served.append(True)
            if len(served) > 1:
                gate.wait(60)
            return [page(SUBSCRIBE_TO_CLOSE).encode()]
        self.session.dev.add_page("/app", held_after_the_first)
        app = self.session.start(web_url=self.session.dev.url("/app"))
        self.session.wait_report(lambda r: r.get("subscribed"), what="the close subscription")
        self.assertGreaterEqual(self.session.kill_web_processes(app), 1)
        wait_for(lambda: len(served) == 2, what="the reload's request")
        # The crashed page's subscription went with it: the close request closes.
        self.session.close_window(self.session.find_window())
        self.assertEqual(self.session.wait_exit(app), 0)
        self.assertNotIn("committed " + self.session.dev.url("/app"),
                         self.session.load_trace()[1:])


SUBSCRIBE_TO_CLOSE = """<script>
  window.__CORVANTILE__.window.getCurrent().onCloseRequested(function () {
    report({closeRequested: true});
  }).then(function () { report({subscribed: true}); });
</script>"""

CRASHING_PAGE = page("<script>report({crashing: true});</script>")


class StoppedWorking(E2ETestCase):
    """A page that crashes again at once is reloaded twice; then the window shows a page of
    its own that says the page stopped working, until the user asks for the page again."""

    def setUp(self):
        super().setUp()
        self.url = self.session.dev.url("/crashing")
        self.last_resort = status_page("stopped", self.url)
        self.session.dev.add_page("/crashing", CRASHING_PAGE)

    def crashes(self):
        return [l for l in self.session.load_trace() if l.startswith("crashed")]

    def crash_until_it_stops_working(self, app):
        """Kills the page's process each time it comes back until the window gives up
        reloading it; checks that it reloaded twice, then showed its last-resort page."""
        before = len(self.crashes())
        seen = len(self.session.load_trace())
        for _ in range(3):
            self.session.wait_report(lambda r: r.get("crashing"), what="the crashing page")
            self.assertGreaterEqual(self.session.kill_web_processes(app), 1)
        wait_for(lambda: "committed " + self.last_resort in self.session.load_trace()[seen:],
                 what="the last-resort page")
        self.assertEqual(self.crashes()[before:],
                         ["crashed reload", "crashed reload", "crashed stopped-working"])

    def test_the_last_resort_page_says_so_and_has_no_native_access(self):
        app = self.session.start(web_url=self.url)
        self.crash_until_it_stops_working(app)
        self.assertEqual(self.session.dev.requests.count("/crashing"), 3)
        shown = self.session.probe_page(READ_PAGE)
        self.assertEqual(shown["heading"], "This page stopped working")
        self.assertIn("no longer reloads it by itself", shown["text"])
        self.assertEqual((shown["button"], shown["disabled"], shown["focused"]),
                         ("Reload", False, True))
        self.assertEqual(shown["call"], REFUSED)
        self.assertIsNone(app.poll())

    def test_reload_show_and_a_later_start_each_bring_the_page_back_with_a_fresh_budget(self):
        app = self.session.start(web_url=self.url)
        window = self.session.find_window()

        def press_reload():
            self.session.press_page_button(window)
            return any(l == "revived " + self.url for l in self.session.load_trace()[seen:])

        def show():
            self.session.click_tray_entry(app, "Show Corvantile")

        def later_start():
            later = self.session.start(web_url=self.url)
            self.assertEqual(self.session.wait_exit(later), 0)

        for name, bring_back in [("Reload", lambda: wait_for(press_reload, interval=0.3,
                                                               what="the page's Reload")),
                                 ("Show Corvantile", show), ("a later start", later_start)]:
            with self.subTest(name):
                self.crash_until_it_stops_working(app)
                self.session.drain_reports()
                seen = len(self.session.load_trace())
                requests = self.session.dev.requests.count("/crashing")
                bring_back()
                wait_for(lambda: "committed " + self.url in self.session.load_trace()[seen:],
                         what="the page again")
                self.assertEqual(self.session.dev.requests.count("/crashing"), requests + 1)
                self.assertIn("revived " + self.url, self.session.load_trace()[seen:])
                # The next round of crash_until_it_stops_working, on the page shown now,
                # reloads twice again: the budget is fresh.
        self.crash_until_it_stops_working(app)
        self.assertIsNone(app.poll())

    def test_the_last_resort_page_crashing_is_not_loaded_again_and_show_still_helps(self):
        app = self.session.start(web_url=self.url)
        self.crash_until_it_stops_working(app)
        self.session.probe_page("return 1;", what="the last-resort page ready")
        self.assertGreaterEqual(self.session.kill_web_processes(app), 1)
        self.session.wait_load_trace(lambda l: l.startswith("crashed") and
                                     len(self.crashes()) == 4, what="the last crash handled")
        self.assertEqual(self.crashes()[-1], "crashed last-resort-page")
        # Nothing is loaded again by itself: no commit and no web process follows. (A load
        # would start at once, in the crash handler.)
        seen = len(self.session.load_trace())
        with self.assertRaises(AssertionError):
            wait_for(lambda: self.session.load_trace()[seen:] or self.session.web_processes(app),
                     timeout=3, what="a load after the last-resort page crashed")
        self.session.drain_reports()
        self.session.click_tray_entry(app, "Show Corvantile")
        self.session.wait_report(lambda r: r.get("crashing"), what="the page after Show")
        self.assertIn("revived " + self.url, self.session.load_trace()[seen:])
        self.assertIsNone(app.poll())


# Reports the URL it loaded at and how long the history is.
LOADED_PAGE = page(
    "<script>report({loaded: location.href, historyLength: history.length});</script>")


class StartingOffline(E2ETestCase):
    dev_server = False  # nothing listens on the development port yet
    url = f"http://localhost:{DEV_PORT}/app"

    def start_offline(self):
        """Starts on the development port, where nothing listens, and waits until the
        window shows its unreachable page."""
        app = self.session.start(web_url=self.url)
        self.session.wait_load_trace(lambda l: l.startswith("committed " + UNREACHABLE),
                                     what="the unreachable page")
        return app

    def serve(self, port):
        server = FixtureServer(self.session.reports, port)
        self.addCleanup(server.close)
        return server

    def wait_loaded(self, what):
        return self.session.wait_report(lambda r: "loaded" in r, timeout=10, what=what)

    def test_start_url_loads_by_itself_once_its_server_answers(self):
        app = self.start_offline()
        self.serve(DEV_PORT).add_page("/app", LOADED_PAGE)
        # No input: the window's own retry finds the server within its first delays.
        got = self.wait_loaded("the start URL after the server started")
        self.assertEqual(got["loaded"], self.url)
        self.assertEqual(got["historyLength"], 1, "the unreachable page left no history entry")
        self.assertIn("committed " + self.url, self.session.load_trace())
        self.assertIsNone(app.poll())

    def test_a_redirect_to_a_server_that_is_down_leaves_no_entry_either(self):
        later_port = free_port()
        moved = f"http://localhost:{later_port}/moved"
        self.start_offline()
        self.serve(DEV_PORT).add_page("/app", "", headers={"Location": moved}, status=302)
        # The retry reaches the server and is sent on to one that is down.
        self.session.wait_load_trace(lambda l: l == "failed " + moved + " retrying",
                                     what="the failed redirect")
        self.serve(later_port).add_page("/moved", LOADED_PAGE)
        got = self.wait_loaded("the page the start URL was sent on to")
        self.assertEqual(got["loaded"], moved)
        self.assertEqual(got["historyLength"], 1, "an unreachable page was left in the history")

    def test_try_again_answers_the_keyboard(self):
        self.session.skip_on_wayland("mutter --headless has no keyboard for a test to type on")
        url = self.url
        self.start_offline()
        window = self.session.find_window()

        def tries_by_hand():
            # Return until the page has focused its button; a try of the window's own is
            # traced as "retry" before it fails, one by hand only as its failure.
            self.session.x("xdotool", "windowfocus", "--sync", window, "key", "Return")
            trace = self.session.load_trace()
            failed = sum(l == f"failed {url} retrying" for l in trace)
            return failed - 1 - sum(l == f"retry {url}" for l in trace)
        wait_for(lambda: tries_by_hand() >= 1, interval=0.3, what="a try by the keyboard")

    def test_the_unreachable_page_has_no_native_access_and_shows_each_try(self):
        self.start_offline()
        shown = self.session.probe_page(READ_PAGE)
        self.assertEqual(shown["heading"], "Can\u2019t reach Corvantile")
        self.assertIn(f"no connection to localhost:{DEV_PORT} right now", shown["text"])
        self.assertEqual((shown["button"], shown["disabled"]), ("Try again", False))
        self.assertEqual(shown["call"], REFUSED)
        failures = self.session.load_trace().count(f"failed {self.url} retrying")
        # While it tries, the button says so and cannot be pressed again.
        trying = self.session.probe_page("""var button = document.getElementById("retry");
            button.click(); return [button.textContent, button.disabled];""")
        self.assertEqual(trying, ["Trying\u2026", True])
        self.session.wait_load_trace(lambda l: self.session.load_trace().count(
            f"failed {self.url} retrying") > failures, what="the try's failure")
        # The window saw the try fail and told the page.
        shown = wait_for(lambda: (lambda p: p if not p["disabled"] else None)(
            self.session.probe_page(READ_PAGE)), what="the page after its failed try")
        self.assertEqual(shown["note"], "That did not work. You can try again.")
        self.assertEqual(shown["button"], "Try again")
        self.assertTrue(shown["focused"])

    def test_server_error_answer_is_shown_and_not_retried(self):
        server = self.serve(0)
        server.add_page("/broken", page("<script>report({shown: true});</script>"), status=500)
        self.session.start(web_url=server.url("/broken"))
        self.session.wait_report(lambda r: r.get("shown"), what="the server's error page")
        self.assertEqual(server.requests.count("/broken"), 1)
        trace = self.session.load_trace()
        self.assertIn("committed " + server.url("/broken"), trace)
        self.assertEqual([l for l in trace if l.startswith(("failed", "retry"))], [])

    def tls_server(self):
        if not shutil.which("openssl"):
            self.skipTest("openssl is not installed: no certificate for the TLS server")
        key = os.path.join(self.session.dir, "key.pem")
        cert = os.path.join(self.session.dir, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=localhost", "-keyout", key, "-out", cert],
                       check=True, capture_output=True)
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(cert, key)
        server = FixtureServer(self.session.reports, tls=tls)
        self.addCleanup(server.close)
        server.add_page("/", page("<p>never trusted</p>"))
        return server

    def test_certificate_error_is_not_retried(self):
        server = self.tls_server()
        self.session.start(web_url=server.url("/"))
        line = self.session.wait_load_trace(lambda l: l.startswith("failed " + server.url("/")),
                                            what="the failed TLS load")
        self.assertTrue(line.endswith(" not-retried"), line)
        self.assertFalse(any(l.startswith("committed " + UNREACHABLE)
                             for l in self.session.load_trace()))

    def press_until(self, condition, what):
        """Presses the page's focused button until `condition` holds: on X11 the first
        Returns may come before the page has focused its button."""
        window = self.session.find_window()

        def pressed():
            self.session.press_page_button(window)
            return condition()
        return wait_for(pressed, interval=0.3, what=what)

    def start_on_status_page(self, kind, url, what):
        """Starts the program on `url`, waits for the window's own page `kind` for it and
        returns what the page shows; the page must have no native access."""
        self.session.start(web_url=url)
        self.session.wait_load_trace(lambda l: l == "committed " + status_page(kind, url),
                                     what=what)
        shown = self.session.probe_page(READ_PAGE)
        self.assertEqual(shown["call"], REFUSED)
        return shown

    def test_certificate_error_shows_a_page_of_its_own_whose_try_again_tries_again(self):
        server = self.tls_server()
        url = server.url("/")
        shown = self.start_on_status_page("insecure", url, "the page about the certificate")
        self.assertEqual(shown["heading"], "This connection is not secure")
        self.assertIn(f"localhost:{server.port} was not loaded", shown["text"])
        self.assertIn("certificate is not trusted", shown["text"])
        self.assertEqual((shown["button"], shown["disabled"]), ("Try again", False))
        self.press_until(lambda: self.session.load_trace().count(f"failed {url} not-retried") >= 2,
                         what="a second try of the page")
        shown = wait_for(lambda: (lambda p: p if p["note"] else None)(
            self.session.probe_page(READ_PAGE)), what="the page after its failed try")
        self.assertEqual((shown["note"], shown["disabled"]),
                         ("That did not work. You can try again.", False))
        # Tries by hand only: the window does not retry a certificate it does not trust.
        self.assertFalse(any(l.startswith("retry ") for l in self.session.load_trace()))

    def test_redirect_loop_shows_a_page_of_its_own_and_try_again_loads_the_page_once_mended(self):
        server = self.serve(0)
        server.add_page("/loop", "", headers={"Location": "/loop2"}, status=302)
        server.add_page("/loop2", "", headers={"Location": "/loop"}, status=302)
        url = server.url("/loop")
        shown = self.start_on_status_page("redirect-loop", url, "the page about the redirect loop")
        self.assertEqual(shown["heading"], "This page isn\u2019t working")
        self.assertIn(f"localhost:{server.port} keeps sending this window", shown["text"])
        self.assertFalse(any(l.startswith("retry ") for l in self.session.load_trace()))
        server.add_page("/loop", LOADED_PAGE)
        got = self.press_until(lambda: next(iter(self.session.drain_reports()), None),
                               what="the page once the server mended its redirects")
        self.assertEqual(got["loaded"], url)
        self.assertEqual(got["historyLength"], 1, "the window's page was left in the history")


class LocalPages(E2ETestCase):
    def test_every_path_of_the_local_page_scheme_is_the_fallback_page(self):
        url = ("corvantile-local://localhost/.shell/unreachable.html?url="
               + urllib.parse.quote(self.session.dev.url("/"), safe=""))
        self.session.start(web_url=url)
        self.session.wait_load_trace(lambda l: l == "committed " + url, what="the local page")
        shown = self.session.probe_page(
            "return [document.title, document.body.textContent.trim(), document.scripts.length];")
        self.assertEqual(shown, ["Corvantile", "Loading Corvantile\u2026", 0])

class StallingServer:
    """A server on loopback that reads each request and then sends nothing, or only the
    response headers (`headers_first`), and holds the connection until the program drops
    it. After answer() it answers the requests that come later with `body`."""

    def __init__(self, port, body, headers_first=False):
        self.body = body.encode()
        self.headers_first = headers_first
        self.answering = threading.Event()
        self.held = 0  # requests left unanswered
        self.listener = socket.create_server(("127.0.0.1", port))
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return  # closed
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        with conn:
            try:
                request = b""
                while b"\r\n\r\n" not in request:
                    chunk = conn.recv(4096)
                    if not chunk:
                        return
                    request += chunk
                head = (b"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                        b"Cache-Control: no-store\r\nConnection: close\r\n"
                        b"Content-Length: %d\r\n\r\n" % len(self.body))
                if self.answering.is_set():
                    conn.sendall(head + self.body)
                    return
                if self.headers_first:
                    conn.sendall(head)
                self.held += 1
                while conn.recv(4096):  # held until the program gives up on it
                    pass
            except OSError:
                pass

    def answer(self):
        self.answering.set()

    def close(self):
        # A shutdown wakes the thread blocked in accept; a close alone leaves it listening.
        self.listener.shutdown(socket.SHUT_RDWR)
        self.listener.close()


class HangingLoads(E2ETestCase):
    """A start URL whose server accepts the connection and then does not answer, and a
    network process that dies under the load: the window shows its unreachable page and
    retries until the page loads."""

    dev_server = False
    url = f"http://localhost:{DEV_PORT}/app"

    def stalling_server(self, headers_first=False):
        # The page reports to the other server: the stalling one serves nothing else.
        server = StallingServer(DEV_PORT, page(
            f"<script>fetch({self.session.other.url('/report')!r}, {{method: 'POST', "
            "body: JSON.stringify({loaded: location.href, historyLength: history.length})});"
            "</script>"), headers_first)
        self.addCleanup(server.close)
        return server

    def failures(self):
        return self.session.load_trace().count(f"failed {self.url} retrying")

    def wait_retried_then_loaded(self, server, failures):
        """Waits for the unreachable page and for `failures` failures of the start URL, then
        lets the server answer: the next retry loads the page."""
        self.session.wait_load_trace(lambda l: l.startswith("committed " + UNREACHABLE),
                                     what="the unreachable page")
        wait_for(lambda: self.failures() >= failures, what=f"{failures} failed loads")
        server.answer()
        got = self.session.wait_report(lambda r: "loaded" in r, what="the page once answered")
        self.assertEqual(got["loaded"], self.url)
        self.assertEqual(got["historyLength"], 1, "the unreachable page left no history entry")
        trace = self.session.load_trace()
        self.assertIn(f"failed {self.url} retrying", trace)
        self.assertNotIn(f"failed {self.url} not-retried", trace)

    def check_times_out(self, headers_first):
        server = self.stalling_server(headers_first)
        self.session.start(web_url=self.url, env={"CORVANTILE_TEST_LOAD_TIMEOUT_MS": "2000"})
        # A retry that hangs times out too; the one after it finds the server answering.
        self.wait_retried_then_loaded(server, failures=2)
        self.assertIn(f"retry {self.url}", self.session.load_trace())

    def test_a_server_that_never_answers_times_out_and_is_retried(self):
        self.check_times_out(headers_first=False)

    def test_a_server_that_stalls_after_its_headers_times_out_and_is_retried(self):
        self.check_times_out(headers_first=True)

    def test_a_network_process_killed_during_the_load_is_retried(self):
        server = self.stalling_server(headers_first=True)
        app = self.session.start(web_url=self.url)
        # The start URL's headers have gone out and its body hangs; no time-out is near.
        wait_for(lambda: server.held, what="the start URL's request")
        network = [pid for pid in descendants(app.pid)
                   if process_name(pid) == "WebKitNetworkPr"]
        self.assertEqual(len(network), 1, "one network process")
        os.kill(network[0], signal.SIGKILL)
        self.wait_retried_then_loaded(server, failures=1)


class RetryDelayOfANewUrl(E2ETestCase):
    """A URL that fails while another is being retried starts at the shortest delay, not at
    the one the other's retries had grown to."""

    dev_server = False  # nothing listens on the development port yet
    url = f"http://localhost:{DEV_PORT}/app"

    def test_a_url_that_fails_after_another_is_retried_at_the_shortest_delay(self):
        later_port = free_port()
        moved = f"http://localhost:{later_port}/moved"
        self.session.start(web_url=self.url)
        # After three retries of the start URL the next one waits 8 s.
        wait_for(lambda: self.session.load_trace().count(f"retry {self.url}") >= 3,
                 what="three retries of the start URL")
        server = FixtureServer(self.session.reports, DEV_PORT)
        self.addCleanup(server.close)
        server.add_page("/app", "", headers={"Location": moved}, status=302)
        # That retry is sent on to a server that is down: a new URL fails.
        self.session.wait_load_trace(lambda l: l == f"failed {moved} retrying",
                                     what="the failed redirect")
        # Its first retry comes after 1 s (3 s if its page was slow to show), not after 8.
        self.session.wait_load_trace(lambda l: l == f"retry {moved}", timeout=5,
                                     what="the first retry of the new URL")


if __name__ == "__main__":
    unittest.main()
