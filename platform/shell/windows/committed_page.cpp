/*
 * Keeps each view's committed URI in a heap string attached to the view under kDataKey and updated
 * by a load-changed handler. The view's data destructor frees the string with the view.
 * committed_uri reads it, falling back to a shared empty string.
 */
#include "platform/shell/windows/committed_page.hpp"

#include <webkit2/webkit2.h>

namespace corv::shell {

namespace {

constexpr const char* kDataKey = "corv-committed-uri";

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  // Only commits change the record; other load events leave the last committed URI.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  *static_cast<std::string*>(data) = uri ? uri : "";
}

}  // namespace

void install_committed_page(WebKitWebView* view) {
  auto* record = new std::string;
  g_object_set_data_full(G_OBJECT(view), kDataKey, record,
                         [](gpointer p) { delete static_cast<std::string*>(p); });
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), record);
}

bool records_committed_page(WebKitWebView* view) {
  return g_object_get_data(G_OBJECT(view), kDataKey) != nullptr;
}

const std::string& committed_uri(WebKitWebView* view) {
  static const std::string none;
  auto* record = static_cast<const std::string*>(g_object_get_data(G_OBJECT(view), kDataKey));
  // A view without install_committed_page is logged as critical and yields the empty string.
  if (!record) g_critical("the page a view committed is read but not recorded");
  return record ? *record : none;
}

}  // namespace corv::shell
