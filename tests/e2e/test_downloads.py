"""Downloads of window "main": files of the start URL's origin land in the download
folder under a name that replaces nothing, other downloads are refused, and each
finished download is announced by a desktop notice. A download that got less than its
response declared, or whose network process died, is announced as failed and leaves
no file under its name."""

import gzip
import json
import os
import signal
import threading
import unittest

from harness import E2ETestCase, page, wait_for
from desktop_services import NotificationService
from download_helpers import downloads_dir, files_in, network_processes

COMPLETE = "Download complete"
FAILED = "Download failed"

# Runs the page's actions one by one, each once the test publishes /go/<index>, so that
# the test decides when the next download starts. A link that turns into a download stops
# the page's requests in flight, so polls are retried and each action reports first.
ACTIONS_PAGE = """
<script>
function download(href, name) {
  const a = document.createElement("a");
  a.href = href;
  if (name !== undefined) a.download = name;
  document.body.appendChild(a);
  a.click();
}
function blobUrl(text) { return URL.createObjectURL(new Blob([text], {type: "text/plain"})); }
async function published(path) {
  for (;;) {
    try {
      const response = await fetch(path, {cache: "no-store"});
      if (response.ok) return;
    } catch (e) {}
    await new Promise(resolve => setTimeout(resolve, 100));
  }
}
const actions = [ACTIONS];
(async () => {
  for (let i = 0; i < actions.length; i++) {
    await published("/go/" + i);
    await report({action: i});
    actions[i]();
  }
})();
</script>
"""


def attachment(name):
    return {"Content-Disposition": f"attachment; filename=\"{name}\""}


class DownloadTestCase(E2ETestCase):
    markup = False  # whether the notification service renders bodies as markup

    def setUp(self):
        super().setUp()
        self.notifications = NotificationService(self.session, markup=self.markup)
        self.downloads = downloads_dir(self.session)

    def start_with_actions(self, *actions):
        body = ACTIONS_PAGE.replace("ACTIONS", ",\n".join(f"() => {a}" for a in actions))
        self.session.dev.add_page("/app", page("<p>app</p>" + body))
        self.app = self.session.start(web_url=self.session.dev.url("/app"))

    def run_action(self, index):
        self.session.dev.add_page(f"/go/{index}", "go", content_type="text/plain")
        self.session.wait_report(lambda r: r.get("action") == index, what=f"action {index}")

    def wait_notices(self, count):
        return self.notifications.wait_records(count)

    def wait_files(self, expected):
        wait_for(lambda: files_in(self.downloads) == expected, what=f"files {expected}; "
                 f"have {files_in(self.downloads)}")


