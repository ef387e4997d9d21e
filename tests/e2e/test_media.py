"""Media capture in window "main": getUserMedia is granted without a prompt while the
window shows a page of the start URL's origin and denied on any other; other kinds of
permission request are left to the web view."""

import unittest

from harness import E2ETestCase, page

MOCK_CAPTURE = {"CORVANTILE_TEST_MOCK_CAPTURE": "1"}

ASK_MEDIA = """
<script>
navigator.mediaDevices.getUserMedia({audio: true, video: true}).then(
  stream => report({media: "granted", tracks: stream.getTracks().map(t => t.kind).sort()}),
  error => report({media: "refused", name: error.name}));
</script>
"""


def media_report(report):
    return "media" in report


class UserMedia(E2ETestCase):
    def test_start_origin_page_gets_camera_and_microphone(self):
        self.session.dev.add_page("/call", page("<p>call</p>" + ASK_MEDIA))
        self.session.start(web_url=self.session.dev.url("/call"), env=MOCK_CAPTURE)
        report = self.session.wait_report(media_report, what="the media answer")
        self.assertEqual(report["media"], "granted", report)
        self.assertEqual(report["tracks"], ["audio", "video"])

    def test_page_of_another_origin_is_denied(self):
        other = self.session.other
        other.add_page("/call", page("<p>elsewhere</p>" + ASK_MEDIA))
        self.session.dev.add_page("/", page(
            f"<script>location.href = {other.url('/call')!r};</script>"))
        self.session.start(web_url=self.session.dev.url("/"), env=MOCK_CAPTURE)
        report = self.session.wait_report(media_report, what="the media answer")
        self.assertEqual(report["origin"], other.origin)
        self.assertEqual((report["media"], report.get("name")), ("refused", "NotAllowedError"))

    def test_frame_of_another_origin_inside_a_start_origin_page_is_granted(self):
        # Only the page the window shows counts, not the frame that asks.
        other = self.session.other
        other.add_page("/frame", page("<p>frame</p>" + ASK_MEDIA))
        self.session.dev.add_page("/call", page(
            f"<iframe allow='camera; microphone' src={other.url('/frame')!r}></iframe>"))
        self.session.start(web_url=self.session.dev.url("/call"), env=MOCK_CAPTURE)
        report = self.session.wait_report(media_report, what="the media answer")
        self.assertEqual(report["origin"], other.origin)
        self.assertEqual(report["media"], "granted", report)

    def test_geolocation_is_left_to_the_web_view(self):
        # The same page gets media from us, while its location request gets WebKit's own
        # default answer: denied, where a granted request would at most find no position.
        self.session.dev.add_page("/call", page("<p>call</p>" + ASK_MEDIA + """
<script>
navigator.geolocation.getCurrentPosition(
  position => report({geolocation: "position"}),
  error => report({geolocation: "error", code: error.code}),
  {timeout: 10000});
</script>"""))
        self.session.start(web_url=self.session.dev.url("/call"), env=MOCK_CAPTURE)
        media = self.session.wait_report(media_report, what="the media answer")
        self.assertEqual(media["media"], "granted", media)
        location = self.session.wait_report(lambda r: "geolocation" in r, what="the location answer")
        self.assertEqual((location["geolocation"], location.get("code")), ("error", 1))

    def test_without_the_test_switch_there_are_no_capture_devices(self):
        self.session.dev.add_page("/call", page("<p>call</p>" + ASK_MEDIA))
        self.session.start(web_url=self.session.dev.url("/call"))
        report = self.session.wait_report(media_report, what="the media answer")
        self.assertEqual(report["media"], "refused", report)
        self.assertNotEqual(report["name"], "NotAllowedError", report)


if __name__ == "__main__":
    unittest.main()
