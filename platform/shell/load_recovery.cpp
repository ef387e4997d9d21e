#include "platform/shell/load_recovery.hpp"

#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/shell/recovery_policy.hpp"
#include "platform/shell/unreachable_page.hpp"

namespace corv::shell {

namespace {

// Test builds can follow the recovery in a file named by the environment: one line per
// commit, per failed load with its outcome, and per crash with the action taken.
void trace([[maybe_unused]] const std::string& line) {
#ifdef CORV_TEST_HOOKS
  if (const char* path = std::getenv("CORVANTILE_TEST_LOAD_TRACE")) {
    std::ofstream(path, std::ios::app) << line << '\n';
  }
#endif
}

std::string js_string(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

class LoadRecovery {
 public:
  LoadRecovery(WebKitWebView* view, std::string start_uri, std::string fallback_uri)
      : view_(view), start_uri_(std::move(start_uri)), fallback_uri_(std::move(fallback_uri)) {}
  LoadRecovery(const LoadRecovery&) = delete;
  LoadRecovery& operator=(const LoadRecovery&) = delete;
  ~LoadRecovery() { stop_retrying(); }

  // True when the failure is handled here: the unreachable page is shown meanwhile.
  bool on_load_failed(const char* uri, const GError* error) {
    bool transient = uri && is_transient_load_failure(error->domain, error->code);
    trace(std::string("failed ") + (uri ? uri : "") + (transient ? " retrying" : " not-retried"));
    if (!transient) return false;
    if (target_ != uri || committed_ != retry_page_) {
      // A failure of something else than the URL being retried: that URL is given up.
      stop_retrying();
      target_ = uri;
      retry_page_ = unreachable_page_url(uri);
      if (is_unreachable_page_url(committed_)) {
        replace_page(committed_, retry_page_);  // one such page in the history is enough
      } else {
        webkit_web_view_load_uri(view_, retry_page_.c_str());
      }
      watch_network();
      schedule_retry();
    }
    return true;
  }

  void on_committed() {
    const char* uri = webkit_web_view_get_uri(view_);
    committed_ = uri ? uri : "";
    trace("committed " + committed_);
    // The retried page, or any other the user or a page went to, ends the retries.
    if (target_ && committed_ != retry_page_) stop_retrying();
  }

  void on_crashed(WebKitWebProcessTerminationReason reason) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // asked for by the program
    CrashAction action = crashes_.on_crash(CrashBudget::Clock::now());
    // The fallback page is no way out when it is the page that keeps crashing.
    if (action == CrashAction::ShowFallback && committed_ == fallback_uri_) {
      action = CrashAction::GiveUp;
    }
    switch (action) {
      case CrashAction::Reload:
        trace("crashed reload");
        // Reloading the current history entry keeps the history as it was.
        if (committed_.empty()) {
          webkit_web_view_load_uri(view_, start_uri_.c_str());
        } else {
          webkit_web_view_reload(view_);
        }
        break;
      case CrashAction::ShowFallback:
        trace("crashed fallback");
        stop_retrying();
        webkit_web_view_load_uri(view_, fallback_uri_.c_str());
        break;
      case CrashAction::GiveUp:
        trace("crashed give-up");
        stop_retrying();
        break;
    }
  }

  void stop_retrying() {
    if (target_) trace("stopped " + *target_);
    target_.reset();
    attempt_ = 0;  // the next failure starts again at the shortest delay
    if (timer_) g_source_remove(std::exchange(timer_, 0));
    if (monitor_handler_) {
      g_signal_handler_disconnect(g_network_monitor_get_default(),
                                  std::exchange(monitor_handler_, 0));
    }
  }

 private:
  void schedule_retry() {
    if (timer_) g_source_remove(timer_);
    auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(retry_delay(attempt_));
    timer_ = g_timeout_add(static_cast<guint>(delay.count()), on_timer, this);
  }

  static gboolean on_timer(gpointer data) {
    auto* self = static_cast<LoadRecovery*>(data);
    self->timer_ = 0;
    self->retry();
    ++self->attempt_;
    self->schedule_retry();
    return G_SOURCE_REMOVE;
  }

  // Loads the failed URL in place of the unreachable page, so the history does not keep
  // it. A load still under way (a retry, or the user's) is not interrupted.
  void retry() {
    if (!target_ || committed_ != retry_page_ || webkit_web_view_is_loading(view_)) return;
    trace("retry " + *target_);
    replace_page(retry_page_, *target_);
  }

  // Replaces the page `from` in the history with `to`. The script checks the document
  // it runs in: a page that took the place of `from` meanwhile is left alone.
  void replace_page(const std::string& from, const std::string& to) {
    std::string script =
        "if (location.href === " + js_string(from) + ") location.replace(" + js_string(to) + ");";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // Connectivity coming back is the moment to retry, whatever the delay had grown to.
  void watch_network() {
    if (monitor_handler_) return;
    monitor_handler_ =
        g_signal_connect(g_network_monitor_get_default(), "network-changed",
                         G_CALLBACK(+[](GNetworkMonitor*, gboolean available, gpointer data) {
                           auto* self = static_cast<LoadRecovery*>(data);
                           if (!available || !self->target_) return;
                           self->attempt_ = 0;
                           self->retry();
                           self->schedule_retry();
                         }),
                         this);
  }

  WebKitWebView* view_;
  std::string start_uri_;
  std::string fallback_uri_;
  std::string committed_;  // the URI of the page the view shows, as it committed
  CrashBudget crashes_;
  // While retrying: the URL that failed, and the unreachable page shown meanwhile.
  std::optional<std::string> target_;
  std::string retry_page_;
  unsigned attempt_ = 0;
  guint timer_ = 0;
  gulong monitor_handler_ = 0;
};

constexpr const char* kDataKey = "corv-load-recovery";

}  // namespace

void install_load_recovery(WebKitWebView* view, std::string start_uri, std::string fallback_uri) {
  auto* recovery = new LoadRecovery(view, std::move(start_uri), std::move(fallback_uri));
  // The view owns the recovery; its handlers go with the view's signal handlers.
  g_object_set_data_full(G_OBJECT(view), kDataKey, recovery,
                         [](gpointer p) { delete static_cast<LoadRecovery*>(p); });
  g_signal_connect(view, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                  gpointer data) -> gboolean {
                     return static_cast<LoadRecovery*>(data)->on_load_failed(uri, error);
                   }),
                   recovery);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_COMMITTED) {
                       static_cast<LoadRecovery*>(data)->on_committed();
                     }
                   }),
                   recovery);
  g_signal_connect(
      view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        static_cast<LoadRecovery*>(data)->on_crashed(reason);
      }),
      recovery);
  // A destroyed view loads nothing more: no retry may fire on it.
  g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<LoadRecovery*>(data)->stop_retrying();
                   }),
                   recovery);
}

}  // namespace corv::shell
