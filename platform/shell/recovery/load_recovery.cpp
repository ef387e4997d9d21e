#include "platform/shell/recovery/load_recovery.hpp"

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <utility>
#include <variant>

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

// Turns the view's signals into events of the recovery and carries out its actions.
class LoadRecovery {
 public:
  LoadRecovery(WebKitWebView* view, std::string start_uri)
      : view_(view),
        state_{recovery::Working{}, std::move(start_uri), 0, CrashBudget()},
        probe_(view) {}
  LoadRecovery(const LoadRecovery&) = delete;
  LoadRecovery& operator=(const LoadRecovery&) = delete;
  ~LoadRecovery() {
    cancel_retry();
    unwatch_network();
  }

  // True when the event was a failed load that a page of the window's own now shows.
  bool handle(const recovery::Event& event) {
    recovery::Step step = recovery::step(state_, committed_uri(view_), event);
    // Actions can emit signals of the view at once: those events see the new state.
    state_ = std::move(step.state);
    for (const recovery::Action& action : step.actions) {
      std::visit([this](const auto& each) { carry_out(each); }, action);
    }
    return step.handled;
  }

  void stop() {
    handle(recovery::Destroyed{});
    probe_.stop();
  }

 private:
  void carry_out(const recovery::LoadUri& load) {
    webkit_web_view_load_uri(view_, load.uri.c_str());
  }
  void carry_out(const recovery::Reload&) { webkit_web_view_reload(view_); }
  // The script checks the document it runs in: a page that took the place of `from`
  // meanwhile is left alone.
  void carry_out(const recovery::ReplacePage& replace) {
    run_script("if (location.href === " + js_string(replace.from) + ") location.replace(" +
               js_string(replace.to) + ");");
  }
  // Only the document the call is meant for acts.
  void carry_out(const recovery::TellTryFailed& tell) {
    std::string function = std::string("window.") + kTryFailedFunction;
    run_script("if (location.href === " + js_string(tell.page) + " && " + function + ") " +
               function + "();");
  }
  void carry_out(const recovery::ScheduleRetry& schedule) {
    cancel_retry();
    auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(schedule.delay);
    timer_ = g_timeout_add(static_cast<guint>(delay.count()), on_timer, this);
  }
  void carry_out(const recovery::CancelRetry&) { cancel_retry(); }
  void carry_out(const recovery::WatchNetwork&) {
    if (monitor_handler_) return;
    monitor_handler_ = g_signal_connect(g_network_monitor_get_default(), "network-changed",
                                        G_CALLBACK(on_network_changed), this);
  }
  void carry_out(const recovery::UnwatchNetwork&) { unwatch_network(); }
  void carry_out(const recovery::Trace& line) { trace(line.line); }

  static gboolean on_timer(gpointer data) {
    auto* self = static_cast<LoadRecovery*>(data);
    self->timer_ = 0;
    self->handle(recovery::RetryTimerFired{webkit_web_view_is_loading(self->view_) != FALSE});
    return G_SOURCE_REMOVE;
  }

  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
    auto* self = static_cast<LoadRecovery*>(data);
    if (available) {
      self->handle(recovery::ConnectivityBack{webkit_web_view_is_loading(self->view_) != FALSE});
    }
  }

  void run_script(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  void cancel_retry() {
    if (timer_) g_source_remove(std::exchange(timer_, 0));
  }

  void unwatch_network() {
    if (monitor_handler_) {
      g_signal_handler_disconnect(g_network_monitor_get_default(),
                                  std::exchange(monitor_handler_, 0));
    }
  }

  WebKitWebView* view_;
  recovery::State state_;
  guint timer_ = 0;
  gulong monitor_handler_ = 0;
  PageProbe probe_;
};

constexpr const char* kDataKey = "corv-load-recovery";

LoadRecovery* recovery_of(gpointer data) { return static_cast<LoadRecovery*>(data); }

}  // namespace

void install_load_recovery(WebKitWebView* view, std::string start_uri) {
  // Its commit handler reads the record: the record's must run first.
  if (!records_committed_page(view)) g_critical("the view's committed page is not recorded yet");
  auto* recovery = new LoadRecovery(view, std::move(start_uri));
  // The view owns the recovery; its handlers go with the view's signal handlers.
  g_object_set_data_full(G_OBJECT(view), kDataKey, recovery,
                         [](gpointer p) { delete recovery_of(p); });
  g_signal_connect(view, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                  gpointer data) -> gboolean {
                     std::optional<std::string> failed;
                     if (uri) failed = uri;
                     return recovery_of(data)->handle(
                         recovery::LoadFailed{error->domain, error->code, std::move(failed)});
                   }),
                   recovery);
  // A certificate that is not trusted: WebKit emits no "load-failed" when this is handled.
  g_signal_connect(view, "load-failed-with-tls-errors",
                   G_CALLBACK(+[](WebKitWebView*, gchar* uri, GTlsCertificate*,
                                  GTlsCertificateFlags, gpointer data) -> gboolean {
                     if (!uri) return FALSE;
                     return recovery_of(data)->handle(
                         recovery::LoadFailed{G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, uri});
                   }),
                   recovery);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     switch (event) {
                       case WEBKIT_LOAD_STARTED:
                         recovery_of(data)->handle(recovery::LoadStarted{});
                         break;
                       case WEBKIT_LOAD_REDIRECTED:
                         recovery_of(data)->handle(recovery::Redirected{});
                         break;
                       case WEBKIT_LOAD_COMMITTED:
                         recovery_of(data)->handle(recovery::Committed{});
                         break;
                       default:
                         break;
                     }
                   }),
                   recovery);
  g_signal_connect(
      view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        recovery_of(data)->handle(recovery::Crashed{reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API,
                                                    std::chrono::steady_clock::now()});
      }),
      recovery);
  // A destroyed view loads nothing more: no retry may fire on it.
  g_signal_connect(view, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer data) { recovery_of(data)->stop(); }),
                   recovery);
}

void revive_load_recovery(WebKitWebView* view) {
  if (auto* recovery = recovery_of(g_object_get_data(G_OBJECT(view), kDataKey))) {
    recovery->handle(recovery::Revive{});
  }
}

}  // namespace corv::shell
