"""The installed program on the desktop. After `cmake --install` into a temporary prefix
(with private XDG folders: the machine's own desktop database is never touched), the
desktop's own tools find the entry, its icons and its link scheme, and a "corvantile:"
link opened through the desktop reaches the page of the running program. The Debian
package holds the same tree under /usr."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from desktop_services import PageDriver
from harness import E2ETestCase, wait_for
from installed_tree import (ENTRY, FILES, ICON_SIZES, IDENTIFIER, LINK_MIME_TYPE, PACKAGE,
                            VERSION, debian_package, default_handler, package_files, png_size,
                            read_entry, shown_icons, validation_errors)

BUILD_DIR = os.environ.get("CORV_BUILD_DIR", "")


class InstalledTree(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        if not BUILD_DIR:
            raise unittest.SkipTest("CORV_BUILD_DIR is not set")
        cls.prefix = tempfile.mkdtemp(prefix="corv-prefix-")
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", cls.prefix],
                       check=True, capture_output=True, timeout=120)
        # What Debian's trigger does for /usr/share/applications after a package installs:
        # GIO finds the handlers of a MIME type through this cache.
        subprocess.run(["update-desktop-database", os.path.join(cls.prefix, "share/applications")],
                       check=True, timeout=60)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def desktop_env(self):
        """The session's environment with the prefix as the desktop's first place to look."""
        env = dict(self.session.env)
        env["PATH"] = os.path.join(self.prefix, "bin") + os.pathsep + env["PATH"]
        env["XDG_DATA_DIRS"] = os.path.join(self.prefix, "share") + os.pathsep + "/usr/share"
        return env

    def test_installs_its_files_and_an_entry_that_validates(self):
        installed = sorted(os.path.relpath(os.path.join(root, name), self.prefix)
                           for root, _, names in os.walk(self.prefix) for name in names
                           if name != "mimeinfo.cache")
        self.assertEqual(installed, FILES)
        self.assertEqual(validation_errors(self.prefix), [])
        entry = read_entry(os.path.join(self.prefix, "share/applications", ENTRY))
        comment = entry.pop("Comment")
        self.assertTrue(comment and "\n" not in comment)
        self.assertEqual(entry, {
            "Type": "Application", "Name": "Corvantile", "Exec": "corvantile-desktop %u",
            "Icon": IDENTIFIER, "Terminal": "false", "Categories": "Network;InstantMessaging;",
            "MimeType": LINK_MIME_TYPE + ";", "StartupWMClass": IDENTIFIER})
        for size in ICON_SIZES:
            path = os.path.join(self.prefix, f"share/icons/hicolor/{size}x{size}/apps",
                                IDENTIFIER + ".png")
            self.assertEqual(png_size(path), (size, size), path)

    def test_desktop_tools_resolve_the_scheme_and_the_icon_to_the_entry(self):
        env = self.desktop_env()
        self.assertEqual(default_handler(env), ENTRY)
        icons = shown_icons(env)
        for size in ICON_SIZES:
            self.assertEqual(icons.get(size), os.path.join(
                self.prefix, f"share/icons/hicolor/{size}x{size}/apps/{IDENTIFIER}.png"))

    def test_a_link_opened_by_the_desktop_reaches_the_running_page(self):
        env = self.desktop_env()
        driver = PageDriver(self.session, self.session.dev)
        app = self.session.start(web_url=driver.url(), env=env,
                                 binary=os.path.join(self.prefix, "bin/corvantile-desktop"))
        driver.wait_ready()
        driver.check_bridge_listens()
        window = self.session.find_window("Corvantile")
        # Docks match the window to the entry by its class (X11) or app id (Wayland): both
        # are the identifier, which names the entry.
        self.assertEqual(self.session.window_class(window), (IDENTIFIER, IDENTIFIER))
        self.assertEqual(driver.value(
            'return await window.__CORVANTILE__.core.invoke("plugin:app|identifier", {});'),
            IDENTIFIER)

        link = "corvantile://chat/42"
        with open(os.path.join(self.session.dir, "gio-open.log"), "wb") as log:
            opened = subprocess.run(["gio", "open", link], env=env, stdout=log, stderr=log,
                                    stdin=subprocess.DEVNULL, timeout=30)
        self.assertEqual(opened.returncode, 0)
        messages = wait_for(lambda: driver.value("return window.shellMessages;"),
                            what="the link's shell message")
        self.assertEqual([json.loads(m) for m in messages], [{"kind": "deep-link", "url": link}])
        self.assertEqual(self.session.windows("Corvantile"), [window],
                         "the desktop's start made no window")
        self.assertIsNone(app.poll())


class DebianPackageContents(unittest.TestCase):
    def setUp(self):
        self.deb = debian_package(BUILD_DIR) if BUILD_DIR else None
        if not self.deb:
            self.skipTest("no Debian package in the build folder (ctest makes it first)")

    def field(self, name):
        return subprocess.run(["dpkg-deb", "--field", self.deb, name], capture_output=True,
                              text=True, check=True).stdout.strip()

    def test_control_fields_come_from_the_package_descriptor(self):
        arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True,
                              text=True).stdout.strip()
        self.assertEqual((self.field("Package"), self.field("Version"),
                          self.field("Architecture")), (PACKAGE, VERSION, arch))
        # A one-line summary, then the extended description.
        summary, *extended = self.field("Description").splitlines()
        self.assertIn("Corvantile", summary)
        self.assertTrue(extended and all(line.startswith(" ") for line in extended), extended)
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^<>@\s]+@[^<>@\s]+>$")
        depends = {d.split()[0] for d in self.field("Depends").split(", ")}
        # The linked libraries (from the binary), the tray library loaded at run time,
        # WebKitGTK's media and rendering packages and its web-process sandbox.
        wanted = {"libwebkit2gtk-4.1-0", "libgtk-3-0", "libc6", "libayatana-appindicator3-1",
                  "gstreamer1.0-plugins-good", "gstreamer1.0-plugins-bad", "gstreamer1.0-gl",
                  "libgl1-mesa-dri", "bubblewrap", "xdg-dbus-proxy"}
        self.assertEqual(wanted - depends, set())

    def test_lintian_finds_no_error(self):
        if not shutil.which("lintian"):
            self.skipTest("lintian is not installed (scripts/setup.sh test installs it)")
        found = subprocess.run(["lintian", "--fail-on", "none", self.deb], capture_output=True,
                               text=True, timeout=300).stdout
        self.assertEqual([line for line in found.splitlines() if line.startswith("E:")], [], found)

    def test_holds_the_program_entry_and_icons_under_usr(self):
        self.assertEqual(package_files(self.deb), ["usr/" + f for f in FILES])
        tree = tempfile.mkdtemp(prefix="corv-deb-")
        self.addCleanup(shutil.rmtree, tree, ignore_errors=True)
        subprocess.run(["dpkg-deb", "--extract", self.deb, tree], check=True)
        usr = os.path.join(tree, "usr")
        self.assertEqual(validation_errors(usr), [])
        self.assertEqual(read_entry(os.path.join(usr, "share/applications", ENTRY))["Exec"],
                         "corvantile-desktop %u")
        for size in ICON_SIZES:
            self.assertEqual(png_size(os.path.join(
                usr, f"share/icons/hicolor/{size}x{size}/apps/{IDENTIFIER}.png")), (size, size))
        program = os.path.join(usr, "bin/corvantile-desktop")
        self.assertTrue(os.access(program, os.X_OK))
        sections = subprocess.run(["readelf", "--section-headers", program], capture_output=True,
                                  text=True, check=True).stdout
        self.assertNotIn(".debug_info", sections, "the packaged program is stripped")


if __name__ == "__main__":
    unittest.main()