class Downloads(DownloadTestCase):
    def test_same_origin_download_lands_and_a_second_one_of_the_name_is_numbered(self):
        dev = self.session.dev
        dev.add_page("/files/a/report.txt", b"first", content_type="text/plain")
        dev.add_page("/files/b", b"second", content_type="application/octet-stream",
                     headers=attachment("report.txt"))
        self.start_with_actions('download("/files/a/report.txt", "report.txt")',
                                'download("/files/b")')

        self.run_action(0)
        self.wait_files({"report.txt": b"first"})
        notices = self.wait_notices(1)
        self.assertEqual((notices[0]["summary"], notices[0]["body"]),
                         (COMPLETE, "report.txt is in your Downloads folder."))
        self.assertNotIn("sound-name", notices[0]["hints"])

        self.run_action(1)
        self.wait_files({"report.txt": b"first", "report (1).txt": b"second"})
        notices = self.wait_notices(2)
        self.assertEqual((notices[1]["summary"], notices[1]["body"]),
                         (COMPLETE, "report (1).txt is in your Downloads folder."))
        self.assertIsNone(self.app.poll())

    def test_existing_files_are_never_replaced_or_deleted(self):
        os.makedirs(self.downloads)
        with open(os.path.join(self.downloads, "report.txt"), "wb") as f:
            f.write(b"precious")
        # A dangling link counts as taken too: WebKit would fail on it and remove it.
        os.symlink("/nonexistent/target", os.path.join(self.downloads, "link.txt"))
        dev, other = self.session.dev, self.session.other
        dev.add_page("/files/report.txt", b"new", content_type="text/plain")
        dev.add_page("/files/link.txt", b"linked", content_type="text/plain")
        other.add_page("/files/report", b"foreign", content_type="application/octet-stream",
                       headers=attachment("report.txt"))
        self.start_with_actions('download("/files/report.txt", "report.txt")',
                                'download("/files/link.txt", "link.txt")',
                                f'download({json.dumps(other.url("/files/report"))})')
        existing = {"report.txt": b"precious", "link.txt": ("link", "/nonexistent/target")}

        self.run_action(0)
        self.wait_files({**existing, "report (1).txt": b"new"})
        self.run_action(1)
        self.wait_files({**existing, "report (1).txt": b"new", "link (1).txt": b"linked"})
        self.run_action(2)
        notices = self.wait_notices(3)
        self.assertEqual([(n["summary"], n["body"]) for n in notices], [
            (COMPLETE, "report (1).txt is in your Downloads folder."),
            (COMPLETE, "link (1).txt is in your Downloads folder."),
            (FAILED, "File could not be downloaded."),
        ])
        self.assertEqual(files_in(self.downloads),
                         {**existing, "report (1).txt": b"new", "link (1).txt": b"linked"})

    def test_other_origin_blob_and_data_downloads_are_refused(self):
        other = self.session.other
        other.add_page("/files/x", b"foreign", content_type="application/octet-stream",
                       headers=attachment("x.txt"))
        self.start_with_actions(f'download({json.dumps(other.url("/files/x"))})',
                                'download(blobUrl("from a blob"), "blob.txt")',
                                'download("data:text/plain,from%20data", "data.txt")')
        for index in range(3):
            with self.subTest(action=index):
                self.run_action(index)
                notices = self.wait_notices(index + 1)
                self.assertEqual((notices[index]["summary"], notices[index]["body"]),
                                 (FAILED, "File could not be downloaded."))
        self.assertIn("/files/x", other.requests)
        self.assertFalse(os.path.exists(self.downloads), "a refused download made the folder")
        self.assertIsNone(self.app.poll())

    def test_hostile_suggested_names_stay_inside_the_download_folder(self):
        dev = self.session.dev
        dev.add_page("/files/up", b"up", content_type="application/octet-stream",
                     headers=attachment("../../escaped.txt"))
        dev.add_page("/files/hidden", b"hidden", content_type="application/octet-stream",
                     headers=attachment(".profile"))
        dev.add_page("/files/long", b"long", content_type="application/octet-stream",
                     headers=attachment("n" * 1000 + ".txt"))
        self.start_with_actions('download("/files/up")', 'download("/files/hidden")',
                                'download("/files/long")')
        for index in range(3):
            self.run_action(index)
            wait_for(lambda: len(files_in(self.downloads)) == index + 1,
                     what=f"download {index}; have {list(files_in(self.downloads))}")
        names = sorted(files_in(self.downloads))
        for name in names:
            self.assertFalse(name.startswith("."), name)
            self.assertLessEqual(len(name.encode()), 255, name)
        self.assertEqual(sorted(files_in(self.downloads).values()), [b"hidden", b"long", b"up"])
        self.assertFalse(os.path.exists(os.path.join(self.session.home, "escaped.txt")))
        self.assertFalse(os.path.exists(os.path.join(self.session.dir, "escaped.txt")))
        self.assertFalse(os.path.exists(os.path.join(self.session.home, ".profile")))


