#include "platform/shell/recovery/load_recovery.hpp"

#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/shell/recovery/recovery_policy.hpp"
#include "platform/shell/recovery/status_pages.hpp"
#include "platform/shell/windows/committed_page.hpp"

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

#ifdef CORV_TEST_HOOKS
// Test builds run the script in the file named by CORVANTILE_TEST_PAGE_PROBE, as the body of
// an async function in the page shown, each time the file changes, and trace what it
// returns: the window's own pages have no other way to tell a test what they show.
class PageProbe {
 public:
  explicit PageProbe(WebKitWebView* view) : view_(view) {
    if (const char* path = std::getenv("CORVANTILE_TEST_PAGE_PROBE")) {
      path_ = path;
      timer_ = g_timeout_add(100, on_timer, this);
    }
  }
  PageProbe(const PageProbe&) = delete;
  PageProbe& operator=(const PageProbe&) = delete;
  ~PageProbe() { stop(); }

  void stop() {
    if (timer_) g_source_remove(std::exchange(timer_, 0));
  }

 private:
  static gboolean on_timer(gpointer data) {
    auto* self = static_cast<PageProbe*>(data);
    gchar* text = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(self->path_.c_str(), &text, &size, nullptr)) return G_SOURCE_CONTINUE;
    std::string body(text, size);
    g_free(text);
    if (body == self->last_) return G_SOURCE_CONTINUE;
    self->last_ = body;
    webkit_web_view_call_async_javascript_function(
        self->view_, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr,
        nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer) {
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(view), result, &error);
          if (!value) {
            trace(std::string("probe error ") + (error ? error->message : ""));
            if (error) g_error_free(error);
            return;
          }
          char* json = jsc_value_to_json(value, 0);
          trace(std::string("probe ") + (json ? json : "undefined"));
          g_free(json);
          g_object_unref(value);
        },
        nullptr);
    return G_SOURCE_CONTINUE;
  }

  WebKitWebView* view_;
  std::string path_;
  std::string last_;
  guint timer_ = 0;
};
#else
class PageProbe {
 public:
  explicit PageProbe(WebKitWebView*) {}
  void stop() {}
};
#endif

class LoadRecovery {
 public:
  LoadRecovery(WebKitWebView* view, std::string start_uri)
      : view_(view), start_uri_(std::move(start_uri)), probe_(view) {}
  LoadRecovery(const LoadRecovery&) = delete;
  LoadRecovery& operator=(const LoadRecovery&) = delete;
  ~LoadRecovery() { stop_retrying(); }

  void on_started() {
    redirects_ = 0;
    // The window loads nothing by itself from its last-resort page but that page (it may
    // be shown already): a load from it is its "Reload".
    if (std::exchange(loading_last_resort_, false)) return;
    if (health_ != Health::Working && committed() == last_resort_page_) resume();
  }

  void on_redirected() { ++redirects_; }

  // True when the failure is handled here: a page of the window's own shows it.
  bool on_load_failed(const char* uri, const GError* error) {
    std::optional<StatusKind> kind;
    if (uri) kind = status_for_failed_load(error->domain, error->code, redirects_);
    bool retrying = kind == StatusKind::Unreachable;
    trace(std::string("failed ") + (uri ? uri : "") + (retrying ? " retrying" : " not-retried"));
    if (!kind) return false;
    show_failure(StatusPage{*kind, uri});
    return true;
  }

  // A certificate that is not trusted: WebKit emits no "load-failed" when this is handled.
  bool on_tls_failed(const char* uri) {
    if (!uri) return false;
    trace(std::string("failed ") + uri + " not-retried");
    show_failure(StatusPage{StatusKind::Insecure, uri});
    return true;
  }

  void on_committed() {
    trace("committed " + committed());
    // The retried page, or any other the user or a page went to, ends the retries.
    if (target_ && committed() != retry_page_) stop_retrying();
  }

