"""Times the real program: a later start's hand-over (process start to exit) and a page
message to the notice recorded by the notification service. Prints medians; not a test.
Needs CORV_BINARY; takes the shared e2e lock itself (port 3000)."""

import fcntl
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

from desktop_services import NotificationService, PageDriver  # noqa: E402
from harness import Session  # noqa: E402

ROUNDS = int(os.environ.get("BRIDGE_BENCH_ROUNDS", "15"))


def handover_times(session, driver):
    times = []
    for i in range(ROUNDS):
        start = time.monotonic()
        later = session.start(f"corvantile://bench/{i}", web_url=driver.url())
        status = session.wait_exit(later, timeout=30)
        times.append(time.monotonic() - start)
        if status != 0:
            raise SystemExit(f"a later start ended with {status}")
    return times


def notice_times(driver, service):
    times = []
    for i in range(ROUNDS):
        # Both clocks are the wall clock of this machine: the page's Date.now() when it
        # posts, the service's time.time() when Notify arrives.
        sent_ms = driver.value(
            'const t = Date.now(); CorvantileNative.postMessage(JSON.stringify('
            f'{{kind: "notify", title: "bench {i}", body: "b"}})); return t;')
        record = service.wait_records(i + 1)[-1]
        times.append(record["wall"] - sent_ms / 1000.0)
    return times


def main():
    with open("/tmp/corv-e2e.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        with Session() as session:
            service = NotificationService(session)
            driver = PageDriver(session, session.dev)
            session.start(web_url=driver.url())
            driver.wait_ready()
            handover = handover_times(session, driver)
            notices = notice_times(driver, service)
    for name, times in (("later start hand-over, start to exit", handover),
                        ("page message to recorded notice", notices)):
        print(f"{name}: median {statistics.median(times) * 1000:.1f} ms, "
              f"min {min(times) * 1000:.1f} ms, max {max(times) * 1000:.1f} ms, n={len(times)}")


if __name__ == "__main__":
    main()
