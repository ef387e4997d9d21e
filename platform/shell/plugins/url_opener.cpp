#include <gio/gio.h>
#include <pthread.h>
#include <signal.h>

#include "platform/shell/plugins/plugins.hpp"

namespace corv::shell {

namespace {

// Left clicks without Meta or Alt, not already handled by the page, on links that open
// a new window (or clicked with Ctrl or Shift) go to the opener instead of the web view.
constexpr const char* kLinkClickScript = R"JS(
(function () {
  var OPENED = ["http:", "https:", "mailto:", "tel:"];
  document.addEventListener("click", function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var link = e.target && e.target.closest ? e.target.closest("a") : null;
    if (!link || !link.href) return;
    var url;
    try { url = new URL(link.href); } catch (_) { return; }
    var newWindow = link.target === "_blank" || e.ctrlKey || e.shiftKey;
    if (!newWindow || OPENED.indexOf(url.protocol) < 0) return;
    e.preventDefault();
    // Looked up now: this script runs before the page API is defined.
    var api = window.__CORVANTILE__;
    if (!api) return;
    api.core.invoke("plugin:opener|open_url", { url: url.href }).catch(function () {});
  });
})();
)JS";

}  // namespace

std::vector<std::string> UrlOpener::page_scripts() const {
  if (!intercept_link_clicks_) return {};
  return {kLinkClickScript};
}

void open_with_default_handler(std::string_view url) {
  std::string text(url);
  // GLib's spawn leaves the signal mask as it is, and this thread blocks SIGTERM (see
  // keep_running_when_session_bus_closes): the opened application would inherit that.
  // The launch has no hook in the child, so the mask is cleared here for the call.
  // Unblocked, this thread may take a SIGTERM sent to the process, which ends it as on
  // any other thread; GLib raises its own SIGTERM on the main thread, not here.
  sigset_t none;
  sigset_t kept;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, &kept);
  GError* error = nullptr;
  // Launches detached: it returns without waiting for the opened application.
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error) && error) {
    g_error_free(error);
  }
  pthread_sigmask(SIG_SETMASK, &kept, nullptr);
}

}  // namespace corv::shell
