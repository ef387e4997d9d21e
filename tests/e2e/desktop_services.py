"""Recording stand-ins for the desktop services the program talks to: a notification
service on the test's private session bus, and a default URL handler.

Run as a program, this module is the notification service itself:
    python3 desktop_services.py notifications BUS_ADDRESS RECORD_FILE [--silent] [--markup]
It owns org.freedesktop.Notifications and appends one JSON line per Notify call
(app_name, summary, body, hints). With --silent it records but never answers Notify;
with --markup it advertises "body-markup". It counts GetCapabilities calls in
RECORD_FILE.capabilities.
or a running instance that takes hand-overs and never answers them:
    python3 desktop_services.py stalled-instance BUS_ADDRESS RECORD_FILE
or a tray host's watcher that records each item registered with it (sender and path):
    python3 desktop_services.py tray-watcher BUS_ADDRESS RECORD_FILE
"""

import json
import os
import stat
import subprocess
import sys
import time

from harness import wait_for

NOTIFICATIONS = "org.freedesktop.Notifications"


def start_service(session, mode, record_path, name, *options):
    """Runs this module as the service `mode` on the session's bus, recording into
    `record_path` (made empty here), and waits until it owns `name`."""
    open(record_path, "w").close()
    argv = ["/usr/bin/python3", os.path.abspath(__file__), mode,
            session.env["DBUS_SESSION_BUS_ADDRESS"], record_path, *options]
    log = open(os.path.join(session.dir, mode + ".log"), "wb")
    with log:
        session._spawn(argv, stdout=log, stderr=log, stdin=subprocess.DEVNULL)
    bus = session.bus()
    wait_for(lambda: bus.name_has_owner(name), what=f"the {mode} service")


class NotificationService:
    """The recording notification service, started on the session's bus."""

    def __init__(self, session, silent=False, markup=False):
        self.session = session
        self.path = os.path.join(session.dir, "notifications.jsonl")
        open(self.path + ".capabilities", "w").close()
        options = (["--silent"] if silent else []) + (["--markup"] if markup else [])
        start_service(session, "notifications", self.path, NOTIFICATIONS, *options)

    def records(self):
        with open(self.path) as f:
            return [json.loads(line) for line in f if line.strip()]

    def wait_records(self, count, timeout=20):
        return wait_for(lambda: len(self.records()) >= count and self.records(), timeout,
                        what=f"{count} recorded notification(s)")

    def capability_requests(self):
        with open(self.path + ".capabilities") as f:
            return len(f.read().split())


class StalledInstance:
    """Owns the program's single-instance name as a running instance would, and records
    each hand-over it is given without ever answering it."""

    NAME = "com.corvantile.desktop.SingleInstance"

    def __init__(self, session):
        self.path = os.path.join(session.dir, "hand-overs.txt")
        start_service(session, "stalled-instance", self.path, self.NAME)

    def wait_hand_over(self, timeout=20):
        def arrived():
            with open(self.path) as f:
                return f.read().strip()
        return wait_for(arrived, timeout, what="a hand-over")


class TrayWatcher:
    """The StatusNotifierWatcher of a tray host, as a desktop's panel owns it."""

    NAME = "org.kde.StatusNotifierWatcher"

    def __init__(self, session):
        self.path = os.path.join(session.dir, "tray-items.jsonl")
        start_service(session, "tray-watcher", self.path, self.NAME)

    def items(self):
        with open(self.path) as f:
            return [json.loads(line) for line in f if line.strip()]

    def wait_item(self, timeout=20):
        """(bus name, object path) of the first item registered."""
        item = wait_for(lambda: self.items(), timeout, what="a registered tray item")[0]
        return item["sender"], item["path"]


# The URL handler, run directly with no shell in between: dash clears the signal mask of
# what it starts, so only the started program's own status shows what it inherited. One
# short append per URL, so that handlers started together do not interleave.
RECORD_URL = """#!{python}
import json, sys
with open("/proc/self/status") as status:
    blocked = [line.split()[1] for line in status if line.startswith("SigBlk:")][0]
with open({record}, "a") as record:
    record.write(json.dumps({{"url": sys.argv[1], "blocked": blocked}}) + "\\n")
"""


