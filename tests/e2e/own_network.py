"""Runs a command in a network namespace of its own, with its loopback up: each end-to-end
module then has a port 3000 (the development origin) of its own, and modules run side by side.

    python3 own_network.py COMMAND [ARG...]   runs COMMAND there (exec: no process between)
    python3 own_network.py --check            exits 0 where such a namespace can be made

The command is exec'd, not started under a shell: it keeps this process's signal mask and
ignored signals, which the tests measure in what the program starts (dash clears the mask).
Making a network namespace takes CAP_SYS_ADMIN (root, as in CI); elsewhere this fails with
its reason, and the build runs the modules one at a time instead.
"""

import ctypes
import fcntl
import os
import socket
import struct
import sys

CLONE_NEWNET = 0x40000000
SIOCGIFFLAGS = 0x8913
SIOCSIFFLAGS = 0x8914
IFF_UP = 0x1
# struct ifreq: the interface's name, then the union whose first member is ifr_flags.
IFREQ = "16sh22x"


def enter_own_network():
    """Moves this process into a new network namespace and brings its loopback up (a new
    namespace's loopback starts down). Raises OSError with the reason where it cannot."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNET) != 0:
        errno = ctypes.get_errno()
        raise OSError(errno, "cannot make a network namespace: " + os.strerror(errno))
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        _, flags = struct.unpack(IFREQ, fcntl.ioctl(s, SIOCGIFFLAGS, struct.pack(IFREQ, b"lo", 0)))
        fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack(IFREQ, b"lo", flags | IFF_UP))


def main(argv):
    if not argv:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        enter_own_network()
    except OSError as error:
        print(error.strerror, file=sys.stderr)
        if argv != ["--check"]:
            print("own_network.py: the build was configured where network namespaces could be "
                  "made; configure it again as this user to run the modules one at a time",
                  file=sys.stderr)
        return 1
    if argv == ["--check"]:
        return 0
    os.execvp(argv[0], argv)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
