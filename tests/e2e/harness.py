"""End-to-end harness: the real program under Xvfb, on a private D-Bus session bus,
with HOME and the XDG folders in a temporary directory, and fixture HTTP servers on
loopback whose pages report back to the test.

CORV_E2E_DISPLAY=wayland runs the program on a Wayland compositor instead of Xvfb:
mutter --headless, which offers xdg_activation_v1 as GNOME does (weston 10 has none, so
focus and attention requests could not be seen there). One compositor serves every test of
a module; the program logs its Wayland requests (WAYLAND_DEBUG), and the harness reads
windows, focus and attention requests from that log. Checks that have no Wayland way skip
with their reason.

Every process a test starts is stopped by that test; waits are for conditions with
deadlines, never fixed sleeps.
"""

import atexit
import fcntl
import json
import os
import queue
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

BINARY = os.environ.get("CORV_BINARY", "")
DEV_PORT = 3000
DEFAULT_TIMEOUT = 30.0
WAYLAND = os.environ.get("CORV_E2E_DISPLAY", "x11") == "wayland"
FIRST_DISPLAY = 10
# A GLib log line of a web process: "** (WebKitWebProcess:2): WARNING **: ..." and the like.
WEB_PROCESS_LOG = re.compile(r"^(\*\* )?\(WebKitWebProcess:\d+\): ")
# The program's one line where WebKit's sandbox cannot be made here (chroots, containers).
SANDBOX_FALLBACK_NOTICE = "Web content runs without WebKit's sandbox: "

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def wait_for(condition, timeout=DEFAULT_TIMEOUT, interval=0.05, what="condition"):
    """Polls `condition` until it returns a truthy value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


def take_display_lock(number):
    """Takes /tmp/.X<number>-lock as X servers do (the holder's process id in ten
    characters); a lock whose holder is gone is taken over. The lock's path, or None."""
    path = f"/tmp/.X{number}-lock"
    for _ in range(2):
        try:
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
        except FileExistsError:
            if not remove_stale_lock(path):
                return None
            continue
        with os.fdopen(fd, "w") as f:
            f.write(f"{os.getpid():10d}\n")
        return path
    return None


def remove_stale_lock(path):
    """Removes the lock file at `path` if its holder is gone; False while it is held (or not
    ours to judge). Sessions running side by side may find the same stale lock: each removes
    it only under an exclusive flock on that very file, and only while the path still names
    it, so none removes the fresh lock another has just made in its place."""
    try:
        fd = os.open(path, os.O_RDONLY)
    except FileNotFoundError:
        return True
    except OSError:
        return False
    with os.fdopen(fd) as f:
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            os.kill(int(f.read().strip()), 0)
            return False
        except ProcessLookupError:
            pass
        except (OSError, ValueError):
            return False  # held, being taken over, just made, or not ours to judge
        try:
            if os.stat(path).st_ino != os.fstat(fd).st_ino:
                return True  # already replaced
            os.unlink(path)
        except FileNotFoundError:
            pass
        return True


