"""The Debian package on a real system: `dpkg -i` installs it, the desktop's triggers take
in its entry and icons, `corvantile-desktop` from the installed path opens window "main",
and `dpkg -r` leaves nothing of it behind.

It changes this machine, so it runs only as root and where wanted (CI=true, or
CORV_SYSTEM_PACKAGE_TEST=1), and exits with 77 (a skip for ctest) and its reason otherwise.
It waits for any running apt or dpkg to finish and holds the dpkg frontend lock, as apt
does, from the installation to the removal.
"""

import fcntl
import os
import subprocess
import sys
import unittest

from harness import Session, page, wait_for
from installed_tree import (ENTRY, FILES, IDENTIFIER, ICON_SIZES, LINK_MIME_TYPE, PACKAGE,
                            VERSION, debian_package, default_handler, shown_icons)

SKIP = 77
FRONTEND_LOCK = "/var/lib/dpkg/lock-frontend"
LOCK_WAIT_SECONDS = 300
MIME_CACHE = "/usr/share/applications/mimeinfo.cache"
ICON_CACHE = "/usr/share/icons/hicolor/icon-theme.cache"
SYSTEM_FILES = ["/usr/" + f for f in FILES]


def package_status():
    """dpkg's state of the package ("installed", "config-files", ...), None when unknown."""
    result = subprocess.run(["dpkg-query", "--show", "--showformat=${db:Status-Status}", PACKAGE],
                            capture_output=True, text=True)
    return result.stdout.strip() if result.returncode == 0 else None


def reason_to_skip():
    if os.geteuid() != 0:
        return "needs root: it installs the package into this machine"
    if os.environ.get("CI") != "true" and os.environ.get("CORV_SYSTEM_PACKAGE_TEST") != "1":
        return "installs into this machine: runs only with CI=true or CORV_SYSTEM_PACKAGE_TEST=1"
    if not debian_package(os.environ.get("CORV_BUILD_DIR", "")):
        return "no Debian package in the build folder (ctest makes it first)"
    status = package_status()
    if status not in (None, "not-installed"):
        return f"{PACKAGE} is already on this machine ({status}): the test would replace it"
    present = [f for f in SYSTEM_FILES if os.path.lexists(f)]
    if present:
        return f"{present[0]} exists already: the test would overwrite it"
    return None


def dpkg(*args):
    """Runs dpkg under the frontend lock this process holds."""
    env = dict(os.environ, DPKG_FRONTEND_LOCKED="1", DEBIAN_FRONTEND="noninteractive")
    result = subprocess.run(["dpkg", *args], env=env, capture_output=True, text=True,
                            timeout=300)
    if result.returncode != 0:
        raise AssertionError(f"dpkg {' '.join(args)} failed:\n{result.stdout}{result.stderr}")


def mentions(path, text):
    if not os.path.exists(path):
        return False
    with open(path, "rb") as f:
        return text.encode() in f.read()


class SystemInstall(unittest.TestCase):
    def hold_frontend_lock(self):
        fd = os.open(FRONTEND_LOCK, os.O_RDWR | os.O_CREAT, 0o640)
        self.addCleanup(os.close, fd)

        def take():
            try:
                fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return True
            except OSError:
                return False
        try:
            wait_for(take, LOCK_WAIT_SECONDS, interval=0.5, what="the dpkg frontend lock")
        except AssertionError:
            self.skipTest(f"apt or dpkg held the dpkg frontend lock for {LOCK_WAIT_SECONDS}s")

    def remove_if_installed(self):
        if package_status() not in (None, "not-installed"):
            dpkg("--purge", PACKAGE)

    def test_install_start_and_remove(self):
        self.hold_frontend_lock()
        deb = debian_package(os.environ["CORV_BUILD_DIR"])
        new_dirs = {os.path.dirname(f) for f in SYSTEM_FILES if not os.path.isdir(os.path.dirname(f))}
        self.addCleanup(self.remove_if_installed)

        dpkg("--install", deb)
        self.assertEqual(package_status(), "installed")
        for path in SYSTEM_FILES:
            self.assertTrue(os.path.isfile(path), path)
        self.assertTrue(mentions(MIME_CACHE, f"{LINK_MIME_TYPE}={ENTRY}") or
                        mentions(MIME_CACHE, f";{ENTRY}"),
                        "the desktop database trigger took in the entry")

        with Session(dev_server=False) as session:
            session.other.add_page("/", page("<p>installed</p>"))
            app = session.start(web_url=session.other.url("/"),
                                binary="/usr/bin/corvantile-desktop")
            window = session.find_window("Corvantile")
            self.assertEqual(session.window_class(window), (IDENTIFIER, IDENTIFIER))
            self.assertEqual(default_handler(session.env), ENTRY)
            icons = shown_icons(session.env)
            self.assertEqual([icons.get(n) for n in ICON_SIZES],
                             [f"/usr/share/icons/hicolor/{n}x{n}/apps/{IDENTIFIER}.png"
                              for n in ICON_SIZES])
            self.assertIsNone(app.poll())

        dpkg("--remove", PACKAGE)
        self.assertIn(package_status(), (None, "not-installed"))
        self.assertEqual([f for f in SYSTEM_FILES if os.path.lexists(f)], [])
        self.assertEqual(sorted(d for d in new_dirs if os.path.lexists(d)), [])
        self.assertFalse(mentions(MIME_CACHE, ENTRY), "the entry left in the desktop database")
        self.assertFalse(mentions(ICON_CACHE, IDENTIFIER), "the icons left in the icon cache")


if __name__ == "__main__":
    reason = reason_to_skip()
    if reason:
        print("skipped:", reason)
        sys.exit(SKIP)
    result = unittest.main(exit=False, verbosity=2).result
    if result.skipped and result.wasSuccessful() and not result.failures:
        sys.exit(SKIP)
    sys.exit(0 if result.wasSuccessful() else 1)
