#include "platform/shell/recovery/recovery_policy.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <string_view>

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
