"""Helpers of the download tests: the session's download folder and what is in it."""

import os


def downloads_dir(session):
    """Where downloads land in a session: there is no user-dirs.dirs, so ~/Downloads."""
    return os.path.join(session.home, "Downloads")


def files_in(directory):
    """{name: bytes} of the regular files and links in `directory` ({} when it is missing)."""
    if not os.path.isdir(directory):
        return {}
    result = {}
    for name in os.listdir(directory):
        path = os.path.join(directory, name)
        try:
            if os.path.islink(path):
                result[name] = ("link", os.readlink(path))
            else:
                with open(path, "rb") as f:
                    result[name] = f.read()
        except FileNotFoundError:
            pass  # a partial file renamed as its download ends
    return result


def network_processes(process):
    """WebKit's network processes of the program `process` (its children by that name)."""
    from harness import descendants, process_name
    return [pid for pid in descendants(process.pid) if process_name(pid) == "WebKitNetworkPr"]
