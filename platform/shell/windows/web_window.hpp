// windows: what a window holding one web view is made from (WebWindowSpec), the page it
// committed (committed_page.hpp), and focus, attention, activation (window_activation.hpp).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/url/url.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace corv::shell {

// What a web view loads: a path of the embedded pages, or an external absolute URL.
struct LocalPath {
  std::string path;
};
using PageUrl = std::variant<LocalPath, url::Url>;

// Script text run at document start in the main frame of every page, in order.
struct PageInitScript {
  std::string text;
};

// A download of a window's web view, as its handler sees it (main thread). Both updates of
// one download carry the same id, unique in the run: downloads of one URL can overlap.
using DownloadId = std::uint64_t;
struct DownloadRequested {
  DownloadId id = 0;
  url::Url url;
  std::string destination;  // the path the shell proposes
};
struct DownloadFinished {
  DownloadId id = 0;
  url::Url url;
  std::optional<std::string> path;  // the final path, when known
  bool success = false;
};
using DownloadUpdate = std::variant<DownloadRequested, DownloadFinished>;
// For a requested update, false cancels the download.
using DownloadHandler = std::function<bool(WebKitWebView*, const DownloadUpdate&)>;

struct WebWindowSpec {
  std::string label;
  PageUrl url = LocalPath{"index.html"};
  std::string title;
  double inner_width = 800;
  double inner_height = 600;
  std::vector<PageInitScript> init_scripts;
  // This shell installs no drop handler of its own, so drops always reach the web view and
  // its page; the switch records what the window asked for.
  bool drag_drop_handler = false;
  std::optional<DownloadHandler> download_handler;
};

}  // namespace corv::shell
