#include "platform/shell/windows/committed_page.hpp"

#include <webkit2/webkit2.h>

namespace corv::shell {

namespace {

constexpr const char* kDataKey = "corv-committed-uri";

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  *static_cast<std::string*>(data) = uri ? uri : "";
}

}  // namespace

void install_committed_page(WebKitWebView* view) {
  // Handlers run in the order they were connected: one connected earlier would see the
  // URI of the page before.
  guint signal = g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW);
  if (g_signal_has_handler_pending(view, signal, 0, FALSE)) {
    g_critical("the committed page is recorded before any other load-changed handler");
  }
  auto* record = new std::string;
  g_object_set_data_full(G_OBJECT(view), kDataKey, record,
                         [](gpointer p) { delete static_cast<std::string*>(p); });
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), record);
}

const std::string& committed_uri(WebKitWebView* view) {
  static const std::string none;
  auto* record = static_cast<const std::string*>(g_object_get_data(G_OBJECT(view), kDataKey));
  return record ? *record : none;
}

}  // namespace corv::shell
