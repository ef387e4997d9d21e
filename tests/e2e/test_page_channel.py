"""The page channel in the real program: which pages reach which native commands, page
events, the close-request hand-over, and what untrusted input gets back."""

import json
import unittest

from desktop_services import NotificationService, PageDriver
from harness import E2ETestCase, page, wait_for

# Calls `cmd` and reports {label: {ok, value} | {ok: false, error}}.
CALL_SCRIPT = """
<script>
function call(label, cmd, args) {
  return window.__CORVANTILE__.core.invoke(cmd, args).then(
    function (value) { var r = {}; r[label] = {ok: true, value: value}; return r; },
    function (err) { var r = {}; r[label] = {ok: false, error: err && err.message}; return r; });
}
</script>
"""


def refusal(command):
    return {"ok": False, "error": f"Command {command} not allowed by ACL"}


class AdmittedPage(E2ETestCase):
    def start_on(self, body):
        self.session.dev.add_page("/", page(body, head=CALL_SCRIPT))
        return self.session.start(web_url=self.session.dev.url("/"))

    def test_event_listen_then_emit_reaches_the_listener_with_its_payload(self):
        self.start_on("""<script>
          var api = window.__CORVANTILE__;
          api.event.listen("probe:echo", function (e) {
            report({event: e.event, payload: e.payload, ownKeys: Object.keys(e.payload)});
          }).then(function () {
            return api.event.emit("probe:echo", JSON.parse('{"n": 1, "text": "caf\\u00e9 \\u2026 \\u2028", "__proto__": {"x": 1}}'));
          }).catch(function (err) { report({failed: err.message}); });
        </script>""")
        got = self.session.wait_report(lambda r: "payload" in r or "failed" in r)
        self.assertEqual(got.get("payload"), {"n": 1, "text": "caf\u00e9 \u2026 \u2028", "__proto__": {"x": 1}}, got)
        # A "__proto__" key arrives as a key of its own, not as the payload's prototype.
        self.assertEqual(sorted(got["ownKeys"]), ["__proto__", "n", "text"])
        self.assertEqual(got["event"], "probe:echo")

    def test_unlisten_stops_delivery_and_emit_to_reaches_the_window(self):
        self.start_on("""<script>
          var api = window.__CORVANTILE__;
          var seen = [];
          api.event.listen("probe:a", function (e) { seen.push(e.payload); }).then(function (stop) {
            return api.event.emitTo("main", "probe:a", 1)
              .then(function () { return api.event.emitTo("other-window", "probe:a", 2); })
              .then(function () { return stop(); })
              .then(function () { return api.event.emit("probe:a", 3); });
          }).then(function () {
            // An answer of a later call proves earlier deliveries had their turn.
            return api.event.listen("probe:b", function () { report({seen: seen}); });
          }).then(function () { return api.event.emit("probe:b", null); })
            .catch(function (err) { report({failed: err.message}); });
        </script>""")
        got = self.session.wait_report(lambda r: "seen" in r or "failed" in r)
        self.assertEqual(got.get("seen"), [1], got)

    def test_granted_commands_answer_and_withheld_ones_get_the_refusal_text(self):
        self.start_on("""<script>
          Promise.all([
            call("version", "plugin:app|version"),
            call("name", "plugin:app|name"),
            call("open_url", "plugin:opener|open_url", {url: "https://example.com/"}),
            window.__CORVANTILE__.opener.openUrl("https://example.com/").then(
              function () { return {openerPart: {ok: true}}; },
              function (err) { return {openerPart: {ok: false, error: err.message}}; }),
            call("destroy", "plugin:window|destroy", {label: "main"}),
            call("unknown", "plugin:nothing|here"),
            call("case", "plugin:app|Version"),
            call("unprovided", "plugin:path|basename", {path: "/a/b"}),
            call("bad_event", "plugin:event|emit", {event: "has space", payload: 1}),
          ]).then(function (parts) { report({results: Object.assign.apply(null, [{}].concat(parts))}); });
        </script>""")
        results = self.session.wait_report(lambda r: "results" in r)["results"]
        self.assertEqual(results["version"], {"ok": True, "value": "0.1.6"})
        self.assertEqual(results["name"], {"ok": True, "value": "Corvantile"})
        self.assertEqual(results["open_url"], refusal("plugin:opener|open_url"))
        self.assertEqual(results["openerPart"], refusal("plugin:opener|open_url"))
        self.assertEqual(results["destroy"], refusal("plugin:window|destroy"))
        self.assertEqual(results["unknown"], refusal("plugin:nothing|here"))
        self.assertEqual(results["case"], refusal("plugin:app|Version"))
        self.assertEqual(results["unprovided"],
                         {"ok": False, "error": "Command plugin:path|basename is not provided by this program"})
        self.assertFalse(results["bad_event"]["ok"])
        self.assertIn("invalid event name", results["bad_event"]["error"])

    def test_page_api_parts_exist_are_read_only_and_ran_before_the_window_scripts(self):
        self.start_on("""<script>
          var api = window.__CORVANTILE__;
          var parts = ["core", "event", "window", "deepLink", "notification", "opener"];
          var before = parts.map(function (p) { return api[p]; });
          parts.forEach(function (p) { try { api[p] = 42; } catch (_) {} });
          try { window.__CORVANTILE__ = null; } catch (_) {}
          var same = parts.map(function (p, i) { return api[p] === before[i] && typeof api[p] === "object"; });
          api.deepLink.getCurrent().then(function (link) { return {ok: true, value: link}; },
                                         function (err) { return {ok: false, error: err.message}; })
            .then(function (deepLink) {
              report({same: same, parts: parts, stillThere: window.__CORVANTILE__ === api,
                      shell: typeof window.CorvantileShell, native: typeof window.CorvantileNative,
                      deepLink: deepLink});
            });
        </script>""")
        got = self.session.wait_report(lambda r: "same" in r)
        self.assertEqual(dict(zip(got["parts"], got["same"])), {p: True for p in got["parts"]})
        self.assertTrue(got["stillThere"])
        # The window's own scripts ran after the page API: the bridge found its event part.
        self.assertEqual(got["shell"], "object")
        self.assertEqual(got["native"], "object")
        self.assertEqual(got["deepLink"], {"ok": True, "value": None})

    def test_cross_origin_frame_reaches_nothing(self):
        other = self.session.other
        other.add_page("/frame", page("""<script>
          var result = {frame: true};
          try { parent.document.dispatchEvent(new CustomEvent("corvantile-ipc-request",
                  {detail: JSON.stringify({id: 1, cmd: "plugin:event|emit", args: {event: "probe:frame"}})}));
                result.parentDocument = "reached"; }
          catch (err) { result.parentDocument = err.name; }
          try { result.parentApi = typeof parent.__CORVANTILE__; } catch (err) { result.parentApi = err.name; }
          result.ownApi = typeof window.__CORVANTILE__;
          result.ownIpc = typeof window.__CORVANTILE_IPC__;
          result.handlers = typeof (window.webkit && window.webkit.messageHandlers &&
                                    window.webkit.messageHandlers.corvantileIpc);
          report(result);
        </script>"""))
        self.start_on("""<script>
          var heard = false;
          window.__CORVANTILE__.event.listen("probe:frame", function () { heard = true; });
          setTimeout(function () {
            window.__CORVANTILE__.core.invoke("plugin:app|name").then(function () {
              report({parentHeard: heard});
            });
          }, 1500);
        </script>
        <iframe src="FRAME"></iframe>""".replace("FRAME", other.url("/frame")))
        frame = self.session.wait_report(lambda r: r.get("frame"))
        self.assertEqual(frame["parentDocument"], "SecurityError", frame)
        self.assertIn(frame["parentApi"], ("undefined", "SecurityError"), frame)
        self.assertEqual(frame["ownApi"], "undefined")
        self.assertEqual(frame["ownIpc"], "undefined")
        self.assertEqual(frame["handlers"], "undefined")
        self.assertEqual(self.session.wait_report(lambda r: "parentHeard" in r)["parentHeard"], False)

    def test_hand_made_malformed_and_oversized_requests_are_answered(self):
        self.start_on("""<script>
          var answers = [];
          document.addEventListener("corvantile-ipc-response", function (e) { answers.push(JSON.parse(e.detail)); });
          var big = JSON.stringify({id: 9, cmd: "plugin:app|version", args: {blob: "x".repeat(5 * 1024 * 1024)}});
          var deep = '{"id":10,"cmd":"plugin:event|emit","args":{"event":"probe:deep","payload":' +
                     "[".repeat(1000000) + "]".repeat(1000000) + "}}";
          var requests = ["not json", "[1,2]", "{\\"cmd\\":\\"plugin:app|version\\"}",
                          "{\\"id\\":\\"a\\",\\"cmd\\":\\"plugin:app|version\\"}",
                          "{\\"id\\":5,\\"cmd\\":7}", "{\\"id\\":6}", big, deep, "{\\"id\\":8,\\"cmd\\":\\"plugin:app|name\\"}"];
          requests.forEach(function (text) {
            document.dispatchEvent(new CustomEvent("corvantile-ipc-request", {detail: text}));
          });
          document.dispatchEvent(new CustomEvent("corvantile-ipc-request", {detail: {id: 3}}));
          (function wait(tries) {
            if (answers.length >= requests.length + 2 || tries > 100) { report({answers: answers}); return; }
            setTimeout(function () { wait(tries + 1); }, 50);
          })(0);
        </script>""")
        answers = self.session.wait_report(lambda r: "answers" in r)["answers"]
        # The bridge script's own subscription (id 1) is answered on the same event.
        answers = [a for a in answers if a["id"] in (None, 5, 6, 8, 9, 10)]
        self.assertEqual(len(answers), 10, answers)
        by_id = {a["id"]: a for a in answers if a["id"] is not None}
        self.assertEqual(by_id[8], {"id": 8, "ok": True, "value": "Corvantile"})
        self.assertEqual(by_id[9], {"id": 9, "ok": False, "error": "request too large"})
        self.assertEqual(by_id[10], {"id": 10, "ok": False, "error": "malformed request: nested too deeply"})
        self.assertEqual(by_id[5]["error"], "malformed request: `cmd` must be a string")
        self.assertEqual(by_id[6]["error"], "malformed request: `cmd` must be a string")
        anonymous = sorted(a["error"] for a in answers if a["id"] is None)
        self.assertEqual(anonymous, sorted([
            "malformed request: not JSON", "malformed request: not an object",
            "malformed request: `id` must be a number", "malformed request: `id` must be a number",
            "malformed request: not a string"]))
        self.assertTrue(all(a["ok"] is False for a in answers if a["id"] != 8))

    def test_calls_made_at_document_start_reach_the_relay_in_every_start(self):
        # The scripts of the page's world and of the relay's world run at document start
        # in an order WebKit does not fix; the bridge subscribes there. Several starts,
        # since a lost call shows only in some of them.
        self.session.dev.add_page("/", page("""<script>
          window.addEventListener("corvantile:shell-message", function (e) { report({shell: e.detail}); });
          window.__CORVANTILE__.event.emit("shell://to-web", "probe");
        </script>"""))
        for start in range(5):
            with self.subTest(start=start):
                app = self.session.start(web_url=self.session.dev.url("/"))
                try:
                    got = self.session.wait_report(lambda r: "shell" in r, timeout=15,
                                                   what="the bridge's delivery")
                    self.assertEqual(got["shell"], "probe")
                finally:
                    app.terminate()
                    app.wait(timeout=10)

    def test_a_flood_of_calls_is_settled_and_the_program_still_answers(self):
        app = self.start_on("""<script>
          var api = window.__CORVANTILE__;
          var N = 20000, settled = 0, ok = 0, errors = {};
          function done(kind) {
            return function (v) {
              settled++;
              if (kind) ok++; else errors[v.message] = (errors[v.message] || 0) + 1;
              if (settled === 2 * N) {
                api.app.getName().then(function (name) {
                  report({settled: settled, ok: ok, errors: errors, after: name});
                });
              }
            };
          }
          for (var i = 0; i < N; i++) {
            api.app.getVersion().then(done(true), done(false));
            api.event.emit("probe:nobody", {i: i}).then(done(true), done(false));
          }
        </script>""")
        got = self.session.wait_report(lambda r: "settled" in r, timeout=120)
        self.assertEqual(got["settled"], 40000)
        self.assertEqual(got["after"], "Corvantile")
        self.assertGreater(got["ok"], 0)
        self.assertLessEqual(set(got["errors"]), {"too many pending calls"}, got["errors"])
        self.assertIsNone(app.poll())


