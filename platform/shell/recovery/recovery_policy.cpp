#include "platform/shell/recovery/recovery_policy.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <utility>

namespace corv::shell {

namespace {

// WebKit follows at most this many redirects of one load.
constexpr unsigned kRedirectLimit = 20;

}  // namespace

bool is_transient_load_failure(GQuark domain, int code) {
  if (domain == G_RESOLVER_ERROR) {
    // Not found is what an offline machine reports for every name, not only for names
    // that do not exist.
    return code == G_RESOLVER_ERROR_NOT_FOUND || code == G_RESOLVER_ERROR_TEMPORARY_FAILURE;
  }
  if (domain == G_IO_ERROR) {
    switch (code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_CONNECTION_CLOSED:  // a reset by the peer
      case G_IO_ERROR_TIMED_OUT:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE:
        return true;
      default:
        return false;
    }
  }
  // What WebKit reports for the loads under way when its network process ends; the next
  // load starts a new one. WebKit gives other failures of its own loader the same code.
  if (domain == g_quark_from_static_string("WebKitErrorDomain")) return code == 300;
  return false;
}

std::optional<StatusKind> status_for_failed_load(GQuark domain, int code, unsigned redirects) {
  const char* name = g_quark_to_string(domain);
  std::string_view domain_name = name ? name : "";
  // WebKit's own decisions: a load that became a download, a URL it does not show.
  if (domain_name == "WebKitPolicyError") return std::nullopt;
  if ((domain_name == "WebKitNetworkError" && code == 302) ||
      (domain == G_IO_ERROR && code == G_IO_ERROR_CANCELLED)) {
    return std::nullopt;  // cancelled, by a new load or by the program
  }
  if (is_transient_load_failure(domain, code)) return StatusKind::Unreachable;
  if (domain == G_TLS_ERROR) return StatusKind::Insecure;
  // WebKit gives that failure no error domain or code of its own.
  if (redirects >= kRedirectLimit) return StatusKind::RedirectLoop;
  return StatusKind::Failed;
}

std::chrono::seconds retry_delay(unsigned attempt) {
  constexpr unsigned kLongest = 60;
  unsigned seconds = attempt >= 6 ? kLongest : std::min(kLongest, 1u << attempt);
  return std::chrono::seconds(seconds);
}

CrashAction CrashBudget::on_crash(Clock::time_point now) {
  while (!recent_.empty() && now - recent_.front() >= period_) recent_.pop_front();
  recent_.push_back(now);
  return recent_.size() <= reloads_ ? CrashAction::Reload : CrashAction::StopWorking;
}

}  // namespace corv::shell

namespace corv::shell::recovery {

namespace {

// One transition under way: the state it makes and the actions it asks for.
class Transition {
 public:
  Transition(const State& state, std::string_view committed) : committed_(committed) {
    out_.state = state;
  }

  Step finish() && { return std::move(out_); }

  void operator()(const LoadStarted&) {
    state().redirects = 0;
    // The window loads nothing by itself from its last-resort page but that page (it may
    // be shown already): a load from it is its "Reload".
    if (auto* asked = std::get_if<LastResortAsked>(&phase())) {
      phase() = LastResortShown{*asked};
      return;
    }
    if (const LastResort* last_resort = stopped(); last_resort && committed_ == last_resort->page) {
      resume();
    }
  }

  void operator()(const Redirected&) { ++state().redirects; }

  void operator()(const Committed&) {
    trace("committed " + std::string(committed_));
    // The retried page, or any other the user or a page went to, ends the retries.
    auto* retrying = std::get_if<Retrying>(&phase());
    if (retrying && committed_ != retrying->page) stop_retrying();
  }

  void operator()(const LoadFailed& failed) {
    std::optional<StatusKind> kind;
    if (failed.uri) kind = status_for_failed_load(failed.domain, failed.code, state().redirects);
    bool retrying = kind == StatusKind::Unreachable;
    trace("failed " + failed.uri.value_or("") + (retrying ? " retrying" : " not-retried"));
    if (!kind) return;
    show_failure(StatusPage{*kind, *failed.uri});
    out_.handled = true;
  }