def descendants(pid):
    """The processes `pid` started, at any depth."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except (OSError, IndexError):
            continue
    out, todo = [], list(children.get(pid, []))
    while todo:
        child = todo.pop()
        out.append(child)
        todo.extend(children.get(child, []))
    return out


def process_name(pid):
    """The process's name as the kernel keeps it (at most 15 characters); "" once gone."""
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def process_state(pid):
    """The process's state as /proc shows it: "R", "S", ..., "Z" for one that has ended and
    waits for its parent to reap it; "" once gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return ""


def send_delete_window(display_name, window_id):
    """Sends the ICCCM close request that a window manager sends for a close button."""
    import ctypes

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(display_name.encode())
    if not display:
        raise RuntimeError("cannot open display " + display_name)
    try:
        event = Event()
        event.client.type = 33  # ClientMessage
        event.client.window = window_id
        event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        x11.XSendEvent(display, window_id, 0, 0, ctypes.byref(event))
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


# The shared compositor outlives single tests: it ends with the test process, however that ends.
END_WITH_PARENT = ["setpriv", "--pdeathsig", "TERM", "--"]


class WaylandCompositor:
    """mutter --headless on a virtual monitor, with a bus and folders of its own, shared by
    the tests of one process (it takes about a second to start)."""

    _shared = None

    @classmethod
    def shared(cls):
        if cls._shared is None:
            if not shutil.which("mutter"):
                raise unittest.SkipTest("the Wayland run needs mutter (Debian package mutter)")
            cls._shared = cls()
            atexit.register(cls._shared.close)
        return cls._shared

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="corv-wayland-")
        runtime = os.path.join(self.dir, "runtime")
        os.makedirs(runtime, mode=0o700)
        config = os.path.join(self.dir, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(socket=os.path.join(self.dir, "bus")))
        self.processes = []
        read_fd, write_fd = os.pipe()
        self.processes.append(subprocess.Popen(
            END_WITH_PARENT + ["dbus-daemon", "--config-file=" + config, "--nofork",
                               f"--print-address={write_fd}"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True))
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            bus = pipe.readline().strip()
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.dir,
               "XDG_RUNTIME_DIR": runtime, "DBUS_SESSION_BUS_ADDRESS": bus,
               "XDG_CONFIG_HOME": os.path.join(self.dir, "config"), "NO_AT_BRIDGE": "1",
               "GSETTINGS_BACKEND": "memory"}
        self.socket = os.path.join(runtime, "wayland-corv")
        self.log = os.path.join(self.dir, "mutter.log")
        with open(self.log, "wb") as log:
            self.processes.append(subprocess.Popen(
                END_WITH_PARENT + ["mutter", "--headless", "--wayland", "--no-x11",
                                   "--sm-disable", "--virtual-monitor", "1600x1000",
                                   "--wayland-display", "wayland-corv"],
                env=env, stdout=log, stderr=log, stdin=subprocess.DEVNULL,
                start_new_session=True))
        # mutter creates its socket once it is ready to take clients.
        wait_for(lambda: os.path.exists(self.socket) or self.processes[-1].poll() is not None,
                 timeout=20, what="mutter's Wayland socket")
        if not os.path.exists(self.socket):
            with open(self.log, errors="replace") as f:
                raise RuntimeError("mutter did not start: " + f.read()[-2000:])

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


# Every line of libwayland's protocol log (WAYLAND_DEBUG) starts with its time stamp.
_PROTOCOL_LOG_LINE = re.compile(r"^\[[ 0-9.]+\]")

# "[time]  -> interface@id.request(args)" for a request, without the arrow for an event;
# newer libwayland puts the queue's name in braces after the time.
_REQUEST = re.compile(
    r"^\[[ 0-9.]+\]\s+(?:\{[^}]*\}\s+)?(->\s+)?(\w+)@(\d+)\.(\w+)\((.*)\)$")


class WaylandLog:
    """What one program's WAYLAND_DEBUG log says about its top-level windows and its
    activation requests. Each activation is (token, surface, how), where `how` is
    "attention" (a token the program asked for without an input serial: the compositor
    cannot grant it the focus and marks the window as demanding attention), "present" (a
    token asked for with an input serial, as GTK's present does) or "launch" (a token the
    program did not ask for: a launcher's)."""

    def __init__(self, path):
        # [{"surface", "title", "app_id", "mapped", "closed", "xdg_surface"}], as created
        self.windows = []
        self.activations = []  # [(token, surface, how)], as sent
        xdg_surfaces = {}  # xdg_surface id -> wl_surface id
        toplevels = {}  # xdg_toplevel id -> window record
        tokens = {}  # xdg_activation_token_v1 id -> {"serial": whether one was set}
        fresh = {}  # token text -> how it was asked for
        with open(path, errors="replace") as f:
            lines = f.read().splitlines()
        for line in lines:
            match = _REQUEST.match(line)
            if not match:
                continue
            interface, object_id, name, args = match.group(2, 3, 4, 5)
            if interface == "xdg_wm_base" and name == "get_xdg_surface":
                ids = re.findall(r"@(\d+)", args)
                xdg_surfaces[ids[0]] = ids[1]
            elif interface == "xdg_surface" and name == "get_toplevel":
                record = {"surface": xdg_surfaces.get(object_id), "title": None,
                          "app_id": None, "mapped": False, "closed": False,
                          "xdg_surface": object_id}
                toplevels[re.findall(r"@(\d+)", args)[0]] = record
                self.windows.append(record)
            elif (interface == "xdg_toplevel" and name in ("set_title", "set_app_id")
                  and object_id in toplevels):
                value = json.loads(args) if args.startswith('"') else None
                toplevels[object_id]["title" if name == "set_title" else "app_id"] = value
            elif interface == "xdg_toplevel" and name == "destroy" and object_id in toplevels:
                toplevels.pop(object_id)["closed"] = True
            elif interface == "xdg_surface" and name == "ack_configure":
                for record in toplevels.values():
                    if record["xdg_surface"] == object_id:
                        record["mapped"] = True
            elif interface == "xdg_activation_v1" and name == "get_activation_token":
                tokens[re.findall(r"@(\d+)", args)[0]] = {"serial": False}
            elif interface == "xdg_activation_token_v1" and name == "set_serial":
                tokens.setdefault(object_id, {})["serial"] = True
            elif interface == "xdg_activation_token_v1" and name == "done":
                request = tokens.get(object_id, {})
                fresh[json.loads(args)] = "present" if request.get("serial") else "attention"
            elif interface == "xdg_activation_v1" and name == "activate":
                parts = re.match(r'^(".*"), wl_surface@(\d+)$', args)
                if parts:
                    token = json.loads(parts.group(1))
                    how = fresh.get(token, "launch")
                    self.activations.append((token, parts.group(2), how))


class FixtureServer:
    """An HTTP server on loopback. Pages are registered by path; a page reports to the
    test by POSTing JSON to /report, and the test waits for reports."""

    def __init__(self, reports, port=0, host="127.0.0.1", tls=None):
        self.pages = {}
        self.reports = reports
        self.requests = []
        server = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                path = self.path.split("?", 1)[0]
                server.requests.append(self.path)
                page = server.pages.get(path)
                if page is None:
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                content_type, body, headers, status = page
                chunks = body() if callable(body) else [body]
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                if not callable(body):
                    self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                for name, value in headers.items():
                    self.send_header(name, value)
                self.end_headers()
                for chunk in chunks:
                    self.wfile.write(chunk)
                    self.wfile.flush()

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length)
                if self.path.startswith("/report"):
                    try:
                        server.reports.put({"origin": server.origin, **json.loads(body)})
                    except ValueError:
                        server.reports.put({"origin": server.origin, "raw": body.decode()})
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()

        class Server(ThreadingHTTPServer):
            allow_reuse_address = True
            daemon_threads = True

        self.httpd = Server((host, port), Handler)
        if tls:
            self.httpd.socket = tls.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        self.origin = f"{'https' if tls else 'http'}://localhost:{self.port}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def add_page(self, path, body, content_type="text/html; charset=utf-8", headers=None,
                 status=200):
        """`body` is text, bytes, or a function returning an iterable of byte chunks that
        are sent as they come (headers should then give the length)."""
        if isinstance(body, str):
            body = body.encode()
        self.pages[path] = (content_type, body, headers or {}, status)

    def url(self, path="/"):
        return self.origin + path

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