class NavigationAway(E2ETestCase):
    ROUNDS = 6

    # The next page registers page handlers with the ids an earlier page's listeners had,
    # before anything else of its own runs, and records whatever reaches them; then it
    # goes back to the admitted page for the next round. Odd rounds go to another origin
    # (the second loopback port), even ones to the admitted page's own origin.
    NEXT = """<script>
      var caught = [];
      var ipc = window.__CORVANTILE_IPC__;
      for (var i = 0; i < 3000; i++) {
        ipc.registerHandler(function (e) { caught.push(e.payload); });
      }
      var round = Number(new URLSearchParams(location.search).get("round"));
      // Calls go to native code and back, refused ones too: after enough of them every
      // delivery that was on its way has been carried out.
      function settle(left) {
        if (left === 0) {
          report({next: round, caught: caught}).then(function () {
            if (round < ROUNDS) location.href = "ADMITTED?round=" + (round + 1);
          });
          return;
        }
        function next() { setTimeout(function () { settle(left - 1); }, 10); }
        window.__CORVANTILE__.core.invoke("plugin:app|version").then(next, next);
      }
      window.addEventListener("load", function () { settle(30); });
    </script>"""

    ADMITTED = """<script>
      var api = window.__CORVANTILE__;
      var round = Number(new URLSearchParams(location.search).get("round") || 1);
      var sent = 0;
      // Emits keep flowing until this document is replaced, so some deliveries are
      // on their way when the next document takes over.
      function pump() {
        for (var i = 0; i < 20; i++) api.event.emit("probe:secret", {secret: sent++});
        setTimeout(pump, 0);
      }
      api.event.listen("probe:secret", function () {}).then(function () {
        for (var i = 0; i < 200; i++) api.event.emit("probe:secret", {secret: sent++});
        location.href = (round % 2 ? "FOREIGN" : "SAME") + "?round=" + round;
        pump();
      });
    </script>"""

    def test_payloads_meant_for_a_page_never_reach_the_next_document(self):
        dev, other = self.session.dev, self.session.other
        next_page = page(self.NEXT.replace("ROUNDS", str(self.ROUNDS))
                         .replace("ADMITTED", dev.url("/")))
        other.add_page("/next", next_page)
        dev.add_page("/next", next_page)
        dev.add_page("/", page(self.ADMITTED.replace("FOREIGN", other.url("/next"))
                               .replace("SAME", dev.url("/next"))))
        self.session.start(web_url=dev.url("/"))
        for round in range(1, self.ROUNDS + 1):
            got = self.session.wait_report(lambda r: r.get("next") == round,
                                           what=f"the next page, round {round}")
            self.assertEqual(got["caught"], [], f"round {round}")


