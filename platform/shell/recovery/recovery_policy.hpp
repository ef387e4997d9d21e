// When a window recovers its page by itself: which failed loads are worth retrying and
// which page of the window's own a failed load gets, how long to wait between retries, how
// many crashes of its web process it reloads, and the recovery itself as a state machine
// that turns what happened to the view into what to do about it.
#pragma once

#include <glib.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/shell/recovery/status_pages.hpp"

namespace corv::shell {

// A top-level load that failed for a reason that can go away by itself: the name could
// not be resolved, the connection was refused, reset or timed out, the network or host
// was unreachable, or WebKit's network process ended under it. A certificate error, a
// cancelled load or a server's own error answer is not one of them.
bool is_transient_load_failure(GQuark domain, int code);

// The page for a failed top-level load that was sent on `redirects` times; nothing for a
// load that was cancelled or stopped by a policy decision (one that became a download, say).
std::optional<StatusKind> status_for_failed_load(GQuark domain, int code, unsigned redirects);

// The wait before retry number `attempt` (0 for the first): 1, 2, 4 ... 60 seconds.
std::chrono::seconds retry_delay(unsigned attempt);

enum class CrashAction {
  Reload,       // load the page again
  StopWorking,  // the page keeps crashing: it is not reloaded by itself any more
};

// Bounds the reloads after crashes, so a page that crashes at once again does not loop.
// Only crashes within the last `period` count; a new budget starts afresh.
class CrashBudget {
 public:
  using Clock = std::chrono::steady_clock;
  explicit CrashBudget(size_t reloads = 2, Clock::duration period = std::chrono::seconds(60))
      : reloads_(reloads), period_(period) {}

  CrashAction on_crash(Clock::time_point now);

  bool operator==(const CrashBudget&) const = default;

 private:
  size_t reloads_;
  Clock::duration period_;
  std::deque<Clock::time_point> recent_;
};

namespace recovery {

// The states of a window's recovery, with what each one needs to remember.
struct Working {  // crashes are reloaded within the budget; a failure not retried is shown
  bool operator==(const Working&) const = default;
};
struct Retrying {  // the unreachable page stands in for a URL that is tried again
  std::string target;
  std::string page;  // the unreachable page
  unsigned attempt = 0;
  bool operator==(const Retrying&) const = default;
};
// The page kept crashing: a page of the window's own stands in for it until the user asks
// for the page again (its "Reload") or the window is shown.
struct LastResort {
  std::string page;           // the last-resort page
  std::string revive_target;  // the page it stands for
  bool operator==(const LastResort&) const = default;
};
struct LastResortAsked : LastResort {};    // its load was asked for and has not started
struct LastResortShown : LastResort {};    // its load started, or it shows
struct LastResortCrashed : LastResort {};  // it crashed too: the view stays blank
using Phase = std::variant<Working, Retrying, LastResortAsked, LastResortShown, LastResortCrashed>;

struct State {
  Phase phase;
  std::string start_uri;   // loaded when the view crashed before it showed any page
  unsigned redirects = 0;  // of the load under way
  CrashBudget crashes;
  bool operator==(const State&) const = default;
};

// What happened to the view. Events that depend on whether a load is under way carry it.
struct LoadStarted {};  // also the button of a page of the window's own: it loads its target
struct Redirected {};
struct Committed {};
struct LoadFailed {  // a top-level load; an untrusted certificate comes as G_TLS_ERROR
  GQuark domain = 0;
  int code = 0;
  std::optional<std::string> uri;
};
struct Crashed {
  bool by_program = false;  // ended on the program's request: nothing to recover
  CrashBudget::Clock::time_point now;
};
struct ConnectivityBack {
  bool loading = false;
};
struct RetryTimerFired {
  bool loading = false;
};
struct Revive {};     // the window is being shown to the user
struct Destroyed {};  // the view loads nothing more
using Event = std::variant<LoadStarted, Redirected, Committed, LoadFailed, Crashed,
                           ConnectivityBack, RetryTimerFired, Revive, Destroyed>;

// What to do about it, in order.
struct LoadUri {
  std::string uri;
  bool operator==(const LoadUri&) const = default;
};
struct Reload {  // the current history entry, so the history stays as it was
  bool operator==(const Reload&) const = default;
};
// Replaces the page `from` in the history with `to`, unless another page took its place.
struct ReplacePage {
  std::string from;
  std::string to;
  bool operator==(const ReplacePage&) const = default;
};
// Lets the page of the window's own shown end its "trying" state, if it is still `page`.
struct TellTryFailed {
  std::string page;
  bool operator==(const TellTryFailed&) const = default;
};
struct ScheduleRetry {  // in place of any retry scheduled before
  std::chrono::seconds delay;
  bool operator==(const ScheduleRetry&) const = default;
};
struct CancelRetry {
  bool operator==(const CancelRetry&) const = default;
};
struct WatchNetwork {  // connectivity coming back is the moment to retry
  bool operator==(const WatchNetwork&) const = default;
};
struct UnwatchNetwork {
  bool operator==(const UnwatchNetwork&) const = default;
};
struct Trace {  // a line of the test builds' load trace
  std::string line;
  bool operator==(const Trace&) const = default;
};
using Action = std::variant<LoadUri, Reload, ReplacePage, TellTryFailed, ScheduleRetry, CancelRetry,
                            WatchNetwork, UnwatchNetwork, Trace>;

struct Step {
  State state;
  std::vector<Action> actions;
  bool handled = false;  // a failed load: a page of the window's own shows it
};

// The recovery's one transition. `committed` is the URI of the page the view shows, as it
// committed (for Committed, the new one).
Step step(const State& state, std::string_view committed, const Event& event);

}  // namespace recovery

}  // namespace corv::shell
