/*
 * Tests the download handling: which downloads may start, what label a finished one gets, and how
 * on_download_event carries each download's destination from request to finish through
 * PendingDownloads. A requested update returns whether the download is let through and records its
 * destination by id only when it is. A finished update sends one notice through the NoticeSink and
 * drops that id's record, so in every case shown the pending map ends empty. The DownloadEvents
 * fixture records notices instead of showing them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/downloads.hpp"

namespace corv {
namespace {

// Parses a test URL and reports any text the parser rejects.
url::Url parsed(std::string_view text) {
  auto result = url::parse(text);
  EXPECT_TRUE(result) << text;
  return *result;
}

TEST(IsAppOriginDownload, OnlyHttpOfTheStartOrigin) {
  struct Case {
    const char* start;
    const char* download;
    bool allowed;
  };
  const Case cases[] = {
      {"https://app.example.com", "https://app.example.com/files/a.pdf", true},
      {"https://app.example.com", "https://app.example.com:443/a.pdf", true},
      {"https://app.example.com/some/page?q=1", "https://APP.example.com/a.pdf", true},
      {"https://app.example.com", "http://app.example.com/a.pdf", false},
      {"https://app.example.com", "https://sub.app.example.com/a.pdf", false},
      {"https://app.example.com", "https://example.com/a.pdf", false},
      {"https://app.example.com", "https://app.example.com:8443/a.pdf", false},
      {"http://localhost:3000/", "http://localhost:3000/a.txt", true},
      {"http://localhost:3000/", "http://localhost:80/a.txt", false},
      {"http://localhost:3000/", "http://127.0.0.1:3000/a.txt", false},
      {"http://localhost/", "http://localhost:80/a.txt", true},
      // Blob URLs carry their creator's origin, but are still refused by scheme.
      {"http://localhost:3000/", "blob:http://localhost:3000/0b1d-42", false},
      {"http://localhost:3000/", "data:text/plain,hi", false},
      {"http://localhost:3000/", "ws://localhost:3000/a", false},
      {"file:///home/u/app.html", "file:///home/u/a.txt", false},
      {"corvantile-local://localhost/index.html", "corvantile-local://localhost/a.txt", false},
      {"localhost:3000", "http://localhost:3000/a.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " / " + c.download);
    EXPECT_EQ(is_app_origin_download(parsed(c.download), parsed(c.start)), c.allowed);
  }
}

// The label is the last non-empty path component, skipping "." components. A ".." or nothing left
// gives "File", and each bad byte sequence becomes one replacement character, so the truncated
// "\xE2\x82" gives a single one.
TEST(DownloadLabel, LastComponentOrFile) {
  struct Case {
    std::optional<std::string> path;
    std::string label;
  };
  const Case cases[] = {
      {std::nullopt, "File"},
      {"", "File"},
      {"/", "File"},
      {"//", "File"},
      {"/home/u/Downloads/report.pdf", "report.pdf"},
      {"report.pdf", "report.pdf"},
      {"/home/u/Downloads/", "Downloads"},
      {"/home/u/Downloads//", "Downloads"},
      {"/home/u/Downloads/.", "Downloads"},
      {"/home/u/Downloads/./", "Downloads"},
      {"/home/u/Downloads/..", "File"},
      {"..", "File"},
      {".", "File"},
      {"./a b (1).txt", "a b (1).txt"},
      {"/d/bad\xFFname\xC3.txt", "bad\xEF\xBF\xBDname\xEF\xBF\xBD.txt"},
      {"/d/\xE2\x82", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.path));
    EXPECT_EQ(download_label(c.path), c.label);
  }
}

using Notices = std::vector<std::pair<std::string, std::string>>;

// The handler with its notices recorded instead of shown.
class DownloadEvents : public testing::Test {
 protected:
  bool update(const shell::DownloadUpdate& update) {
    // Each call shares the fixture's start URL, pending map and sink, so records from earlier
    // calls in the same test carry over.
    return on_download_event(start_, pending_, update, sink_);
  }
  bool requested(shell::DownloadId id, std::string_view url, std::string destination) {
    return update(shell::DownloadRequested{id, parsed(url), std::move(destination)});
  }
  void finished(shell::DownloadId id, std::string_view url, std::optional<std::string> path,
                bool success) {
    EXPECT_TRUE(update(shell::DownloadFinished{id, parsed(url), std::move(path), success}));
  }
  // Returns the notices so far and leaves the list empty, so each check sees only notices since
  // the previous one.
  Notices take_notices() { return std::exchange(notices_, {}); }

  url::Url start_ = parsed("https://app.example.com/home");
  PendingDownloads pending_;
  Notices notices_;
  // No download notice may carry a sound.
  NoticeSink sink_ = [this](shell::DesktopNotice notice) {
    EXPECT_FALSE(notice.sound.has_value());
    notices_.emplace_back(notice.title, notice.body);
  };
};

// The notice names the file by the last component of its destination. A failure reaches finished
// without a path, so its name comes from the destination recorded at the request, and both records
// are gone afterwards.
TEST_F(DownloadEvents, LetThroughDownloadIsNamedAfterItsRecordedDestination) {
  EXPECT_TRUE(requested(1, "https://app.example.com/r", "/home/u/Downloads/report.pdf"));
  EXPECT_TRUE(notices_.empty());
  finished(1, "https://app.example.com/r", "/home/u/Downloads/report.pdf", true);
  EXPECT_EQ(take_notices(),
            (Notices{{"Download complete", "report.pdf is in your Downloads folder."}}));

  // A failure carries no path; the recorded destination still names it.
  EXPECT_TRUE(requested(2, "https://app.example.com/r", "/home/u/Downloads/report (1).pdf"));
  finished(2, "https://app.example.com/r", std::nullopt, false);
  EXPECT_EQ(take_notices(),
            (Notices{{"Download failed", "report (1).pdf could not be downloaded."}}));
  EXPECT_TRUE(pending_.destinations.empty());
}

// Refused requests return false and record nothing; the blob download is refused even though its
// origin matches. The refused id 1 then finishes with no record and no path, so it is labelled
// "File". A later allowed download still works.
TEST_F(DownloadEvents, RefusedDownloadRecordsNothingAndFailsAsFile) {
  EXPECT_FALSE(requested(1, "https://evil.example.net/x.exe", "/home/u/Downloads/x.exe"));
  EXPECT_FALSE(requested(2, "blob:https://app.example.com/42", "/home/u/Downloads/blob.bin"));
  EXPECT_TRUE(pending_.destinations.empty());
  finished(1, "https://evil.example.net/x.exe", std::nullopt, false);
  EXPECT_EQ(take_notices(), (Notices{{"Download failed", "File could not be downloaded."}}));

  // A later good download is announced as complete.
  EXPECT_TRUE(requested(3, "https://app.example.com/ok", "/d/ok.txt"));
  finished(3, "https://app.example.com/ok", "/d/ok.txt", true);
  EXPECT_EQ(take_notices(),
            (Notices{{"Download complete", "ok.txt is in your Downloads folder."}}));
}

// Each download is named after its own destination, whatever its URL and whichever ends first.
TEST(DownloadEventsKeyed, EachDownloadIsNamedAfterItsOwnDestination) {
  const std::string r = "https://app.example.com/r";
  // The lambdas build updates into a vector, so each case lists its events in the order they are
  // fed.
  auto requested = [](shell::DownloadId id, const std::string& url, std::string destination) {
    return shell::DownloadUpdate(shell::DownloadRequested{id, parsed(url), std::move(destination)});
  };
  auto finished = [](shell::DownloadId id, const std::string& url, std::optional<std::string> path,
                     bool success) {
    return shell::DownloadUpdate(
        shell::DownloadFinished{id, parsed(url), std::move(path), success});
  };
  struct Case {
    const char* name;
    std::vector<shell::DownloadUpdate> updates;
    Notices notices;
  };
  const Case cases[] = {
      {"one URL twice, the first ends first",
       {requested(1, r, "/d/r.pdf"), requested(2, r, "/d/r (1).pdf"),
        finished(1, r, "/d/r.pdf", true), finished(2, r, "/d/r (1).pdf", true)},
       {{"Download complete", "r.pdf is in your Downloads folder."},
        {"Download complete", "r (1).pdf is in your Downloads folder."}}},
      {"one URL twice, the second ends first, both fail without a path",
       {requested(1, r, "/d/r.pdf"), requested(2, r, "/d/r (1).pdf"),
        finished(2, r, std::nullopt, false), finished(1, r, std::nullopt, false)},
       {{"Download failed", "r (1).pdf could not be downloaded."},
        {"Download failed", "r.pdf could not be downloaded."}}},
      {"one fails, the other of the URL succeeds",
       {requested(7, r, "/d/r.pdf"), requested(9, r, "/d/r (1).pdf"),
        finished(7, r, std::nullopt, false), finished(9, r, "/d/r (1).pdf", true)},
       {{"Download failed", "r.pdf could not be downloaded."},
        {"Download complete", "r (1).pdf is in your Downloads folder."}}},
      {"the recorded destination names it, not the update's path",
       {requested(1, r, "/d/a.txt"), finished(1, r, "/elsewhere/b.txt", true)},
       {{"Download complete", "a.txt is in your Downloads folder."}}},
      {"a download never recorded: its own path, else File",
       {requested(1, r, "/d/r.pdf"), finished(2, r, "/d/other.pdf", true),
        finished(3, r, std::nullopt, false), finished(1, r, "/d/r.pdf", true)},
       {{"Download complete", "other.pdf is in your Downloads folder."},
        {"Download failed", "File could not be downloaded."},
        {"Download complete", "r.pdf is in your Downloads folder."}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh pending state and notices for each case, so no record leaks from one case into the
    // next.
    PendingDownloads pending;
    Notices notices;
    NoticeSink sink = [&](shell::DesktopNotice notice) {
      notices.emplace_back(notice.title, notice.body);
    };
    for (const auto& update : c.updates) {
      // The start has the same origin as r, so every request here is let through and every update
      // returns true.
      EXPECT_TRUE(on_download_event(parsed("https://app.example.com/"), pending, update, sink));
    }
    EXPECT_EQ(notices, c.notices);
    // Every finish removes its own record, whatever order the downloads end in.
    EXPECT_TRUE(pending.destinations.empty());
  }
}

// A finished update is announced even for another origin, labelled by its own path because nothing
// was recorded.
TEST_F(DownloadEvents, FinishedUpdatesOfOtherOriginsAreAnnouncedToo) {
  finished(1, "https://other.example.org/f.zip", "/d/f.zip", true);
  EXPECT_EQ(take_notices(), (Notices{{"Download complete", "f.zip is in your Downloads folder."}}));
}

// None of these start URLs is http(s), so even a download whose host and port text equals the
// start's is refused.
TEST(DownloadEventsOpaqueStart, EveryDownloadIsRefused) {
  PendingDownloads pending;
  NoticeSink sink = [](shell::DesktopNotice) {};
  for (const char* start : {"localhost:3000", "file:///app/index.html", "about:blank"}) {
    SCOPED_TRACE(start);
    EXPECT_FALSE(on_download_event(
        parsed(start), pending,
        shell::DownloadRequested{1, parsed("http://localhost:3000/a"), "/d/a"}, sink));
  }
}

}  // namespace
}  // namespace corv