class LoneSurrogates(E2ETestCase):
    # JSON.stringify writes a lone UTF-16 surrogate (half of a cut emoji) as "\ud83d".
    def test_calls_settle_and_payloads_arrive_with_the_replacement_character(self):
        self.session.dev.add_page("/", page(r"""<script>
          var api = window.__CORVANTILE__;
          var cut = "cut emoji \ud83d";
          var heard = null;
          api.event.listen("probe:cut", function (e) { heard = e.payload; }).then(function () {
            return api.event.emit("probe:cut", {text: cut, low: "\ude00x", pair: "\ud83d\ude00"});
          }).then(function () {
            return api.core.invoke("plugin:app|name", {ignored: cut});
          }).then(function (name) {
            // The answer of a later call proves the delivery had its turn.
            return api.app.getName().then(function () { report({heard: heard, name: name}); });
          }).catch(function (err) { report({failed: err.message}); });
        </script>"""))
        self.session.start(web_url=self.session.dev.url("/"))
        got = self.session.wait_report(lambda r: "heard" in r or "failed" in r)
        self.assertEqual(got.get("heard"), {"text": "cut emoji \ufffd", "low": "\ufffdx",
                                            "pair": "\U0001F600"}, got)
        self.assertEqual(got["name"], "Corvantile")

    def test_a_notice_with_a_cut_emoji_is_shown(self):
        service = NotificationService(self.session)
        driver = PageDriver(self.session, self.session.dev)
        self.session.start(web_url=driver.url())
        driver.wait_ready()
        driver.value(r"""CorvantileNative.postMessage(JSON.stringify(
            {kind: "notify", title: "Ann \udc00", body: "cut emoji \ud83d"}));""")
        [record] = service.wait_records(1)
        self.assertEqual((record["summary"], record["body"]), ("Ann \ufffd", "cut emoji \ufffd"))

    def test_hand_made_requests_with_a_lone_surrogate_are_answered_under_their_id(self):
        self.session.dev.add_page("/", page(r"""<script>
          var answers = [];
          document.addEventListener("corvantile-ipc-response", function (e) { answers.push(JSON.parse(e.detail)); });
          var requests = [
            // A lone surrogate written as JSON writes it, and one as a character of the text.
            '{"id": 41, "cmd": "plugin:app|name", "args": {"x": "\\ud83d"}}',
            '{"id": 42, "cmd": "plugin:app|name", "args": {"x": "' + "\ud83d" + '"}}',
            '{"id": 43, "cmd": "plugin:app|name", "args": {"x": } }'];
          requests.forEach(function (text) {
            document.dispatchEvent(new CustomEvent("corvantile-ipc-request", {detail: text}));
          });
          (function wait(tries) {
            var mine = answers.filter(function (a) { return a.id >= 41; });
            if (mine.length >= requests.length || tries > 100) { report({answers: mine}); return; }
            setTimeout(function () { wait(tries + 1); }, 50);
          })(0);
        </script>"""))
        self.session.start(web_url=self.session.dev.url("/"))
        answers = self.session.wait_report(lambda r: "answers" in r)["answers"]
        by_id = {a["id"]: a for a in answers}
        self.assertEqual(by_id.get(41), {"id": 41, "ok": True, "value": "Corvantile"}, answers)
        self.assertEqual(by_id.get(42), {"id": 42, "ok": True, "value": "Corvantile"}, answers)
        self.assertEqual(by_id.get(43), {"id": 43, "ok": False, "error": "malformed request: not JSON"},
                         answers)