  void operator()(const Crashed& crashed) {
    if (crashed.by_program) return;
    if (const LastResort* last_resort = stopped()) {
      // The last-resort page crashed too: loading it again could loop. Showing the window
      // still brings the page back.
      trace("crashed last-resort-page");
      phase() = LastResortCrashed{*last_resort};
      return;
    }
    if (state().crashes.on_crash(crashed.now) == CrashAction::Reload) {
      trace("crashed reload");
      if (committed_.empty()) {
        act(LoadUri{state().start_uri});
      } else {
        act(Reload{});
      }
      return;
    }
    trace("crashed stopped-working");
    std::string target = page_to_revive();
    stop_retrying();
    std::string page = status_page_url({StatusKind::Stopped, target});
    phase() = LastResortAsked{{page, target}};
    act(LoadUri{page});
  }

  void operator()(const ConnectivityBack& back) {
    auto* retrying = std::get_if<Retrying>(&phase());
    if (!retrying) return;
    retrying->attempt = 0;
    retry(*retrying, back.loading);
    act(ScheduleRetry{retry_delay(0)});
  }

  void operator()(const RetryTimerFired& fired) {
    auto* retrying = std::get_if<Retrying>(&phase());
    if (!retrying) return;
    retry(*retrying, fired.loading);
    act(ScheduleRetry{retry_delay(++retrying->attempt)});
  }

  void operator()(const Revive&) {
    const LastResort* last_resort = stopped();
    if (!last_resort) return;
    LastResort page = *last_resort;
    bool shown = !std::holds_alternative<LastResortCrashed>(phase()) && committed_ == page.page;
    resume();
    if (shown) {
      act(ReplacePage{page.page, page.revive_target});  // as its own "Reload" does
    } else {
      act(LoadUri{page.revive_target});
    }
  }

  void operator()(const Destroyed&) { stop_retrying(); }

 private:
  State& state() { return out_.state; }
  Phase& phase() { return out_.state.phase; }
  void act(Action action) { out_.actions.push_back(std::move(action)); }
  void trace(std::string line) { act(Trace{std::move(line)}); }

  // The last-resort page standing in, in any of its states.
  const LastResort* stopped() {
    return std::visit(
        [](auto& phase) -> const LastResort* {
          if constexpr (std::is_base_of_v<LastResort, std::decay_t<decltype(phase)>>) {
            return &phase;
          } else {
            return nullptr;
          }
        },
        phase());
  }

  // Back to working, with a fresh crash budget.
  void resume() {
    std::string target = stopped()->revive_target;
    phase() = Working{};
    state().crashes = CrashBudget();
    trace("revived " + target);
  }

  // The page a window that stopped working loads again: the page it showed or was trying
  // to load, or the start URL.
  std::string page_to_revive() {
    if (auto* retrying = std::get_if<Retrying>(&phase())) return retrying->target;
    if (auto page = read_status_page_url(committed_)) return page->target;
    return committed_.empty() ? state().start_uri : std::string(committed_);
  }

  void stop_retrying() {
    auto* retrying = std::get_if<Retrying>(&phase());
    if (!retrying) return;
    trace("stopped " + retrying->target);
    act(CancelRetry{});
    act(UnwatchNetwork{});
    phase() = Working{};
  }

  // Shows the page for a failed load. The same failure again leaves the page shown and tells
  // it that its try failed; a page of the window's own gives way to the new one in place.
  void show_failure(const StatusPage& failure) {
    std::string page = status_page_url(failure);
    bool retrying = failure.kind == StatusKind::Unreachable;
    if (page == committed_) {
      act(TellTryFailed{page});
      // Retries go on as scheduled.
      if (!retrying || std::holds_alternative<Retrying>(phase())) return;
    } else {
      // A failure of something else than the URL being retried: that URL is given up.
      stop_retrying();
      if (read_status_page_url(committed_)) {
        act(ReplacePage{std::string(committed_), page});  // one such page in the history
      } else {
        act(LoadUri{page});
      }
    }
    if (retrying) {
      phase() = Retrying{failure.target, page, 0};
      act(WatchNetwork{});
      act(ScheduleRetry{retry_delay(0)});
    }
  }

  // Loads the failed URL in place of the unreachable page, so the history does not keep
  // it. A load still under way (a retry, or the user's) is not interrupted.
  void retry(const Retrying& retrying, bool loading) {
    if (committed_ != retrying.page || loading) return;
    trace("retry " + retrying.target);
    act(ReplacePage{retrying.page, retrying.target});
  }

  std::string_view committed_;
  Step out_;
};

}  // namespace

Step step(const State& state, std::string_view committed, const Event& event) {
  Transition transition(state, committed);
  std::visit(transition, event);
  return std::move(transition).finish();
}

}  // namespace corv::shell::recovery