# A script a fixture page includes to report back: report({...}).
REPORT_SCRIPT = """
<script>
function report(data) {
  return fetch("/report", { method: "POST", body: JSON.stringify(data) });
}
</script>
"""


def page(body_html, head=""):
    return f"<!doctype html><html><head><meta charset='utf-8'>{REPORT_SCRIPT}{head}</head><body>{body_html}</body></html>"


class Session:
    """One test's world: temporary HOME, Xvfb, a private session bus, fixture servers.
    Use as a context manager, or through E2ETestCase."""

    def __init__(self, dev_server=True):
        self.dir = tempfile.mkdtemp(prefix="corv-e2e-")
        self.processes = []
        self.reports = queue.Queue()
        self.home = os.path.join(self.dir, "home")
        self.runtime = os.path.join(self.dir, "runtime")
        for path in (self.home, self.runtime):
            os.makedirs(path)
        os.chmod(self.runtime, 0o700)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": self.runtime,
            "NO_AT_BRIDGE": "1",
            "GDK_BACKEND": "x11",
            "LANG": "C.UTF-8",
            # Test builds write the window's commits, failed loads and crashes here.
            "CORVANTILE_TEST_LOAD_TRACE": os.path.join(self.dir, "loads.trace"),
            # Test builds run this file's script in the page shown whenever it changes.
            "CORVANTILE_TEST_PAGE_PROBE": os.path.join(self.dir, "page-probe.js"),
        }
        for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            os.makedirs(self.env[key], exist_ok=True)
        self.wayland = WAYLAND
        self.focus_marks = {}  # window -> log length when the test moved the focus away
        try:
            if self.wayland:
                self._use_wayland()
            else:
                self._start_xvfb()
            self._start_bus()
            self.dev = FixtureServer(self.reports, DEV_PORT) if dev_server else None
            self.other = FixtureServer(self.reports)
        except BaseException:
            self.close()
            raise

    # --- services -------------------------------------------------------------

    def _spawn(self, argv, **kwargs):
        process = subprocess.Popen(argv, start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def _spawn_service(self, make_argv, name):
        """Starts a service that writes one line (its display or address) to the file
        descriptor it is given once it is ready, and returns that line."""
        read_fd, write_fd = os.pipe()
        self._spawn(make_argv(write_fd), pass_fds=(write_fd,),
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            line = pipe.readline().strip()
        if not line:
            raise RuntimeError(name + " did not start")
        return line

    def _start_xvfb(self):
        # WebKit's sandboxed web process reaches X only through the filesystem socket
        # /tmp/.X11-unix/X<n>: its network namespace has no abstract sockets. Xvfb given
        # -displayfd alone takes no lock file and replaces the socket of another server of
        # the same number (servers in other network namespaces all start at :0), so the
        # display number is taken under the X lock-file convention first, clear of :0.
        for number in range(FIRST_DISPLAY, FIRST_DISPLAY + 200):
            lock = take_display_lock(number)
            if not lock:
                continue
            try:
                display = self._spawn_service(
                    lambda fd: ["Xvfb", f":{number}", "-displayfd", str(fd), "-screen", "0",
                                "1600x1000x24", "-nolisten", "tcp", "-noreset"], "Xvfb")
            except RuntimeError:
                os.unlink(lock)
                continue
            self.display_lock = lock
            self.env["DISPLAY"] = ":" + display
            return
        raise RuntimeError("no free X display number")

    def _use_wayland(self):
        # As in a desktop session, the display is a name in the runtime directory (WebKit's
        # sandbox looks for it there).
        self.wayland_socket = WaylandCompositor.shared().socket
        name = os.path.basename(self.wayland_socket)
        os.symlink(self.wayland_socket, os.path.join(self.runtime, name))
        self.env.update({"WAYLAND_DISPLAY": name, "GDK_BACKEND": "wayland",
                         "WAYLAND_DEBUG": "1"})

    def _start_bus(self):
        config = os.path.join(self.dir, "bus.conf")
        self.bus_socket = os.path.join(self.dir, "bus")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(socket=self.bus_socket))
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self._spawn_service(
            lambda fd: ["dbus-daemon", "--config-file=" + config, "--nofork",
                        f"--print-address={fd}"], "dbus-daemon")
        self.bus_daemon = self.processes[-1]

    def kill_bus(self):
        """Kills the session bus daemon outright, as a crash would."""
        self.bus_daemon.kill()
        self.bus_daemon.wait()
        if hasattr(self, "_bus"):
            del self._bus

    def bus(self):
        """A python-dbus connection to the private bus."""
        import dbus
        if not hasattr(self, "_bus"):
            self._bus = dbus.bus.BusConnection(self.env["DBUS_SESSION_BUS_ADDRESS"])
        return self._bus

    # --- the program ------------------------------------------------------------

    def start(self, *args, web_url=None, env=None, wrapper=None, binary=None):
        """Starts the program (the build's, or `binary`, an installed one); `web_url` sets
        CORVANTILE_WEB_URL (None leaves it unset); a variable given as None in `env` is
        removed."""
        binary = binary or BINARY
        if not binary:
            raise unittest.SkipTest("CORV_BINARY is not set")
        run_env = dict(self.env)
        if web_url is not None:
            run_env["CORVANTILE_WEB_URL"] = web_url
        for name, value in (env or {}).items():
            if value is None:
                run_env.pop(name, None)
            else:
                run_env[name] = value
        if (self.wayland and "WAYLAND_DISPLAY" not in (env or {})
                and run_env.get("XDG_RUNTIME_DIR") != self.runtime):
            # A test that moves or drops the runtime directory keeps the display.
            run_env["WAYLAND_DISPLAY"] = self.wayland_socket
        index = len([p for p in self.processes if getattr(p, "is_app", False)])
        out = open(os.path.join(self.dir, f"app{index}.out"), "wb")
        err = open(os.path.join(self.dir, f"app{index}.err"), "wb")
        argv = list(wrapper or []) + [binary, *args]
        with out, err:
            process = self._spawn(argv, env=run_env, stdout=out, stderr=err,
                                  stdin=subprocess.DEVNULL, cwd=self.home)
        process.is_app = True
        process.out_path = out.name
        process.err_path = err.name
        return process

    @staticmethod
    def stderr_of(process):
        """What the program wrote to stderr, without the Wayland protocol log that shares it."""
        with open(process.err_path, "rb") as f:
            text = f.read().decode(errors="replace")
        return "".join(line for line in text.splitlines(keepends=True)
                       if not _PROTOCOL_LOG_LINE.match(line))

    @staticmethod
    def program_stderr_of(process):
        """The program's standard error without the lines WebKit's web processes write to it
        (in the sandbox they warn where the session has no accessibility bus or portal) and
        without the notice of a sandbox that cannot be made on this machine."""
        lines = Session.stderr_of(process).splitlines(keepends=True)
        return "".join(line for line in lines if line.strip()
                       and not WEB_PROCESS_LOG.match(line)
                       and not line.startswith(SANDBOX_FALLBACK_NOTICE))

    @staticmethod
    def wait_exit(process, timeout=DEFAULT_TIMEOUT):
        try:
            return process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program did not exit within {timeout}s")

    def wait_report(self, predicate=lambda r: True, timeout=DEFAULT_TIMEOUT, what="a report"):
        """The first report (in arrival order) for which `predicate` holds; others are kept."""
        deadline = time.monotonic() + timeout
        kept = []
        try:
            while True:
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise AssertionError(f"timed out waiting for {what}; other reports: {kept}")
                try:
                    item = self.reports.get(timeout=remaining)
                except queue.Empty:
                    continue
                if predicate(item):
                    return item
                kept.append(item)
        finally:
            for item in kept:
                self.reports.put(item)

    def drain_reports(self):
        items = []
        while True:
            try:
                items.append(self.reports.get_nowait())
            except queue.Empty:
                return items

    # --- page loads and web processes ---------------------------------------------

    def load_trace(self):
        """The lines the program wrote about its page loads: "committed URI", "failed URI
        retrying|not-retried", "retry URI", "stopped URI", "crashed reload|stopped-working|
        last-resort-page", "revived URI", "probe JSON"."""
        try:
            with open(self.env["CORVANTILE_TEST_LOAD_TRACE"]) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_load_trace(self, predicate, timeout=DEFAULT_TIMEOUT, what="a load trace line"):
        """The first trace line for which `predicate` holds."""
        return wait_for(lambda: next((l for l in self.load_trace() if predicate(l)), None),
                        timeout, what=what)

    @staticmethod
    def web_processes(process):
        """The running WebKit web processes `process` started, at any depth (a sandbox may
        sit between them). One that was killed may stay a while as a zombie, after the
        program has seen it end, until its parent reaps it: it does not count."""
        return [pid for pid in descendants(process.pid)
                if process_name(pid) == "WebKitWebProces" and process_state(pid) not in ("Z", "")]

    def kill_web_processes(self, process):
        """Kills the program's web processes as a crash would; how many there were."""
        pids = self.web_processes(process)
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        return len(pids)

    # --- windows: X11, or the Wayland request log -------------------------------------

    def skip_on_wayland(self, reason):
        if self.wayland:
            raise unittest.SkipTest("on Wayland " + reason)

    def x(self, *argv):
        self.skip_on_wayland("there is no X display for " + argv[0])
        return subprocess.run(list(argv), env=self.env, capture_output=True, text=True,
                              timeout=20).stdout

    def _wayland_logs(self, running_only=False):
        """(window handle prefix, WaylandLog) of every program started so far."""
        apps = [p for p in self.processes if getattr(p, "is_app", False)]
        return [(f"app{index}", WaylandLog(p.err_path)) for index, p in enumerate(apps)
                if not running_only or p.poll() is None]

    def _wayland_window(self, window):
        app, _, surface = window.partition(":wl_surface@")
        log = dict(self._wayland_logs())[app]
        return log, surface

    def windows(self, title="Corvantile"):
        """The ids of the mapped top-level windows with exactly this title. On Wayland an id
        is "appN:wl_surface@M": the program's start and its window's surface."""
        if self.wayland:
            return [f"{app}:wl_surface@{w['surface']}"
                    for app, log in self._wayland_logs(running_only=True)
                    for w in log.windows
                    if w["title"] == title and w["mapped"] and not w["closed"]]
        out = self.x("xdotool", "search", "--onlyvisible", "--name", f"^{title}$")
        return [line for line in out.split() if line.strip()]

    def find_window(self, title="Corvantile", timeout=DEFAULT_TIMEOUT):
        """The id of a mapped top-level window with exactly this title."""
        return wait_for(lambda: (self.windows(title) or [None])[0], timeout,
                        what=f"window {title!r}")

    def window_geometry(self, window):
        self.skip_on_wayland("GTK draws the title bar itself: the outer size is not the "
                             "web view's, and a client cannot learn its window's position")
        out = self.x("xwininfo", "-id", str(window))
        fields = {}
        for line in out.splitlines():
            if ":" in line:
                key, _, value = line.partition(":")
                fields[key.strip()] = value.strip()
        return int(fields["Width"]), int(fields["Height"])

    def window_is_urgent(self, window_id):
        """X11: the urgency hint. Wayland: the program asked the compositor to activate the
        window with a token made without an input event, which a compositor does not grant
        and marks as demanding attention instead."""
        if self.wayland:
            log, surface = self._wayland_window(window_id)
            return any(s == surface and how == "attention" for _, s, how in log.activations)
        return "urgency hint bit is set" in self.x("xprop", "-id", str(window_id), "WM_HINTS")

    def window_class(self, window_id):
        """The window's WM_CLASS as (instance, class), or None when it has none. On Wayland
        a window has one name for both, its app id: (app id, app id)."""
        if self.wayland:
            log, surface = self._wayland_window(window_id)
            app_id = next((w["app_id"] for w in log.windows if w["surface"] == surface), None)
            return (app_id, app_id) if app_id else None
        out = self.x("xprop", "-id", str(window_id), "WM_CLASS")
        names = out.partition("=")[2].split(",")
        return tuple(n.strip().strip('"') for n in names) if len(names) == 2 else None

    def focused_window(self):
        self.skip_on_wayland("a client cannot see which window has the focus; "
                             "use focus_requested")
        return self.x("xdotool", "getwindowfocus").strip()

    def move_focus_away(self, window):
        """X11: focuses the root window. Wayland: a client cannot take the focus from
        another; later focus checks count only requests made from now on."""
        if self.wayland:
            log, _ = self._wayland_window(window)
            self.focus_marks[window] = len(log.activations)
            return
        root = self.x("xdotool", "search", "--maxdepth", "0", "--name", "").split()
        self.x("xdotool", "windowfocus", "--sync", root[0] if root else "0")
        if self.focused_window() == window:
            raise AssertionError("the focus did not move away from the window")

    def focus_requested(self, window, token=None):
        """X11: the window has the focus (and, with a launcher's `token`, carries it as its
        _NET_STARTUP_ID). Wayland: since move_focus_away, the program asked the compositor
        to activate the window, as a focus request (GTK's present, or a launcher's token;
        with `token`, that one), not as a request for attention."""
        if self.wayland:
            log, surface = self._wayland_window(window)
            since = self.focus_marks.get(window, 0)
            return any(s == surface and how != "attention" and token in (None, t)
                       for t, s, how in log.activations[since:])
        if self.focused_window() != window:
            return False
        return token is None or token in self.x("xprop", "-id", str(window), "_NET_STARTUP_ID")

    def close_window(self, window_id):
        """Asks the window to close as a desktop would: a WM_DELETE_WINDOW message."""
        self.skip_on_wayland("mutter --headless gives a test no way to send a window the "
                             "compositor's close request")
        send_delete_window(self.env["DISPLAY"], int(window_id))

    # --- a window manager that can minimise (X11) ----------------------------------------

    def start_window_manager(self):
        """openbox on the session's display, ready once it has claimed the screen."""
        self.skip_on_wayland("the compositor minimises windows, and mutter --headless gives a "
                             "test no way to ask it to (nor does it tell the client)")
        self._spawn(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        wait_for(lambda: "window id" in self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"),
                 what="openbox managing the screen")

    def minimise(self, window):
        self.x("xdotool", "windowminimize", "--sync", str(window))
        wait_for(lambda: self.is_minimised(window), what="the window minimised")

    def is_minimised(self, window):
        return "Iconic" in self.x("xprop", "-id", str(window), "WM_STATE")

    def window_manager_caught_up(self):
        """Returns once the window manager has handled every request sent to the display
        before this call: it handles requests in order, and this one is seen on the root."""
        wanted = 2 if "= 1" in self.x("xprop", "-root", "_NET_NUMBER_OF_DESKTOPS") else 1
        self.x("xdotool", "set_num_desktops", str(wanted))
        wait_for(lambda: f"= {wanted}" in self.x("xprop", "-root", "_NET_NUMBER_OF_DESKTOPS"),
                 what="the window manager to catch up")

    # --- the tray menu over D-Bus -------------------------------------------------

    def tray_menu(self, process, timeout=DEFAULT_TIMEOUT):
        """(bus name, menu object path) of the program's exported tray menu (the program may
        run under a wrapper such as bwrap)."""
        bus = self.bus()

        def look():
            import dbus
            pids = {process.pid, *descendants(process.pid)}
            daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
            for name in daemon.ListNames(dbus_interface="org.freedesktop.DBus"):
                if not name.startswith(":"):
                    continue
                try:
                    pid = daemon.GetConnectionUnixProcessID(name, dbus_interface="org.freedesktop.DBus")
                except dbus.DBusException:
                    continue
                if pid not in pids:
                    continue
                path = self._find_menu(name, "/org/ayatana/NotificationItem")
                if path:
                    return name, path
            return None
        return wait_for(look, timeout, what="the tray menu on the bus")

    def _find_menu(self, name, path):
        import dbus
        import xml.etree.ElementTree as ET
        try:
            xml = self.bus().get_object(name, path).Introspect(
                dbus_interface="org.freedesktop.DBus.Introspectable")
        except dbus.DBusException:
            return None
        root = ET.fromstring(xml)
        if any(i.get("name") == "com.canonical.dbusmenu" for i in root.findall("interface")):
            return path
        for node in root.findall("node"):
            found = self._find_menu(name, path.rstrip("/") + "/" + node.get("name"))
            if found:
                return found
        return None

    def tray_entries(self, process):
        """[(id, label)] of the tray menu's top-level entries, in order."""
        name, path = self.tray_menu(process)
        menu = self.bus().get_object(name, path)
        _, layout = menu.GetLayout(0, -1, [], dbus_interface="com.canonical.dbusmenu")
        return [(int(child[0]), str(child[1].get("label", ""))) for child in layout[2]]

    def click_tray_entry(self, process, label):
        import dbus
        name, path = self.tray_menu(process)
        entries = self.tray_entries(process)
        item = next(i for i, l in entries if l == label)
        try:
            self.bus().get_object(name, path).Event(
                dbus.Int32(item), "clicked", dbus.String("", variant_level=1), dbus.UInt32(0),
                dbus_interface="com.canonical.dbusmenu")
        except dbus.DBusException as error:
            # A click that ends the program ("Quit") may end it before its answer goes out.
            if error.get_dbus_name() != "org.freedesktop.DBus.Error.NoReply":
                raise
            try:
                process.wait(timeout=DEFAULT_TIMEOUT)
            except subprocess.TimeoutExpired:
                raise error

    # --- clean-up -------------------------------------------------------------------

    def close(self):
        for server in (getattr(self, "dev", None), getattr(self, "other", None)):
            if server:
                server.close()
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
        if getattr(self, "display_lock", None):
            os.unlink(self.display_lock)
        if os.environ.get("CORV_KEEP_E2E_DIR"):
            print("kept", self.dir)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # --- launch tokens ---------------------------------------------------------------

    def launch_tokens_used(self, window):
        """The launchers' tokens the window was focused with. X11: its _NET_STARTUP_ID (the
        last one set), or none. Wayland: the tokens of the activations the program sent for
        the window since move_focus_away that it did not ask the compositor for itself."""
        if self.wayland:
            log, surface = self._wayland_window(window)
            since = self.focus_marks.get(window, 0)
            return [t for t, s, how in log.activations[since:] if s == surface and how == "launch"]
        out = self.x("xprop", "-id", str(window), "_NET_STARTUP_ID")
        value = out.partition(" = ")[2].strip()
        return [json.loads(value)] if value.startswith('"') else []

    # --- the page shown, through the test build's page probe ------------------------------

    def probe_page(self, body, timeout=DEFAULT_TIMEOUT, what="the page probe"):
        """Runs `body`, the body of an async function, in the main world of the page the
        window shows (once it has loaded) and returns what it returned: the window's own pages
        have no other way to tell a test what they show. Raises what the script threw."""
        self._probes = getattr(self, "_probes", 0) + 1
        number = self._probes
        script = (f"try {{ await new Promise(function (loaded) {{"
                  f" if (document.readyState === 'complete') loaded();"
                  f" else addEventListener('load', loaded); }});"
                  f" return {{probe: {number}, value: await (async function () {{ {body} }})()}};"
                  f" }} catch (e) {{ return {{probe: {number}, error: String(e)}}; }}")
        path = self.env["CORVANTILE_TEST_PAGE_PROBE"]
        with open(path + ".new", "w") as f:
            f.write(script)
        os.replace(path + ".new", path)

        def answer(line):
            if not line.startswith("probe {"):
                return False
            return json.loads(line[len("probe "):]).get("probe") == number
        result = json.loads(self.wait_load_trace(answer, timeout, what=what)[len("probe "):])
        if "error" in result:
            raise AssertionError(f"{what} failed in the page: {result['error']}")
        return result.get("value")

    def press_page_button(self, window):
        """Presses the focused button of the page shown: Return on X11; on Wayland, where
        mutter --headless has no keyboard for a test, a click through the page probe."""
        if self.wayland:
            self.probe_page("var focused = document.activeElement;"
                            " var button = focused instanceof HTMLButtonElement ? focused"
                            " : document.querySelector('button');"
                            " if (button) button.click();", what="a click on the button")
        else:
            self.x("xdotool", "windowfocus", "--sync", window, "key", "Return")


class E2ETestCase(unittest.TestCase):
    """A test case with a fresh Session per test."""

    dev_server = True

    def setUp(self):
        self.session = Session(dev_server=self.dev_server)
        self.addCleanup(self.session.close)

    def skip_unless_wrapper_runs(self, wrapper):
        """Skips the test where `wrapper` (a bwrap command line that the program is to run
        in) cannot run a command here, as in chroots without namespaces."""
        probe = subprocess.run(list(wrapper) + ["true"], capture_output=True, text=True)
        if probe.returncode != 0:
            self.skipTest(f"{wrapper[0]} cannot run a command here: " + probe.stderr.strip())
