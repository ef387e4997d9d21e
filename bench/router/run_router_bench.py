"""Round trip of a page's call of a granted command through the page channel, beside a
bare script-message round trip, measured the same way inside the page in one run.

Run (takes the e2e lock: port 3000 is shared):
  flock /tmp/corv-e2e.lock /usr/bin/python3 bench/router/run_router_bench.py BUILD_DIR [CALLS]
"""

import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

from harness import Session, page  # noqa: E402

# Sequential calls, each awaited. WebKitGTK coarsens performance.now() to whole
# milliseconds, far above one round trip, so the page times batches of BATCH calls and
# takes each batch's time per call as one sample.
MEASURE = """<script>
var WARMUP = 300, CALLS = %(calls)d, BATCH = 100;
var params = new URLSearchParams(location.search);
var mode = params.get("mode"), cmd = params.get("cmd");
var call;
if (mode === "bare") {
  var handler = window.webkit.messageHandlers.bare;
  var text = JSON.stringify({id: 1, cmd: cmd, args: {}});
  call = function () { return handler.postMessage(text); };
} else if (mode === "event") {
  // An emit that the page's own listener receives: page to native and back by delivery.
  var api = window.__CORVANTILE__, delivered = null;
  var listening = api.event.listen(cmd, function () { var done = delivered; delivered = null; done(); });
  call = function () {
    return listening.then(function () {
      return new Promise(function (resolve) { delivered = resolve; api.event.emit(cmd, 1); });
    });
  };
} else {
  call = function () { return window.__CORVANTILE__.core.invoke(cmd, {}); };
}
function quantile(sorted, q) { return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]; }
async function run() {
  for (var i = 0; i < WARMUP; i++) await call();
  var times = [];
  var start = performance.now();
  for (var b = 0; b < CALLS / BATCH; b++) {
    var t0 = performance.now();
    for (var i = 0; i < BATCH; i++) await call();
    times.push((performance.now() - t0) / BATCH);
  }
  var mean = (performance.now() - start) / CALLS;
  times.sort(function (a, b) { return a - b; });
  report({mode: mode, cmd: cmd, calls: CALLS, median: quantile(times, 0.5), p99: quantile(times, 0.99),
          mean: mean});
}
window.addEventListener("load", function () { run().catch(function (e) { report({mode: mode, error: String(e)}); }); });
</script>"""


def measure(session, argv_prefix, mode, cmd, env=None):
    url = session.dev.url(f"/bench?mode={mode}&cmd={cmd}")
    if argv_prefix is None:
        app = session.start(web_url=url, env=env)
    else:
        app = session._spawn(argv_prefix + [url], env=session.env, stdout=open(os.devnull, "wb"),
                             stderr=open(os.devnull, "wb"))
    try:
        result = session.wait_report(lambda r: r.get("mode") == mode, timeout=300, what=mode)
    finally:
        app.terminate()
        app.wait(timeout=10)
    if "error" in result:
        raise RuntimeError(result["error"])
    return result


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    calls = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    os.environ["CORV_BINARY"] = os.path.join(build, "src", "corvantile-desktop")
    import harness
    harness.BINARY = os.environ["CORV_BINARY"]
    bare = [os.path.join(build, "bench", "router", "router_bare_ipc")]
    with Session() as session:
        session.dev.add_page("/bench", page("<p>bench</p>", head=MEASURE % {"calls": calls}))
        rounds = []
        for _ in range(3):  # interleaved, so drift of the machine hits both alike
            rounds.append(("bare script message", measure(session, bare, "bare", "plugin:app|version")))
            rounds.append(("router, worker command plugin:app|version",
                           measure(session, None, "router", "plugin:app|version")))
            rounds.append(("router, main-thread command plugin:window|is_visible",
                           measure(session, None, "router", "plugin:window|is_visible")))
            rounds.append(("page event, emit to the page's own listener",
                           measure(session, None, "event", "bench:echo")))
    by_name = {}
    for name, result in rounds:
        by_name.setdefault(name, []).append(result)
    print(f"{calls} sequential calls per run in batches of 100, 3 runs each;")
    print("per-call ms: median of the runs' median / p99 of batch means, and mean")
    summary = {}
    for name, results in by_name.items():
        median = statistics.median(r["median"] for r in results)
        p99 = statistics.median(r["p99"] for r in results)
        mean = statistics.median(r["mean"] for r in results)
        summary[name] = (median, p99)
        print(f"  {name:55s} median {median:.3f}  p99 {p99:.3f}  mean {mean:.3f}")
    base = summary["bare script message"]
    for name, (median, p99) in summary.items():
        if name != "bare script message":
            print(f"  {name}: median {median / base[0]:.2f}x, p99 {p99 / base[1]:.2f}x of bare (goal <= 1.20x)")


if __name__ == "__main__":
    main()