class FailedDownloads(DownloadTestCase):
    def test_a_transfer_that_ends_before_its_declared_length_fails_and_leaves_no_file(self):
        dev = self.session.dev

        def half():
            for _ in range(4):
                yield b"h" * 1024 * 1024

        # Declares 8 MiB, sends 4 MiB and closes the connection.
        dev.add_page("/files/short", half, content_type="application/octet-stream",
                     headers={**attachment("short.bin"), "Content-Length": str(8 * 1024 * 1024)})
        # Compressed random bytes are longer than the bytes received once decoded.
        random_bytes = os.urandom(4096)
        dev.add_page("/files/packed", gzip.compress(random_bytes),
                     content_type="application/octet-stream",
                     headers={**attachment("packed.bin"), "Content-Encoding": "gzip"})
        self.start_with_actions('download("/files/short")', 'download("/files/packed")')

        self.run_action(0)
        notices = self.wait_notices(1)
        self.assertEqual((notices[0]["summary"], notices[0]["body"]),
                         (FAILED, "short.bin could not be downloaded."))
        self.assertEqual(files_in(self.downloads), {})

        self.run_action(1)
        notices = self.wait_notices(2)
        self.assertEqual((notices[1]["summary"], notices[1]["body"]),
                         (COMPLETE, "packed.bin is in your Downloads folder."))
        self.assertEqual(files_in(self.downloads), {"packed.bin": random_bytes})

    def test_a_download_whose_network_process_dies_fails_and_leaves_no_file(self):
        dev = self.session.dev
        pause, stop = threading.Event(), threading.Event()
        self.addCleanup(stop.set)

        def slow():  # a gigabyte promised, a trickle sent, then silence with the line open
            while not pause.is_set():
                yield b"s" * 65536
                pause.wait(0.02)
            stop.wait(60)

        dev.add_page("/files/slow", slow, content_type="application/octet-stream",
                     headers={**attachment("slow.bin"), "Content-Length": str(1 << 30)})
        dev.add_page("/files/after", b"after", content_type="text/plain")
        self.start_with_actions('download("/files/slow")', 'download("/files/after", "after.txt")')

        self.run_action(0)
        partial = os.path.join(self.downloads, "slow.bin.wkdownload")
        wait_for(lambda: os.path.exists(partial) and os.path.getsize(partial) > 500_000,
                 what="the transfer under way")
        [network] = network_processes(self.app)
        pause.set()
        os.kill(network, signal.SIGKILL)

        notices = self.wait_notices(1)
        self.assertEqual((notices[0]["summary"], notices[0]["body"]),
                         (FAILED, "slow.bin could not be downloaded."))
        self.assertEqual(files_in(self.downloads), {})

        self.run_action(1)
        self.wait_files({"after.txt": b"after"})
        notices = self.wait_notices(2)
        self.assertEqual([(n["summary"], n["body"]) for n in notices[1:]],
                         [(COMPLETE, "after.txt is in your Downloads folder.")])
        self.assertIsNone(self.app.poll())


class OverlappingDownloads(DownloadTestCase):
    def test_two_downloads_of_one_url_are_each_named_after_their_own_file(self):
        # Each response is held after its first part until the test lets it end, the first
        # download first: with the URL as the key, both notices named the second file.
        releases = [threading.Event(), threading.Event()]
        self.addCleanup(lambda: [release.set() for release in releases])
        responses = iter(releases)

        def held(release):
            yield b"s" * 4096
            release.wait(30)
            yield b"t" * 4096

        self.session.dev.add_page("/files/same", lambda: held(next(responses)),
                                  content_type="application/octet-stream",
                                  headers={**attachment("same.txt"), "Content-Length": "8192"})
        self.start_with_actions('download("/files/same")', 'download("/files/same")')
        self.run_action(0)
        wait_for(lambda: "same.txt" in files_in(self.downloads), what="the first download")
        self.run_action(1)
        wait_for(lambda: "same (1).txt" in files_in(self.downloads), what="the second download")
        whole = b"s" * 4096 + b"t" * 4096
        releases[0].set()
        self.wait_notices(1)
        releases[1].set()
        self.wait_files({"same.txt": whole, "same (1).txt": whole})
        notices = self.wait_notices(2)
        self.assertEqual([(n["summary"], n["body"]) for n in notices], [
            (COMPLETE, "same.txt is in your Downloads folder."),
            (COMPLETE, "same (1).txt is in your Downloads folder."),
        ])


class MarkupNotices(DownloadTestCase):
    markup = True

    def test_the_file_name_in_a_notice_is_escaped_for_a_markup_server(self):
        self.session.dev.add_page("/files/ab", b"ab", content_type="application/octet-stream",
                                  headers=attachment("a & b.txt"))
        self.start_with_actions('download("/files/ab")')
        self.run_action(0)
        self.wait_files({"a & b.txt": b"ab"})
        [notice] = self.wait_notices(1)
        self.assertEqual((notice["summary"], notice["body"]),
                         (COMPLETE, "a &amp; b.txt is in your Downloads folder."))


if __name__ == "__main__":
    unittest.main()
