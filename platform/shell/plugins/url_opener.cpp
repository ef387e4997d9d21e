#include <gio/gio.h>

#include "platform/shell/plugins/plugins.hpp"
#include "platform/shell/support/process_signals.hpp"

namespace corv::shell {

namespace {

// Keeps clicks on links that would open a new window from opening anything, in the program
// or on the desktop. A left click without Meta or Alt, not already handled by the page, on
// an http:, https:, mailto: or tel: link with target "_blank", or clicked with Ctrl or
// Shift, has its default action prevented; the URL then goes to the opener's `open_url`, a
// page command this plugin does not provide, so the call is refused and the refusal ignored.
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
  GError* error = nullptr;
  // The opened application inherits this thread's signal mask; the launch gives no hook in
  // the child to clear it there.
  NoSignalBlocked unblocked;
  // Launches detached: it returns without waiting for the opened application.
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error) && error) {
    g_error_free(error);
  }
}

}  // namespace corv::shell