class UrlHandler:
    """A desktop entry that is the default handler for http, https, mailto and a few
    schemes the program must never hand on; it records each URL it is given, with the
    signals blocked in the handler as it was started."""

    # tel, javascript and ftp too: a URL the program wrongly handed on would be recorded.
    SCHEMES = ("https", "http", "mailto", "tel", "javascript", "ftp")

    def __init__(self, session):
        self.path = os.path.join(session.dir, "opened.jsonl")
        open(self.path, "w").close()
        script = os.path.join(session.dir, "record-url")
        with open(script, "w") as f:
            f.write(RECORD_URL.format(python=sys.executable, record=repr(self.path)))
        os.chmod(script, os.stat(script).st_mode | stat.S_IXUSR)
        applications = os.path.join(session.env["XDG_DATA_HOME"], "applications")
        os.makedirs(applications, exist_ok=True)
        mime_types = "".join(f"x-scheme-handler/{s};" for s in self.SCHEMES)
        with open(os.path.join(applications, "record-url.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Record URL\n"
                    f"Exec={script} %u\nMimeType={mime_types}\nNoDisplay=true\n")
        with open(os.path.join(session.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for s in self.SCHEMES:
                f.write(f"x-scheme-handler/{s}=record-url.desktop\n")

    def records(self):
        with open(self.path) as f:
            return [json.loads(line) for line in f if line.strip()]

    def opened(self):
        return [record["url"] for record in self.records()]

    def blocked_signal_masks(self):
        """The blocked-signal mask of each handler started, in start order: a handler must
        start with none blocked, or it could never be interrupted or asked to end."""
        return [int(record["blocked"], 16) for record in self.records()]

    def wait_opened(self, count, timeout=20):
        return wait_for(lambda: len(self.opened()) >= count and self.opened(), timeout,
                        what=f"{count} opened URL(s)")


# A page that runs the test's steps: it fetches /step1, /step2, ... as they appear, runs
# each as the body of an async function and reports {step, value} or {step, error}. It
# keeps every "corvantile:shell-message" detail in window.shellMessages, and reports
# {ready: true} once its own page-event subscription has gone through (the bridge's, made
# earlier on the same channel, has then gone through too).
DRIVEN_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>driven</title>
<script>
function report(data) {
  return fetch("/report", { method: "POST", body: JSON.stringify(data) });
}
window.shellMessages = [];
window.addEventListener("corvantile:shell-message", function (e) {
  window.shellMessages.push(e.detail);
});
(async function () {
  try {
    await window.__CORVANTILE__.event.listen("test://ready", function () {});
    await report({ ready: true });
  } catch (e) {
    await report({ ready: false, error: String(e && e.message || e) });
  }
  for (let k = 1; ; k++) {
    let response;
    for (;;) {
      response = await fetch("/step" + k, { cache: "no-store" });
      if (response.ok) break;
      await new Promise(function (resolve) { setTimeout(resolve, 30); });
    }
    const code = await response.text();
    try {
      const value = await (new Function("return (async () => {" + code + "})();"))();
      await report({ step: k, value: value === undefined ? null : value });
    } catch (e) {
      await report({ step: k, error: String(e && e.message || e) });
    }
  }
})();
</script></head><body><a id="link" href="https://example.com/clicked" target="_blank">link</a></body></html>
"""


class PageDriver:
    """Runs script steps in the driven page of `server` (the session's dev or other)."""

    def __init__(self, session, server, path="/driven"):
        self.session = session
        self.server = server
        self.path = path
        self.steps = 0
        server.add_page(path, DRIVEN_PAGE)

    def url(self):
        return self.server.url(self.path)

    def wait_ready(self):
        report = self.session.wait_report(lambda r: "ready" in r and r["origin"] == self.server.origin,
                                          what="the driven page")
        if not report["ready"]:
            raise AssertionError("the driven page has no page events: " + report.get("error", ""))

    def check_bridge_listens(self):
        """Fails clearly when the bridge's own "shell://to-web" subscription, made at
        document start, did not survive the page's load."""
        got = self.value("""
            window.shellMessages = [];
            await window.__CORVANTILE__.event.emit("shell://to-web", "probe");
            for (let i = 0; i < 100 && window.shellMessages.length === 0; i++) {
              await new Promise(function (done) { setTimeout(done, 20); });
            }
            const got = window.shellMessages;
            window.shellMessages = [];
            return got;
        """)
        if got != ["probe"]:
            raise AssertionError("the bridge's shell://to-web subscription is missing in the page")

    def run(self, code, timeout=20):
        """Runs `code` (an async function body) in the page; its report."""
        self.steps += 1
        step = self.steps
        self.server.add_page(f"/step{step}", code, content_type="text/plain; charset=utf-8")
        return self.session.wait_report(
            lambda r: r.get("step") == step and r["origin"] == self.server.origin, timeout,
            what=f"step {step}")

    def value(self, code, timeout=20):
        report = self.run(code, timeout)
        if "error" in report:
            raise AssertionError(f"step failed: {report['error']}")
        return report["value"]

    def post(self, *messages):
        """Posts each message through CorvantileNative.postMessage, as JSON text."""
        return self.value("".join(
            f"CorvantileNative.postMessage(JSON.stringify({json.dumps(m)}));" for m in messages))


def _serve(address, name, make_objects):
    """Connects to the bus, exports what `make_objects(bus)` makes, owns `name`, serves."""
    import dbus
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    exported = make_objects(bus)  # stays referenced while serving
    bus.request_name(name)
    GLib.MainLoop().run()


def _serve_notifications(address, record_path, silent, markup):
    import dbus
    import dbus.service

    held = []  # unanswered calls of a silent service

    class Service(dbus.service.Object):
        def __init__(self, bus):
            super().__init__(bus, "/org/freedesktop/Notifications")
            self.next_id = 1

        @dbus.service.method(NOTIFICATIONS, in_signature="susssasa{sv}i", out_signature="u",
                             async_callbacks=("reply", "error"))
        def Notify(self, app_name, replaces_id, icon, summary, body, actions, hints, timeout,
                   reply, error):
            record = {"app_name": str(app_name), "summary": str(summary), "body": str(body),
                      "hints": {str(k): (str(v) if isinstance(v, dbus.String) else repr(v))
                                for k, v in hints.items()},
                      "wall": time.time()}
            with open(record_path, "a") as f:
                f.write(json.dumps(record) + "\n")
            if silent:
                held.append(reply)
                return
            self.next_id += 1
            reply(dbus.UInt32(self.next_id))

        @dbus.service.method(NOTIFICATIONS, out_signature="as")
        def GetCapabilities(self):
            with open(record_path + ".capabilities", "a") as f:
                f.write("asked\n")
            return ["body", "body-markup", "sound"] if markup else ["body", "sound"]

        @dbus.service.method(NOTIFICATIONS, out_signature="ssss")
        def GetServerInformation(self):
            return ("recording", "tests", "1", "1.2")

    _serve(address, NOTIFICATIONS, Service)


def _serve_stalled_instance(address, record_path):
    import dbus.service

    held = []
    name = StalledInstance.NAME

    class Instance(dbus.service.Object):
        def __init__(self, bus):
            super().__init__(bus, "/" + name.replace(".", "/"))

        @dbus.service.method(name, in_signature="aayaya{sv}", async_callbacks=("reply", "error"))
        def HandOver(self, arguments, working_directory, platform_data, reply, error):
            held.append(reply)
            with open(record_path, "a") as f:
                f.write(f"{len(arguments)} arguments\n")

    _serve(address, name, Instance)


def _serve_tray_watcher(address, record_path):
    import dbus
    import dbus.service

    name = TrayWatcher.NAME

    class Watcher(dbus.service.Object):
        def __init__(self, bus):
            super().__init__(bus, "/StatusNotifierWatcher")

        @dbus.service.method(name, in_signature="s", sender_keyword="sender")
        def RegisterStatusNotifierItem(self, service, sender):
            path = service if service.startswith("/") else "/StatusNotifierItem"
            with open(record_path, "a") as f:
                f.write(json.dumps({"sender": str(sender), "path": str(path)}) + "\n")

        @dbus.service.method(name, in_signature="s")
        def RegisterStatusNotifierHost(self, service):
            pass

        @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
        def Get(self, interface, prop):
            return self.GetAll(interface)[prop]

        @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
        def GetAll(self, interface):
            return {"IsStatusNotifierHostRegistered": True, "ProtocolVersion": dbus.Int32(0),
                    "RegisteredStatusNotifierItems": dbus.Array([], signature="s")}

    _serve(address, name, Watcher)


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "notifications":
        _serve_notifications(sys.argv[2], sys.argv[3], "--silent" in sys.argv[4:],
                             "--markup" in sys.argv[4:])
    elif len(sys.argv) >= 4 and sys.argv[1] == "stalled-instance":
        _serve_stalled_instance(sys.argv[2], sys.argv[3])
    elif len(sys.argv) >= 4 and sys.argv[1] == "tray-watcher":
        _serve_tray_watcher(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
