"""WebKit's sandbox: the window's web process runs confined (its own namespaces, a system
call filter, none of the user's home), and where the sandbox cannot be made (tools
missing, no user namespaces, an X display it could not reach, a user folder that is a file)
or WebKit will not use it (its switch, a Flatpak info file) the page still loads,
unconfined, with a line on standard error saying so."""

import os
import unittest

from harness import (SANDBOX_FALLBACK_NOTICE as FALLBACK_NOTICE, E2ETestCase, descendants, page,
                     process_name, wait_for)

# What WebKit's sandbox needs of bwrap at the least: a mount namespace of its own.
SANDBOX_PROBE = ["bwrap", "--dev-bind", "/", "/"]

# The program run by an ordinary user: uid 1000 in a user namespace of its own, with no
# capabilities outside it.
AS_ORDINARY_USER = ["bwrap", "--unshare-user", "--uid", "1000", "--gid", "1000",
                    "--dev-bind", "/", "/"]
# The same user where no further user namespace can be made, as in some containers.
WITHOUT_USER_NAMESPACES = ["bwrap", "--unshare-user", "--uid", "1000", "--gid", "1000",
                           "--disable-userns", "--dev-bind", "/", "/"]


def hiding(path):
    """A wrapper in which `path` is an empty file that cannot run."""
    return ["bwrap", "--dev-bind", "/", "/", "--ro-bind", "/dev/null", path]


def with_file_at_root(path):
    """A wrapper whose root is a tmpfs holding the machine's top-level folders and an empty
    file at `path` (such as /.flatpak-info): the machine's own root is left as it is."""
    argv = ["bwrap", "--tmpfs", "/"]
    for name in sorted(os.listdir("/")):
        full = "/" + name
        if os.path.islink(full):
            argv += ["--symlink", os.readlink(full), full]
        elif os.path.isdir(full):
            argv += ["--dev-bind", full, full]
    return argv + ["--ro-bind", "/dev/null", path]


def namespace(pid, kind):
    return os.readlink(f"/proc/{pid}/ns/{kind}")