class OtherOrigin(E2ETestCase):
    def test_every_command_is_refused_the_event_commands_included(self):
        other = self.session.other
        commands = ["plugin:event|emit", "plugin:event|listen", "plugin:event|emit_to",
                    "plugin:event|unlisten", "plugin:app|version", "plugin:deep-link|get_current",
                    "plugin:window|show", "plugin:opener|open_url"]
        other.add_page("/", page(f"""<script>
          var commands = {json.dumps(commands)};
          Promise.all(commands.map(function (cmd) {{
            return call(cmd, cmd, {{event: "probe:x", handler: 1, target: "main", payload: 1}});
          }})).then(function (parts) {{ report({{results: Object.assign.apply(null, [{{}}].concat(parts))}}); }});
        </script>""", head=CALL_SCRIPT))
        self.session.start(web_url=other.url("/"))
        results = self.session.wait_report(lambda r: "results" in r)["results"]
        self.assertEqual(results, {cmd: refusal(cmd) for cmd in commands})


class CloseRequest(E2ETestCase):
    SUBSCRIBE = """<script>
      var stop = null;
      window.__CORVANTILE__.window.getCurrent().onCloseRequested(function () {
        report({closeRequested: true});
      }).then(function (fn) { stop = fn; report({subscribed: true}); });
    </script>"""

    def test_subscribed_page_keeps_the_window_open_and_quit_still_ends_with_0(self):
        self.session.dev.add_page("/", page(self.SUBSCRIBE))
        app = self.session.start(web_url=self.session.dev.url("/"))
        self.session.wait_report(lambda r: r.get("subscribed"))
        window = self.session.find_window("Corvantile")
        self.session.close_window(window)
        self.session.wait_report(lambda r: r.get("closeRequested"))
        # The page's handler asked for the window's destruction, which is refused.
        self.session.close_window(window)
        self.session.wait_report(lambda r: r.get("closeRequested"))
        self.assertIsNone(app.poll())
        self.assertEqual(self.session.find_window("Corvantile"), window)
        self.session.click_tray_entry(app, "Quit")
        self.assertEqual(self.session.wait_exit(app), 0)

    def test_after_unsubscribing_the_next_close_request_closes(self):
        self.session.dev.add_page("/", page(self.SUBSCRIBE + """<script>
          function unsubscribe() { if (!stop) return setTimeout(unsubscribe, 20);
            stop().then(function () { report({unsubscribed: true}); }); }
          unsubscribe();
        </script>"""))
        app = self.session.start(web_url=self.session.dev.url("/"))
        self.session.wait_report(lambda r: r.get("unsubscribed"))
        self.session.close_window(self.session.find_window("Corvantile"))
        self.assertEqual(self.session.wait_exit(app), 0)


