#include "platform/shell/recovery/load_timeout.hpp"

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <utility>

namespace corv::shell {

namespace {

using std::chrono::milliseconds;

milliseconds time_limit() {
#ifdef CORV_TEST_HOOKS
  // Test builds can shorten the wait, so that a test need not wait half a minute.
  if (const char* text = std::getenv("CORVANTILE_TEST_LOAD_TIMEOUT_MS")) {
    if (long value = std::strtol(text, nullptr, 10); value > 0) return milliseconds(value);
  }
#endif
  return std::chrono::seconds(30);
}

class LoadTimeout {
 public:
  explicit LoadTimeout(WebKitWebView* view) : view_(view), limit_(time_limit()) {}
  LoadTimeout(const LoadTimeout&) = delete;
  LoadTimeout& operator=(const LoadTimeout&) = delete;
  ~LoadTimeout() { cancel(); }

  void on_load_changed(WebKitLoadEvent event) {
    stopping_ = false;  // a cancellation still to come is not of a load stopped here
    cancel();
    // A redirect starts the wait again: each server gets the whole time to answer.
    if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED) {
      timer_ = g_timeout_add(static_cast<guint>(limit_.count()), on_expired, this);
    }
  }

  // Any failure ends the wait, a load that became a download included (its failure says
  // so). The cancellation of a load stopped here is reported as the time-out it is: the
  // other handlers and WebKit's own error page see only the time-out.
  gboolean on_load_failed(WebKitLoadEvent event, const char* uri, const GError* error) {
    cancel();
    if (!std::exchange(stopping_, false) ||
        !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
      return FALSE;
    }
    g_signal_stop_emission_by_name(view_, "load-failed");
    GError* timed_out =
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "The server did not answer in time");
    gboolean handled = FALSE;
    g_signal_emit_by_name(view_, "load-failed", event, uri, timed_out, &handled);
    g_error_free(timed_out);
    return handled;
  }

  void cancel() {
    if (timer_) g_source_remove(std::exchange(timer_, 0));
  }

 private:
  static gboolean on_expired(gpointer data) {
    auto* self = static_cast<LoadTimeout*>(data);
    self->timer_ = 0;
    self->stopping_ = true;
    webkit_web_view_stop_loading(self->view_);
    return G_SOURCE_REMOVE;
  }

  WebKitWebView* view_;
  milliseconds limit_;
  guint timer_ = 0;
  bool stopping_ = false;  // the load was stopped here; its cancellation is still to come
};

constexpr const char* kDataKey = "corv-load-timeout";

}  // namespace

void install_load_timeout(WebKitWebView* view) {
  auto* timeout = new LoadTimeout(view);
  g_object_set_data_full(G_OBJECT(view), kDataKey, timeout,
                         [](gpointer p) { delete static_cast<LoadTimeout*>(p); });
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     static_cast<LoadTimeout*>(data)->on_load_changed(event);
                   }),
                   timeout);
  g_signal_connect(view, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error,
                                  gpointer data) -> gboolean {
                     return static_cast<LoadTimeout*>(data)->on_load_failed(event, uri, error);
                   }),
                   timeout);
  // A destroyed view loads nothing more: no time-out may stop it.
  g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<LoadTimeout*>(data)->cancel();
                   }),
                   timeout);
}

}  // namespace corv::shell