def status_field(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return line.split(":", 1)[1].strip()
    raise KeyError(key)


class WebSandboxCase(E2ETestCase):
    def start_and_load(self, wrapper=None, env=None):
        """Starts the program on a page that reports its load; (UI process, web process)."""
        self.session.dev.add_page("/", page("<p>app</p><script>report({loaded: true});</script>"))
        app = self.session.start(web_url=self.session.dev.url("/"), wrapper=wrapper, env=env)
        self.session.wait_report(lambda r: r.get("loaded"), what="the page's load")
        ui = next(pid for pid in [app.pid] + descendants(app.pid)
                  if process_name(pid) == "corvantile-desk")
        web = wait_for(lambda: self.session.web_processes(app), what="the web process")
        self.assertEqual(len(web), 1, "one window, one web process")
        return app, ui, web[0]

    def write_secret(self):
        """A file in the user's home that no web process may see; its path."""
        path = os.path.join(self.session.home, "secret.txt")
        with open(path, "w") as f:
            f.write("not for web pages")
        return path


class Confined(WebSandboxCase):
    def assert_confined(self, wrapper):
        secret = self.write_secret()
        app, ui, web = self.start_and_load(wrapper)
        for kind in ("mnt", "pid", "net", "uts"):
            self.assertNotEqual(namespace(web, kind), namespace(ui, kind), kind)
        self.assertEqual(status_field(web, "Seccomp"), "2", "a system call filter")
        self.assertEqual(status_field(web, "NoNewPrivs"), "1")
        # The home as each process sees it: the program's holds the file, the web process's not.
        self.assertTrue(os.path.exists(f"/proc/{ui}/root{secret}"))
        self.assertTrue(os.path.isdir(f"/proc/{web}/root{self.session.home}"))
        self.assertFalse(os.path.exists(f"/proc/{web}/root{secret}"))
        self.assertNotIn(FALLBACK_NOTICE, self.session.stderr_of(app))
        return ui, web

    def test_web_process_of_an_ordinary_user_is_confined_in_its_own_user_namespace(self):
        self.skip_unless_wrapper_runs(AS_ORDINARY_USER)
        ui, web = self.assert_confined(AS_ORDINARY_USER)
        self.assertNotEqual(namespace(web, "user"), namespace(ui, "user"))
        self.assertEqual(int(status_field(web, "CapEff"), 16), 0, "no capabilities")
        self.assertEqual(int(status_field(web, "CapBnd"), 16), 0, "none to gain")

    def test_web_process_of_the_test_user_is_confined(self):
        # Run as root, bubblewrap makes no user namespace and the web process keeps root's
        # capabilities inside its namespaces and system call filter.
        self.skip_unless_wrapper_runs(SANDBOX_PROBE)
        self.assert_confined(None)


class Fallback(WebSandboxCase):
    def assert_unconfined_with_notice(self, wrapper, reason, env=None):
        if wrapper:
            self.skip_unless_wrapper_runs(wrapper)
        secret = self.write_secret()
        app, ui, web = self.start_and_load(wrapper, env)
        try:
            err = self.session.stderr_of(app)
            notices = [line for line in err.splitlines() if FALLBACK_NOTICE in line]
            self.assertEqual(len(notices), 1, err)
            self.assertTrue(notices[0].startswith(FALLBACK_NOTICE + reason), notices[0])
            self.assertEqual(namespace(web, "mnt"), namespace(ui, "mnt"), "unconfined")
            self.assertTrue(os.path.exists(f"/proc/{web}/root{secret}"))
            self.assertIsNone(app.poll())
        finally:
            # Cases run one after another in a test: the next start is a first one.
            app.terminate()
            app.wait(timeout=10)

    def test_bwrap_missing_loads_the_page_unconfined(self):
        self.assert_unconfined_with_notice(hiding("/usr/bin/bwrap"), "/usr/bin/bwrap: ")

    def test_xdg_dbus_proxy_missing_loads_the_page_unconfined(self):
        self.assert_unconfined_with_notice(hiding("/usr/bin/xdg-dbus-proxy"),
                                           "/usr/bin/xdg-dbus-proxy: ")

    def test_no_user_namespaces_loads_the_page_unconfined(self):
        self.assert_unconfined_with_notice(WITHOUT_USER_NAMESPACES, "bwrap: ")

    def test_webkit_switch_loads_the_page_unconfined(self):
        # WebKit reads the switch itself: any value but "0" turns its sandbox off.
        for value in ("1", ""):
            with self.subTest(value=value):
                self.assert_unconfined_with_notice(
                    None, "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set",
                    env={"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": value})

    def test_flatpak_info_file_loads_the_page_unconfined(self):
        # WebKit then starts its web processes through flatpak-spawn, not its own sandbox.
        self.assert_unconfined_with_notice(with_file_at_root("/.flatpak-info"),
                                           "/.flatpak-info exists: ")

    def test_user_folder_that_is_a_file_loads_the_page_unconfined(self):
        # WebKit binds paths inside these folders into its sandbox; one that is a file made
        # its bubblewrap fail and WebKit end the program before any window showed.
        self.skip_unless_wrapper_runs(AS_ORDINARY_USER)
        not_a_folder = os.path.join(self.session.dir, "a-file")
        with open(not_a_folder, "w") as f:
            f.write("not a folder")
        for variable in ("XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                         "HOME"):
            with self.subTest(variable):
                reason = f"bwrap: Can't find source path {not_a_folder}/.: Not a directory"
                if variable == "XDG_RUNTIME_DIR" and self.session.wayland:
                    # The display then is no name in the runtime folder either.
                    reason = 'the Wayland display "'
                self.assert_unconfined_with_notice(AS_ORDINARY_USER, reason,
                                                   env={variable: not_a_folder})

    def test_x_display_without_its_filesystem_socket_loads_the_page_unconfined(self):
        # The program still reaches X through the abstract socket; a web process in a
        # network namespace of its own could not.
        self.session.skip_on_wayland("the program shows on no X display")
        socket = "/tmp/.X11-unix/X" + self.session.env["DISPLAY"][1:]
        self.assert_unconfined_with_notice(["bwrap", "--dev-bind", "/", "/", "--tmpfs", "/tmp/.X11-unix"],
                                           socket + ": No such file or directory")

    def test_wayland_display_outside_the_runtime_directory_loads_the_page_unconfined(self):
        # The program reaches the compositor through the display's full path; the sandbox
        # gives a web process only a display named in the runtime directory.
        if not self.session.wayland:
            self.skipTest("the program shows on no Wayland display")
        path = self.session.wayland_socket
        self.assert_unconfined_with_notice(
            None, f'the Wayland display "{path}" is not a name in the runtime directory',
            env={"WAYLAND_DISPLAY": path})


if __name__ == "__main__":
    unittest.main()
