// Downloads of window "main": the origin rule, the pending destinations and the notices.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/app/shell_app.hpp"
#include "platform/shell/plugins/plugins.hpp"
#include "platform/shell/windows/web_window.hpp"
#include "platform/url/url.hpp"

namespace corv {

// Destinations of downloads let through and not finished yet, by download.
struct PendingDownloads {
  std::mutex mutex;
  std::map<shell::DownloadId, std::string> destinations;
};

// Where the handler's notices go; the program shows them through the desktop notifier.
using NoticeSink = std::function<void(shell::DesktopNotice)>;

// Whether a download may go ahead: an http(s) URL of the start URL's origin.
bool is_app_origin_download(const url::Url& download_url, const url::Url& start_url);

// The file name a notice shows for a download's path; "File" when there is none.
std::string download_label(const std::optional<std::string>& path);

// Decides a requested download (true lets it go ahead) and announces a finished one.
bool on_download_event(const url::Url& start_url, PendingDownloads& pending,
                       const shell::DownloadUpdate& update, const NoticeSink& show);

// The download handler of window "main": its own copy of the start URL and the only
// reference to a new, empty PendingDownloads; notices go through `app`.
shell::DownloadHandler make_download_handler(shell::ShellHandle app, url::Url start_url);

}  // namespace corv