class LeftDocument(E2ETestCase):
    # The first page subscribes to the close request while it is being left, then goes to
    # a page of its own origin served with Cross-Origin-Opener-Policy, which WebKit shows
    # in a new web process: the old document's calls then reach native code after the new
    # one committed.
    LEAVING = """<script>
      var outcome = "unsettled";
      window.addEventListener("pagehide", function () {
        window.__CORVANTILE__.window.getCurrent().onCloseRequested(function () {}).then(
          function () { outcome = "subscribed"; }, function (err) { outcome = err.message; });
        navigator.sendBeacon("/report", JSON.stringify({leftSubscribed: true}));
      });
      window.addEventListener("pageshow", function (e) {
        if (e.persisted) report({shownAgain: true, outcome: outcome});
      });
      // Left from a task of its own, not from the load event: WebKit then keeps the
      // document in its back/forward cache, alive in the old process.
      window.addEventListener("load", function () {
        if (history.state === "left") return report({reloaded: true});
        history.replaceState("left", "");
        setTimeout(function () { location.href = "/next"; }, 0);
      });
    </script>"""
    ISOLATED = {"Cross-Origin-Opener-Policy": "same-origin"}

    def start_leaving_for(self, next_body, headers=ISOLATED):
        dev = self.session.dev
        dev.add_page("/", page(self.LEAVING))
        dev.add_page("/next", page(next_body), headers=headers)
        app = self.session.start(web_url=dev.url("/"))
        self.session.wait_report(lambda r: r.get("leftSubscribed"), what="the late subscription")
        return app

    def test_a_late_subscription_of_the_page_left_does_not_hold_the_window_open(self):
        app = self.start_leaving_for("<script>report({next: true});</script>")
        self.session.wait_report(lambda r: r.get("next"), what="the next page")
        self.session.close_window(self.session.find_window("Corvantile"))
        self.assertEqual(self.session.wait_exit(app), 0)

    def test_the_refused_subscription_settles_with_its_reason(self):
        # Without a process swap WebKit takes the page from its back/forward cache on Back,
        # and the page tells how its late call ended.
        self.start_leaving_for(
            "<script>report({next: true}).then(function () { history.back(); });</script>",
            headers={})
        got = self.session.wait_report(lambda r: r.get("shownAgain") or r.get("reloaded"),
                                       what="the first page again")
        if got.get("reloaded"):
            self.skipTest("WebKit loaded the page again instead of taking it from its cache")
        self.assertEqual(got["outcome"], "the page has been left: it no longer shows in the window")

    def test_the_next_page_own_subscription_keeps_the_window_open(self):
        app = self.start_leaving_for(CloseRequest.SUBSCRIBE)
        self.session.wait_report(lambda r: r.get("subscribed"), what="the next page's subscription")
        window = self.session.find_window("Corvantile")
        self.session.close_window(window)
        self.session.wait_report(lambda r: r.get("closeRequested"))
        self.assertIsNone(app.poll())
        self.session.click_tray_entry(app, "Quit")
        self.assertEqual(self.session.wait_exit(app), 0)


if __name__ == "__main__":
    unittest.main()
