// Downloads of every web view: a safe destination for each, and the window's download
// handler, when it has one, asked before the transfer and told when it ends.
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <set>

#include "platform/shell/app/shell_parts.hpp"
#include "platform/shell/downloads/download_destination.hpp"

namespace corv::shell {

namespace {

// Destinations proposed to downloads still running. The file of a download appears only
// after its destination is set, so a second download of the same name would otherwise be
// given the same path, and WebKit deletes the file it finds there.
struct Downloads {
  std::weak_ptr<AppCore> core;
  std::set<std::string> in_use;
  DownloadId last_id = 0;
};

struct DownloadState {
  std::shared_ptr<Downloads> downloads;
  DownloadId id = 0;
  std::string uri;           // as requested
  std::string window_label;  // empty for a download of no window
  std::string destination;   // the path proposed, while reserved
  bool created = false;      // WebKit made the file at `destination` for this download
  bool failed = false;
  bool finished = false;
};

constexpr const char* kStateKey = "corvantile-download";

bool path_taken(const Downloads& downloads, const std::string& path) {
  if (downloads.in_use.contains(path)) return true;
  // lstat: a dangling symbolic link is a file WebKit would fail on, and delete.
  struct stat info;
  return lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// The folder is made only once the download is let through: a refused one leaves no trace.
std::optional<std::string> propose_destination(const Downloads& downloads, const char* suggested) {
  std::string directory =
      download_directory(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir());
  return free_destination(directory, suggested ? suggested : "",
                          [&](const std::string& path) { return path_taken(downloads, path); });
}

bool make_folder_of(const std::string& path) {
  g_autofree char* folder = g_path_get_dirname(path.c_str());
  return g_mkdir_with_parents(folder, 0755) == 0;
}

// The window's handler and web view; a copy, since the handler may close the window.
std::optional<std::pair<DownloadHandler, WebKitWebView*>> handler_of(AppCore& core,
                                                                     const DownloadState& state) {
  if (state.window_label.empty()) return std::nullopt;
  WindowState* window = core.window(state.window_label);
  if (!window || !window->download_handler) return std::nullopt;
  return std::make_pair(*window->download_handler, window->view);
}

// A download that did not succeed leaves nothing under its name: its file and its partial
// file go, but only once WebKit reported making them for it (it makes none where a file
// already stands, and then that file is not this download's).
void remove_own_files(const DownloadState& state) {
  if (!state.created) return;
  g_unlink(state.destination.c_str());
  g_unlink((state.destination + std::string(kPartialFileSuffix)).c_str());
}

void release_destination(DownloadState& state) {
  if (state.destination.empty()) return;
  state.downloads->in_use.erase(state.destination);
  state.destination.clear();
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_filename, gpointer data) {
  auto* state = static_cast<DownloadState*>(data);
  auto core = state->downloads->core.lock();
  std::optional<std::string> destination =
      propose_destination(*state->downloads, suggested_filename);
  g_autofree char* destination_uri =
      destination ? g_filename_to_uri(destination->c_str(), nullptr, nullptr) : nullptr;
  if (!core || !destination_uri) {
    webkit_download_cancel(download);
    return TRUE;
  }
  if (auto handler = handler_of(*core, *state)) {
    auto url = url::parse(state->uri);
    if (!url ||
        !handler->first(handler->second, DownloadRequested{state->id, *url, *destination})) {
      webkit_download_cancel(download);
      return TRUE;
    }
  }
  if (!make_folder_of(*destination)) {
    webkit_download_cancel(download);
    return TRUE;
  }
  state->destination = *destination;
  state->downloads->in_use.insert(state->destination);
  webkit_download_set_destination(download, destination_uri);
  return TRUE;
}

void on_created_destination(WebKitDownload*, gchar* destination_uri, gpointer data) {
  auto* state = static_cast<DownloadState*>(data);
  g_autofree char* path = g_filename_from_uri(destination_uri, nullptr, nullptr);
  state->created = path && !state->destination.empty() && state->destination == path;
}

void on_failed(WebKitDownload*, GError*, gpointer data) {
  static_cast<DownloadState*>(data)->failed = true;
}

std::optional<std::string> final_path(WebKitDownload* download) {
  const char* destination = webkit_download_get_destination(download);
  if (!destination || !*destination) return std::nullopt;
  if (g_str_has_prefix(destination, "file:")) {
    g_autofree char* path = g_filename_from_uri(destination, nullptr, nullptr);
    if (!path) return std::nullopt;
    return std::string(path);
  }
  return std::string(destination);
}

// WebKit finishes a download whose connection closed before the declared length arrived as
// if it were whole. The received count is of decoded bytes, so only a response without a
// content coding has a length to hold it to.
bool ended_early(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  if (!headers || soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH) {
    return false;
  }
  const char* coding = soup_message_headers_get_list(headers, "Content-Encoding");
  if (coding && g_ascii_strcasecmp(coding, "identity") != 0) return false;
  return webkit_download_get_received_data_length(download) <
         static_cast<guint64>(soup_message_headers_get_content_length(headers));
}

void announce_finished(const DownloadState& state, std::optional<std::string> path, bool success) {
  auto core = state.downloads->core.lock();
  if (!core) return;
  auto handler = handler_of(*core, state);
  if (!handler) return;
  auto url = url::parse(state.uri);
  if (!url) return;
  handler->first(handler->second, DownloadFinished{state.id, *url, std::move(path), success});
}

void on_finished(WebKitDownload* download, gpointer data) {
  auto* state = static_cast<DownloadState*>(data);
  state->finished = true;
  bool success = !state->failed && !ended_early(download);
  if (!success) remove_own_files(*state);
  release_destination(*state);
  announce_finished(*state, success ? final_path(download) : std::nullopt, success);
}

// When its network process dies, WebKit drops each download that ran there without a word:
// the download object goes away with neither "failed" nor "finished" (WebKitGTK 2.50), and
// the files it had made stay. So a download gone before it finished has failed. Should WebKit
// report such downloads one day, they finish first and this path stays unused.
void on_download_gone(gpointer data) {
  std::unique_ptr<DownloadState> state(static_cast<DownloadState*>(data));
  if (state->finished) {
    release_destination(*state);
    return;
  }
  remove_own_files(*state);
  release_destination(*state);
  // Told from the main loop, not from inside WebKit's disposal of the download.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) {
        announce_finished(*static_cast<DownloadState*>(p), std::nullopt, false);
        return G_SOURCE_REMOVE;
      },
      state.release(), [](gpointer p) { delete static_cast<DownloadState*>(p); });
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto& downloads = *static_cast<std::shared_ptr<Downloads>*>(data);
  auto core = downloads->core.lock();
  // An existing file is never replaced; free_destination only proposes new names.
  webkit_download_set_allow_overwrite(download, FALSE);

  auto* state = new DownloadState();
  state->downloads = downloads;
  state->id = ++downloads->last_id;
  if (WebKitURIRequest* request = webkit_download_get_request(download)) {
    if (const char* uri = webkit_uri_request_get_uri(request)) state->uri = uri;
  }
  if (WebKitWebView* view = webkit_download_get_web_view(download); view && core) {
    if (WindowState* window = core->window_of(view)) state->window_label = window->label;
  }
  g_object_set_data_full(G_OBJECT(download), kStateKey, state, on_download_gone);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
  g_signal_connect(download, "created-destination", G_CALLBACK(on_created_destination), state);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), state);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), state);
}

}  // namespace

void connect_downloads(const std::shared_ptr<AppCore>& core) {
  auto downloads = std::make_shared<Downloads>();
  downloads->core = core;
  g_signal_connect_data(
      core->web_context, "download-started", G_CALLBACK(on_download_started),
      new std::shared_ptr<Downloads>(std::move(downloads)),
      [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<Downloads>*>(p); },
      GConnectFlags(0));
}

}  // namespace corv::shell
