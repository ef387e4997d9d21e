/*
 * Handles download events for the app's web view. A request is accepted only for an http or https
 * URL with the start URL's origin, and its destination is then recorded by id in a mutex-guarded
 * map. When the download finishes, that destination is taken out, or the reported path is used,
 * and turned into a label for a desktop notice. make_download_handler gives all copies of the
 * handler one shared map.
 */
#include "src/downloads.hpp"

#include <memory>

#include "platform/common/text.hpp"

namespace corv {

namespace {

constexpr std::string_view kFallbackLabel = "File";

void record_destination(PendingDownloads& pending, const shell::DownloadRequested& requested) {
  std::lock_guard lock(pending.mutex);
  // A repeated id replaces the earlier destination.
  pending.destinations.insert_or_assign(requested.id, requested.destination);
}

std::optional<std::string> take_destination(PendingDownloads& pending, shell::DownloadId id) {
  std::lock_guard lock(pending.mutex);
  auto it = pending.destinations.find(id);
  if (it == pending.destinations.end()) return std::nullopt;
  std::string path = std::move(it->second);
  // Erased on lookup, so each recorded destination is used at most once.
  pending.destinations.erase(it);
  return path;
}

}  // namespace

bool is_app_origin_download(const url::Url& download_url, const url::Url& start_url) {
  const url::SchemeKind scheme = download_url.scheme_kind();
  if (scheme != url::SchemeKind::Https && scheme != url::SchemeKind::Http) return false;
  return url::same_origin(download_url, start_url);
}

std::string download_label(const std::optional<std::string>& path) {
  if (!path) return std::string(kFallbackLabel);
  std::string_view rest = *path;
  // Walks components from the end. "/d/report.pdf/" gives "report.pdf", "/d/x/." gives "x", and
  // "a/.." or "/" gives "File".
  while (!rest.empty()) {
    size_t slash = rest.find_last_of('/');
    std::string_view component = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash);
    // Trailing separators and "." components name the folder they are in.
    if (component.empty() || component == ".") continue;
    if (component == "..") break;
    return replace_invalid_utf8(component);
  }
  return std::string(kFallbackLabel);
}

bool on_download_event(const url::Url& start_url, PendingDownloads& pending,
                       const shell::DownloadUpdate& update, const NoticeSink& show) {
  if (const auto* requested = std::get_if<shell::DownloadRequested>(&update)) {
    // Other origins get false and nothing is recorded.
    if (!is_app_origin_download(requested->url, start_url)) return false;
    record_destination(pending, *requested);
    return true;
  }

  // Every finished download is announced, refused ones included.
  const auto& finished = std::get<shell::DownloadFinished>(update);
  std::optional<std::string> recorded = take_destination(pending, finished.id);
  // A recorded destination takes precedence over the path reported at the finish.
  std::string label = download_label(recorded ? recorded : finished.path);
  shell::DesktopNotice notice;
  if (finished.success) {
    notice.title = "Download complete";
    notice.body = label + " is in your Downloads folder.";
  } else {
    notice.title = "Download failed";
    notice.body = label + " could not be downloaded.";
  }
  show(std::move(notice));
  return true;
}

shell::DownloadHandler make_download_handler(shell::ShellHandle app, url::Url start_url) {
  auto pending = std::make_shared<PendingDownloads>();
  NoticeSink show = [app = std::move(app)](shell::DesktopNotice notice) {
    shell::show_notification(app, std::move(notice));
  };
  return [start_url = std::move(start_url), pending = std::move(pending), show = std::move(show)](
             WebKitWebView*, const shell::DownloadUpdate& update) {
    return on_download_event(start_url, *pending, update, show);
  };
}

}  // namespace corv
