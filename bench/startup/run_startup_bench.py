"""Start-up cost of the program beside a bare WebKitGTK window loading the same loopback
page, in one run: process start to the page's load event, and memory of the UI process
and of its child processes (WebKit's, and with the sandbox bwrap and xdg-dbus-proxy).
The program runs its web processes in WebKit's sandbox; the bare window is measured
without it and with it.

Run (takes the e2e lock: port 3000 is shared):
  flock /tmp/corv-e2e.lock /usr/bin/python3 bench/startup/run_startup_bench.py BUILD_DIR [RUNS]
"""

import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

import harness  # noqa: E402
from harness import Session, descendants, page  # noqa: E402

# Both programs load this page; its load event reports back at once.
PAGE = page("<h1>Start-up</h1><p>A small loopback page.</p>",
            head="<script>window.addEventListener('load', function () { report({loaded: true}); });</script>")


def kib(path, key):
    """The value in kB of `key` in a /proc status-like file; 0 when unreadable."""
    try:
        with open(path) as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def memory(pid):
    """(UI peak RSS, UI PSS, child processes' summed peak RSS, their summed PSS) in MiB."""
    ui = (kib(f"/proc/{pid}/status", "VmHWM"), kib(f"/proc/{pid}/smaps_rollup", "Pss"))
    children_hwm = children_pss = 0
    for child in descendants(pid):
        children_hwm += kib(f"/proc/{child}/status", "VmHWM")
        children_pss += kib(f"/proc/{child}/smaps_rollup", "Pss")
    return ui[0] / 1024, ui[1] / 1024, children_hwm / 1024, children_pss / 1024


def one_run(session, bare_argv):
    """One start of the program (`bare_argv` None) or of the bare window with these arguments."""
    url = session.dev.url("/start")
    session.drain_reports()
    start = time.monotonic()
    if bare_argv:
        app = session._spawn([*bare_argv, url], env=session.env, stdout=open(os.devnull, "wb"),
                             stderr=open(os.devnull, "wb"))
    else:
        app = session.start(web_url=url)
    try:
        session.wait_report(lambda r: r.get("loaded"), timeout=60, what="the load event")
        elapsed = (time.monotonic() - start) * 1000
        time.sleep(1.0)  # let the web processes settle before reading memory
        return (elapsed, *memory(app.pid))
    finally:
        app.terminate()
        app.wait(timeout=10)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    harness.BINARY = os.path.join(build, "src", "corvantile-desktop")
    bare = os.path.join(build, "bench", "startup", "startup_bare_window")
    starts = {"bare WebKitGTK window": [bare], "bare window, sandboxed": [bare, "--sandbox"],
              "corvantile-desktop": None}
    results = {name: [] for name in starts}
    with Session() as session:
        session.dev.add_page("/start", PAGE)
        one_run(session, [bare])  # warms the page cache for all
        for _ in range(runs):  # interleaved, so drift of the machine hits all alike
            for name, argv in starts.items():
                results[name].append(one_run(session, argv))
    columns = ["start->load ms", "UI peak RSS", "UI PSS", "child peak RSS", "child PSS"]
    print(f"medians of {runs} runs each (memory in MiB; peak RSS = VmHWM, PSS read 1 s after load)")
    print(f"  {'':24s}" + "".join(f"{c:>16s}" for c in columns))
    medians = {}
    for name, rows in results.items():
        medians[name] = [statistics.median(col) for col in zip(*rows)]
        print(f"  {name:24s}" + "".join(f"{v:16.1f}" for v in medians[name]))
    ours, base = medians["corvantile-desktop"], medians["bare WebKitGTK window"]
    print(f"  {'ratio':24s}" + "".join(f"{(o / b if b else float('nan')):15.2f}x" for o, b in zip(ours, base)))
    total_ours = ours[1] + ours[3]
    total_base = base[1] + base[3]
    print(f"  total peak RSS {total_ours:.1f} vs {total_base:.1f} MiB: {total_ours / total_base:.2f}x; "
          f"start->load {ours[0] / base[0]:.2f}x (goal 1.10x)")
    boxed = medians["bare window, sandboxed"]
    print(f"  the sandbox in the bare window: start->load {boxed[0] - base[0]:+.1f} ms, "
          f"total peak RSS {boxed[1] + boxed[3] - total_base:+.1f} MiB")


if __name__ == "__main__":
    main()
