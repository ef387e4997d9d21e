"""What an installation of the program holds, and how the desktop's own tools see it:
shared by the test of `cmake --install` into a prefix and the test of the Debian package."""

import configparser
import os
import struct
import subprocess
import sys

IDENTIFIER = "com.corvantile.desktop"
ENTRY = IDENTIFIER + ".desktop"
PACKAGE = "corvantile-desktop"
VERSION = "0.1.6"
LINK_MIME_TYPE = "x-scheme-handler/corvantile"
ICON_SIZES = (32, 128, 256)

# Every file an installation holds, relative to its prefix.
FILES = sorted(["bin/corvantile-desktop", "share/applications/" + ENTRY,
                "share/metainfo/" + IDENTIFIER + ".metainfo.xml",
                f"share/doc/{PACKAGE}/copyright", f"share/doc/{PACKAGE}/changelog.gz"]
               + [f"share/icons/hicolor/{n}x{n}/apps/{IDENTIFIER}.png" for n in ICON_SIZES])

# Asks GTK's icon theme, as a dock or menu would, which file it shows for each size.
ICON_LOOKUP = """
import sys, gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
theme = Gtk.IconTheme.get_default()
for size in sys.argv[2:]:
    info = theme.lookup_icon(sys.argv[1], int(size), Gtk.IconLookupFlags.NO_SVG)
    print(info.get_filename() if info else "")
"""


def read_entry(path):
    """The keys of the entry's [Desktop Entry] group."""
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    return dict(parser["Desktop Entry"])


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError(path + " is not a PNG image")
    return struct.unpack(">II", head[16:24])


def validation_errors(prefix):
    """Findings of desktop-file-validate and appstreamcli on the installed entry and
    metainfo file; empty when both pass."""
    found = []
    for argv in (["desktop-file-validate", os.path.join(prefix, "share/applications", ENTRY)],
                 ["appstreamcli", "validate", "--no-net", "--no-color",
                  os.path.join(prefix, "share/metainfo", IDENTIFIER + ".metainfo.xml")]):
        result = subprocess.run(argv, capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            found.append(f"{argv[0]}: {result.stdout}{result.stderr}")
    return found


def default_handler(env, mime_type=LINK_MIME_TYPE):
    """The desktop entry `gio mime` names as the default application of `mime_type`."""
    out = subprocess.run(["gio", "mime", mime_type], env=env, capture_output=True, text=True,
                         timeout=30).stdout
    first = out.splitlines()[0] if out else ""
    return first.rpartition(": ")[2] if first.startswith("Default application") else None


def shown_icons(env):
    """{size: file} that the icon theme shows for the entry's icon name."""
    result = subprocess.run([sys.executable, "-c", ICON_LOOKUP, IDENTIFIER,
                             *map(str, ICON_SIZES)], env=env, capture_output=True, text=True,
                            timeout=30)
    if result.returncode != 0:
        raise AssertionError("the icon look-up failed: " + result.stderr)
    return dict(zip(ICON_SIZES, result.stdout.splitlines()))


def debian_package(build_dir):
    """The build's Debian package file, or None when it has not been made."""
    arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                          check=True).stdout.strip()
    path = os.path.join(build_dir, "package", f"{PACKAGE}_{VERSION}_{arch}.deb")
    return path if os.path.isfile(path) else None


def package_files(deb):
    """The paths of the regular files in the package, without the leading "./"."""
    listing = subprocess.run(["dpkg-deb", "--contents", deb], capture_output=True, text=True,
                             check=True).stdout
    return sorted(line.split()[-1].removeprefix("./") for line in listing.splitlines()
                  if line.startswith("-"))
