// When a window recovers its page by itself: which failed loads are worth retrying and
// which page of the window's own a failed load gets, how long to wait between retries, and
// how many crashes of its web process it reloads.
#pragma once

#include <glib.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>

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

 private:
  size_t reloads_;
  Clock::duration period_;
  std::deque<Clock::time_point> recent_;
};

}  // namespace corv::shell