  void on_crashed(WebKitWebProcessTerminationReason reason) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // asked for by the program
    if (health_ != Health::Working) {
      // The last-resort page crashed too: loading it again could loop. Showing the window
      // still brings the page back.
      trace("crashed last-resort-page");
      health_ = Health::LastResortCrashed;
      return;
    }
    if (crashes_.on_crash(CrashBudget::Clock::now()) == CrashAction::Reload) {
      trace("crashed reload");
      // Reloading the current history entry keeps the history as it was.
      if (committed().empty()) {
        webkit_web_view_load_uri(view_, start_uri_.c_str());
      } else {
        webkit_web_view_reload(view_);
      }
      return;
    }
    trace("crashed stopped-working");
    revive_target_ = page_to_revive();
    stop_retrying();
    health_ = Health::Stopped;
    last_resort_page_ = status_page_url({StatusKind::Stopped, revive_target_});
    loading_last_resort_ = true;
    webkit_web_view_load_uri(view_, last_resort_page_.c_str());
  }

  void revive() {
    if (health_ == Health::Working) return;
    bool page_shown = health_ == Health::Stopped && committed() == last_resort_page_;
    resume();
    if (page_shown) {
      replace_page(last_resort_page_, revive_target_);  // as its own "Reload" does
    } else {
      webkit_web_view_load_uri(view_, revive_target_.c_str());
    }
  }

  void stop() {
    stop_retrying();
    probe_.stop();
  }

 private:
  // The URI of the page the view shows, as it committed.
  const std::string& committed() const { return committed_uri(view_); }

  enum class Health {
    Working,            // crashes are reloaded within the crash budget
    Stopped,            // the page kept crashing: the last-resort page is shown instead
    LastResortCrashed,  // and that page crashed too: the view stays blank
  };

  // The page a window that stopped working loads again: the page it showed or was trying
  // to load, or the start URL.
  std::string page_to_revive() const {
    if (target_) return *target_;
    if (auto page = read_status_page_url(committed())) return page->target;
    return committed().empty() ? start_uri_ : committed();
  }

  void resume() {
    health_ = Health::Working;
    crashes_ = CrashBudget();
    trace("revived " + revive_target_);
  }

  // Shows the page for a failed load. The same failure again leaves the page shown and tells
  // it that its try failed; a page of the window's own gives way to the new one in place.
  void show_failure(const StatusPage& failure) {
    std::string page = status_page_url(failure);
    bool retrying = failure.kind == StatusKind::Unreachable;
    if (page == committed()) {
      tell_try_failed();
      if (!retrying || target_) return;  // retries go on as scheduled
    } else {
      // A failure of something else than the URL being retried: that URL is given up.
      stop_retrying();
      if (read_status_page_url(committed())) {
        replace_page(committed(), page);  // one such page in the history is enough
      } else {
        webkit_web_view_load_uri(view_, page.c_str());
      }
    }
    if (retrying) {
      target_ = failure.target;
      retry_page_ = page;
      watch_network();
      schedule_retry();
    }
  }

  // Lets the page shown end its "trying" state; only the document it was meant for acts.
  void tell_try_failed() {
    std::string function = std::string("window.") + kTryFailedFunction;
    std::string script = "if (location.href === " + js_string(committed()) + " && " + function +
                         ") " + function + "();";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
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
    if (!target_ || committed() != retry_page_ || webkit_web_view_is_loading(view_)) return;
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
  unsigned redirects_ = 0;  // of the load under way
  CrashBudget crashes_;
  Health health_ = Health::Working;
  // Once the page stopped working: the page shown instead, and the page it stands for.
  std::string last_resort_page_;
  std::string revive_target_;
  bool loading_last_resort_ = false;  // until its load starts
  // While retrying: the URL that failed, and the unreachable page shown meanwhile.
  std::optional<std::string> target_;
  std::string retry_page_;
  unsigned attempt_ = 0;
  guint timer_ = 0;
  gulong monitor_handler_ = 0;
  PageProbe probe_;
};

constexpr const char* kDataKey = "corv-load-recovery";

LoadRecovery* recovery_of(gpointer data) { return static_cast<LoadRecovery*>(data); }

}  // namespace

void install_load_recovery(WebKitWebView* view, std::string start_uri) {
  auto* recovery = new LoadRecovery(view, std::move(start_uri));
  // The view owns the recovery; its handlers go with the view's signal handlers.
  g_object_set_data_full(G_OBJECT(view), kDataKey, recovery,
                         [](gpointer p) { delete recovery_of(p); });
  g_signal_connect(view, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                  gpointer data) -> gboolean {
                     return recovery_of(data)->on_load_failed(uri, error);
                   }),
                   recovery);
  g_signal_connect(
      view, "load-failed-with-tls-errors",
      G_CALLBACK(+[](WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags,
                     gpointer data) -> gboolean { return recovery_of(data)->on_tls_failed(uri); }),
      recovery);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     switch (event) {
                       case WEBKIT_LOAD_STARTED:
                         recovery_of(data)->on_started();
                         break;
                       case WEBKIT_LOAD_REDIRECTED:
                         recovery_of(data)->on_redirected();
                         break;
                       case WEBKIT_LOAD_COMMITTED:
                         recovery_of(data)->on_committed();
                         break;
                       default:
                         break;
                     }
                   }),
                   recovery);
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                  gpointer data) { recovery_of(data)->on_crashed(reason); }),
                   recovery);
  // A destroyed view loads nothing more: no retry may fire on it.
  g_signal_connect(view, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer data) { recovery_of(data)->stop(); }),
                   recovery);
}

void revive_load_recovery(WebKitWebView* view) {
  if (auto* recovery = recovery_of(g_object_get_data(G_OBJECT(view), kDataKey))) {
    recovery->revive();
  }
}

}  // namespace corv::shell
