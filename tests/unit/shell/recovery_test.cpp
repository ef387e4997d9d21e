/*
 * Tests the load-recovery rules of a window: which load errors count as transient, the doubling
 * retry delay, the crash budget, the status pages with their URLs and HTML, and recovery::step,
 * which turns a state, the URL the view committed and an event into a new state, a list of actions
 * and a handled flag. The step tests are tables of Row that check runs one row at a time,
 * comparing the state, the actions rendered by describe and the flag. The builders in, retrying,
 * crashed_at and page_of make states from the fixed start URL kStart and fixed times after kNow,
 * so expected states are built the same way as the inputs.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/shell/recovery/recovery_policy.hpp"
#include "platform/shell/recovery/status_pages.hpp"

namespace corv::shell {
namespace {

// A code counts only together with its domain: the same I/O code under WebKitNetworkError is not
// transient, and a zero domain is not either.
TEST(TransientLoadFailure, NetworkFailuresAreRetriedOthersAreNot) {
  struct Case {
    GQuark domain;
    int code;
    bool transient;
  };
  // The first five were measured: what WebKit reports offline, for a refused, reset or
  // unrouted connection and for a certificate it does not trust.
  const Case cases[] = {
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, true},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, true},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, true},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, true},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, false},
      // Measured too: a load under way when WebKit's network process was killed.
      {g_quark_from_static_string("WebKitErrorDomain"), 300, true},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, true},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, true},
      {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, true},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_INTERNAL, false},
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, false},
      {G_IO_ERROR, G_IO_ERROR_NOT_FOUND, false},
      {G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, false},
      {G_TLS_ERROR, G_TLS_ERROR_NOT_TLS, false},
      {G_TLS_ERROR, G_TLS_ERROR_MISC, false},
      // Codes of the network errors belong to the I/O domain only.
      {g_quark_from_static_string("WebKitNetworkError"), G_IO_ERROR_CONNECTION_REFUSED, false},
      {g_quark_from_static_string("WebKitPolicyError"), 102, false},  // became a download
      {g_quark_from_static_string("WebKitNetworkError"), 300, false},
      {g_quark_from_static_string("WebKitErrorDomain"), 302, false},
      {0, G_IO_ERROR_TIMED_OUT, false},
  };
  // On failure the domain name and code identify the row, since the table has no names.
  for (const Case& c : cases) {
    EXPECT_EQ(is_transient_load_failure(c.domain, c.code), c.transient)
        << g_quark_to_string(c.domain) << " " << c.code;
  }
}

// The delay doubles per attempt from one second, so attempt 6 would be 64 seconds and is held at
// the 60-second cap, as are all later attempts.
TEST(RetryDelay, DoublesFromOneSecondUpToAMinute) {
  std::vector<long> seconds;
  for (unsigned attempt = 0; attempt < 9; ++attempt)
    seconds.push_back(retry_delay(attempt).count());
  EXPECT_EQ(seconds, (std::vector<long>{1, 2, 4, 8, 16, 32, 60, 60, 60}));
  EXPECT_EQ(retry_delay(40).count(), 60);  // no overflow of the doubling
  // The largest unsigned attempt still yields the 60-second cap.
  EXPECT_EQ(retry_delay(~0u).count(), 60);
}

// A budget of two reloads per 60-second period: crashes at t and t+1 s reload, and the third at
// t+2 s and each later one inside the period give StopWorking.
TEST(CrashBudget, ReloadsTwiceThenStopsWorking) {
  CrashBudget budget(2, std::chrono::seconds(60));
  // Times are fixed points one hour after the clock's epoch, so the test never reads the real
  // clock.
  auto t = CrashBudget::Clock::time_point{} + std::chrono::hours(1);
  EXPECT_EQ(budget.on_crash(t), CrashAction::Reload);
  EXPECT_EQ(budget.on_crash(t + std::chrono::seconds(1)), CrashAction::Reload);
  EXPECT_EQ(budget.on_crash(t + std::chrono::seconds(2)), CrashAction::StopWorking);
  EXPECT_EQ(budget.on_crash(t + std::chrono::seconds(3)), CrashAction::StopWorking);
  // A fresh budget, as the window takes when it is shown again, reloads again.
  budget = CrashBudget(2, std::chrono::seconds(60));
  EXPECT_EQ(budget.on_crash(t + std::chrono::seconds(4)), CrashAction::Reload);
}

TEST(CrashBudget, CrashesOutsideThePeriodNoLongerCount) {
  CrashBudget budget(2, std::chrono::seconds(60));
  auto t = CrashBudget::Clock::time_point{} + std::chrono::hours(1);
  // A page that crashes now and then, but runs in between, is reloaded every time.
  for (int i = 0; i < 10; ++i) {
    // Crashes 31 seconds apart: the crash at 31·i has only the one at 31·(i−1) within the 60
    // seconds before it, since 62 seconds back lies outside, so the count never reaches three.
    EXPECT_EQ(budget.on_crash(t + std::chrono::seconds(31 * i)), CrashAction::Reload) << i;
  }
  // The third crash within one period falls back.
  auto later = t + std::chrono::hours(1);
  // One hour on, every earlier crash is outside the period; +0, +30 and +59 s fall within one
  // 60-second span, so the third stops.
  EXPECT_EQ(budget.on_crash(later), CrashAction::Reload);
  EXPECT_EQ(budget.on_crash(later + std::chrono::seconds(30)), CrashAction::Reload);
  EXPECT_EQ(budget.on_crash(later + std::chrono::seconds(59)), CrashAction::StopWorking);
}

// The kind becomes the path and the whole target becomes the url value, percent-encoded down to
// its own '%', so "%20" in the target turns into "%2520" and the target's query and fragment
// cannot mix with the status URL's own.
TEST(StatusPage, UrlCarriesKindAndTargetAsOneQueryValue) {
  EXPECT_EQ(status_page_url({StatusKind::Unreachable, "http://localhost:3000/a?b=c&d=e#f"}),
            "corvantile-status://localhost/unreachable"
            "?url=http%3A%2F%2Flocalhost%3A3000%2Fa%3Fb%3Dc%26d%3De%23f");
  EXPECT_EQ(status_page_url({StatusKind::Stopped, "https://x.example/%20\"<>"}),
            "corvantile-status://localhost/stopped?url=https%3A%2F%2Fx.example%2F%2520%22%3C%3E");
  // Round trip for every kind over targets with their own url parameter, an encoded fragment and
  // raw non-ASCII bytes: read_status_page_url must give back the exact kind and target.
  for (StatusKind kind : {StatusKind::Unreachable, StatusKind::Insecure, StatusKind::RedirectLoop,
                          StatusKind::Failed, StatusKind::Stopped}) {
    for (const char* target : {"https://a.example/", "http://h:1/p?q=1&url=x#frag%41",
                               "https://\xC3\xA9.example/\xE2\x80\xA8"}) {
      auto page = read_status_page_url(status_page_url({kind, target}));
      ASSERT_TRUE(page) << target;
      EXPECT_EQ(page->kind, kind);
      EXPECT_EQ(page->target, target);
    }
  }
}

// Rejected: the empty string, the local scheme even with a matching path and query, a missing or
// empty url value, an unknown kind, another host and another scheme.
TEST(StatusPage, RecognisesOnlyItsOwnUrls) {
  for (const char* url :
       {"", "corvantile-local://localhost/index.html",
        "corvantile-local://localhost/.shell/unreachable.html?url=a",
        "corvantile-status://localhost/unreachable",
        "corvantile-status://localhost/unreachable?url=",
        "corvantile-status://localhost/other?url=a",
        "corvantile-status://elsewhere/unreachable?url=a", "https://x.example/unreachable?url=a"}) {
    EXPECT_FALSE(read_status_page_url(url)) << url;
  }
}

// Each kind has its heading, a phrase of its text and its button label; only Stopped says Reload,
// the others Try again.
TEST(StatusPage, SaysWhatWentWrongInPlainWordsWithOneButton) {
  struct Case {
    StatusKind kind;
    const char* heading;
    const char* words;  // a part of its text
    const char* button;
  };
  const Case cases[] = {
      {StatusKind::Unreachable, "Can\xE2\x80\x99t reach Corvantile", "keeps trying", "Try again"},
      {StatusKind::Insecure, "This connection is not secure", "certificate is not trusted",
       "Try again"},
      {StatusKind::RedirectLoop, "This page isn\xE2\x80\x99t working",
       "from one address to another", "Try again"},
      {StatusKind::Failed, "Can\xE2\x80\x99t open this page", "could not be loaded", "Try again"},
      {StatusKind::Stopped, "This page stopped working", "no longer reloads it", "Reload"},
  };
  for (const Case& c : cases) {
    // One target with a port serves all kinds, so the host check below looks for host and port
    // together.
    std::string page =
        status_page_html({c.kind, "https://app.example:8443/x"}, std::string("Corvantile"));
    SCOPED_TRACE(c.heading);
    EXPECT_NE(page.find(std::string("<h1>") + c.heading + "</h1>"), std::string::npos);
    EXPECT_NE(page.find(c.words), std::string::npos);
    EXPECT_NE(page.find(std::string("<button id=\"retry\" type=\"button\" autofocus>") + c.button +
                        "</button>"),
              std::string::npos);
    // The button loads what the page stands for in its place, and shows that it tries.
    EXPECT_NE(page.find("var target = \"https://app.example:8443/x\";"), std::string::npos);
    EXPECT_NE(page.find("button.disabled = true;"), std::string::npos);
    EXPECT_NE(page.find("location.replace(target)"), std::string::npos);
    // Each kind's page defines a function under the name kTryFailedFunction on window.
    EXPECT_NE(page.find(std::string("window.") + kTryFailedFunction + " = function"),
              std::string::npos);
    // The host is shown in bold for every kind but Stopped, whose page is not checked for it.
    if (c.kind != StatusKind::Stopped) {
      EXPECT_NE(page.find("<strong>app.example:8443</strong>"), std::string::npos);
    }
  }
}

// Name and target carry markup, a script end tag, an ampersand and words in the form @NAME@; all
// must end up as plain text.
TEST(StatusPage, NamesAndTargetsCannotBreakOutOfTheirPlace) {
  std::string page = status_page_html(
      {StatusKind::Unreachable, "https://h.example/</script><script>alert(1)</script>&@TEXT@"},
      std::string("A&B <x> @HEADING@ @TARGET@"));
  // The name is HTML-escaped into the heading, and the @...@ words in it stay as written, so
  // inserted text is not filled in a second time.
  EXPECT_NE(page.find("<h1>Can\xE2\x80\x99t reach A&amp;B &lt;x&gt; @HEADING@ @TARGET@</h1>"),
            std::string::npos);
  EXPECT_EQ(page.find("<x>"), std::string::npos);
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
  EXPECT_NE(page.find("\\u003c/script\\u003e\\u003cscript\\u003ealert(1)"), std::string::npos);
  // Equal counts of '<' and '>', a coarse check that escaping left no half tag.
  EXPECT_EQ(std::count(page.begin(), page.end(), '<') - std::count(page.begin(), page.end(), '>'),
            0);

  // Without a name the heading speaks of "the service"; an empty name gives the same page byte for
  // byte.
  std::string unnamed =
      status_page_html({StatusKind::Unreachable, "https://a.example/"}, std::nullopt);
  EXPECT_NE(unnamed.find("Can\xE2\x80\x99t reach the service"), std::string::npos);
  EXPECT_EQ(status_page_html({StatusKind::Unreachable, "https://a.example/"}, std::string()),
            unnamed);
  // A target without a host still reads as words.
  EXPECT_NE(status_page_html({StatusKind::Failed, "file:///x"}, std::nullopt)
                .find("<strong>this address</strong>"),
            std::string::npos);
}

// status_for_failed_load picks the page kind from the error and the redirect count of the failed
// load; cancelled loads and policy errors get no page.
TEST(StatusPage, EveryFailureButACancelledOrPolicyStoppedLoadGetsAPage) {
  struct Case {
    GQuark domain;
    int code;
    unsigned redirects;
    std::optional<StatusKind> page;
  };
  GQuark network = g_quark_from_static_string("WebKitNetworkError");
  GQuark policy = g_quark_from_static_string("WebKitPolicyError");
  GQuark none = g_quark_from_static_string("");
  // With an empty domain and code 0, 20 or more redirects give RedirectLoop and 19 give Failed,
  // while a refused connection stays Unreachable after 20 redirects: a known error kind outranks
  // the count.
  const Case cases[] = {
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, 0, StatusKind::Unreachable},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, 3, StatusKind::Unreachable},
      // Refused after a long chain of redirects is still a server that is down.
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, 20, StatusKind::Unreachable},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, 0, StatusKind::Insecure},
      {G_TLS_ERROR, G_TLS_ERROR_NOT_TLS, 0, StatusKind::Insecure},
      // Measured: WebKit's "Load cannot follow more than 20 redirections".
      {none, 0, 21, StatusKind::RedirectLoop},
      {none, 0, 20, StatusKind::RedirectLoop},
      {none, 0, 19, StatusKind::Failed},
      {G_IO_ERROR, G_IO_ERROR_NOT_FOUND, 0, StatusKind::Failed},
      {network, 399, 0, StatusKind::Failed},
      {network, 302, 0, std::nullopt},  // cancelled
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, 0, std::nullopt},
      {policy, 102, 0, std::nullopt},  // the load became a download
      {policy, 101, 0, std::nullopt},  // a URL WebKit does not show
  };
  for (const Case& c : cases) {
    EXPECT_EQ(status_for_failed_load(c.domain, c.code, c.redirects), c.page)
        << g_quark_to_string(c.domain) << " " << c.code << " after " << c.redirects;
  }
}

}  // namespace
}  // namespace corv::shell

namespace corv::shell::recovery {

// How a state reads in a failed check.
void PrintTo(const State& state, std::ostream* out) {
  // Writes the phase by its alternative type, then the redirect count, so a failed comparison of
  // State shows readable text.
  std::visit(
      [out](const auto& phase) {
        using P = std::decay_t<decltype(phase)>;
        if constexpr (std::is_same_v<P, Working>) {
          *out << "working";
        } else if constexpr (std::is_same_v<P, Retrying>) {
          *out << "retrying " << phase.target << " on " << phase.page << " attempt "
               << phase.attempt;
        } else {
          *out << (std::is_same_v<P, LastResortAsked>   ? "last-resort asked "
                   : std::is_same_v<P, LastResortShown> ? "last-resort shown "
                                                        : "last-resort crashed ")
               << phase.page << " for " << phase.revive_target;
        }
      },
      state.phase);
  *out << ", " << state.redirects << " redirects";
}

namespace {

using std::chrono::seconds;

// The state's start URL: what a crash loads, or what the last-resort page stands for, when no page
// has committed yet.
const std::string kStart = "http://localhost:3000/";
const std::string kA = "https://app.example/a";
const std::string kB = "https://other.example/b";
// Fixed base time for crashes, one hour after the clock's epoch.
const auto kNow = CrashBudget::Clock::time_point{} + std::chrono::hours(1);

// Built by status_page_url, so the expected URLs below follow its encoding exactly.
std::string page_of(StatusKind kind, const std::string& target) {
  return status_page_url({kind, target});
}
const std::string kUnreachableA = page_of(StatusKind::Unreachable, kA);
const std::string kUnreachableB = page_of(StatusKind::Unreachable, kB);
const std::string kStoppedA = page_of(StatusKind::Stopped, kA);

// A budget that saw crashes at these seconds after kNow.
CrashBudget crashed_at(std::initializer_list<int> times) {
  // Starts from a default budget and drops each on_crash result; only the recorded times matter,
  // so the result equals a budget that went through the same crashes in a step.
  CrashBudget budget;
  for (int at : times) budget.on_crash(kNow + seconds(at));
  return budget;
}

// State fields in order: phase, start URL, redirect count, crash budget; the defaults mean no
// redirects and no crashes.
State in(Phase phase, unsigned redirects = 0, CrashBudget crashes = CrashBudget()) {
  return State{std::move(phase), kStart, redirects, std::move(crashes)};
}
// A Retrying phase holds the target, the URL of its unreachable page and the attempt number.
State retrying(const std::string& target, unsigned attempt) {
  return in(Retrying{target, page_of(StatusKind::Unreachable, target), attempt});
}

// Turns each action into a short string so a row compares the whole action list at once; a new
// Action alternative needs its own branch here.
std::string describe(const Action& action) {
  return std::visit(
      [](const auto& a) -> std::string {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, LoadUri>) return "load " + a.uri;
        if constexpr (std::is_same_v<A, Reload>) return "reload";
        if constexpr (std::is_same_v<A, ReplacePage>) return "replace " + a.from + " -> " + a.to;
        if constexpr (std::is_same_v<A, TellTryFailed>) return "tell-try-failed " + a.page;
        if constexpr (std::is_same_v<A, ScheduleRetry>) {
          return "schedule " + std::to_string(a.delay.count()) + "s";
        }
        if constexpr (std::is_same_v<A, CancelRetry>) return "cancel-retry";
        if constexpr (std::is_same_v<A, WatchNetwork>) return "watch-network";
        if constexpr (std::is_same_v<A, UnwatchNetwork>) return "unwatch-network";
        if constexpr (std::is_same_v<A, Trace>) return "trace " + a.line;
      },
      action);
}

// committed is the second input to step; handled stays false unless a row sets it.
struct Row {
  const char* what;
  State before;
  std::string committed;  // what the view shows, as it committed
  Event event;
  State after;
  std::vector<std::string> actions;
  bool handled = false;
};

void check(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row starts from its own before state, so rows do not depend on one another.
    Step step = recovery::step(row.before, row.committed, row.event);
    EXPECT_EQ(step.state, row.after);
    std::vector<std::string> actions;
    for (const Action& action : step.actions) actions.push_back(describe(action));
    EXPECT_EQ(actions, row.actions);
    EXPECT_EQ(step.handled, row.handled);
  }
}

// A transient failure, a refused connection, for the given URI.
LoadFailed refused(const std::string& uri) {
  return LoadFailed{G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, uri};
}
// A failure that is not transient, for the given URI.
LoadFailed not_found(const std::string& uri) {
  return LoadFailed{G_IO_ERROR, G_IO_ERROR_NOT_FOUND, uri};
}

// Committing the unreachable page of the retried target keeps the retry; committing the target
// itself or another URL ends it by tracing stopped, cancelling the timer and unwatching the
// network, in that order.
TEST(RecoverySteps, CommitsEndTheRetriesOfAnotherPage) {
  check({
      {"a page commits", in(Working{}), kA, Committed{}, in(Working{}), {"trace committed " + kA}},
      {"the unreachable page commits",
       retrying(kA, 3),
       kUnreachableA,
       Committed{},
       retrying(kA, 3),
       {"trace committed " + kUnreachableA}},
      {"the retried page commits",
       retrying(kA, 3),
       kA,
       Committed{},
       in(Working{}),
       {"trace committed " + kA, "trace stopped " + kA, "cancel-retry", "unwatch-network"}},
      {"the user went elsewhere",
       retrying(kA, 3),
       kB,
       Committed{},
       in(Working{}),
       {"trace committed " + kB, "trace stopped " + kA, "cancel-retry", "unwatch-network"}},
  });
}

// A transient failure starts a retry at attempt 0 with a network watch and a one-second timer; its
// status page is loaded, replaces a status page already shown, or is told the try failed when it
// is the committed page.
TEST(RecoverySteps, EachKindOfFailureGetsItsPageAndOnlyUnreachableIsRetried) {
  const std::string insecure_b = page_of(StatusKind::Insecure, kB);
  const std::string failed_b = page_of(StatusKind::Failed, kB);
  GQuark webkit_network = g_quark_from_static_string("WebKitNetworkError");
  // A repeated failure of the retried target only tells the page, with no new timer; a failure of
  // another URL ends the old retry before a new one starts; failures that are not transient load
  // their page and end any retry; cancelled, download and no-URI failures only trace, leave any
  // retry running and return handled false.
  check({
      // The redirects are of the load that failed; the next load starts counting again.
      {"unreachable",
       in(Working{}, 2),
       kB,
       refused(kA),
       in(Retrying{kA, kUnreachableA, 0}, 2),
       {"trace failed " + kA + " retrying", "load " + kUnreachableA, "watch-network",
        "schedule 1s"},
       true},
      {"the load timed out",
       in(Working{}),
       kA,
       LoadFailed{G_IO_ERROR, G_IO_ERROR_TIMED_OUT, kB},
       retrying(kB, 0),
       {"trace failed " + kB + " retrying", "load " + kUnreachableB, "watch-network",
        "schedule 1s"},
       true},
      {"unreachable in place of a page of the window's own",
       in(Working{}),
       failed_b,
       refused(kA),
       retrying(kA, 0),
       {"trace failed " + kA + " retrying", "replace " + failed_b + " -> " + kUnreachableA,
        "watch-network", "schedule 1s"},
       true},
      {"a retry failed again: retries go on as scheduled",
       retrying(kA, 2),
       kUnreachableA,
       refused(kA),
       retrying(kA, 2),
       {"trace failed " + kA + " retrying", "tell-try-failed " + kUnreachableA},
       true},
      {"the unreachable page shows with no retry under way",
       in(Working{}),
       kUnreachableA,
       refused(kA),
       retrying(kA, 0),
       {"trace failed " + kA + " retrying", "tell-try-failed " + kUnreachableA, "watch-network",
        "schedule 1s"},
       true},
      {"another URL fails while retrying",
       retrying(kA, 4),
       kUnreachableA,
       refused(kB),
       retrying(kB, 0),
       {"trace failed " + kB + " retrying", "trace stopped " + kA, "cancel-retry",
        "unwatch-network", "replace " + kUnreachableA + " -> " + kUnreachableB, "watch-network",
        "schedule 1s"},
       true},
      {"insecure",
       in(Working{}),
       kA,
       LoadFailed{G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, kB},
       in(Working{}),
       {"trace failed " + kB + " not-retried", "load " + insecure_b},
       true},
      {"insecure again after its try",
       in(Working{}),
       insecure_b,
       LoadFailed{G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, kB},
       in(Working{}),
       {"trace failed " + kB + " not-retried", "tell-try-failed " + insecure_b},
       true},
      {"redirect loop",
       in(Working{}, 20),
       kA,
       LoadFailed{g_quark_from_static_string(""), 0, kB},
       in(Working{}, 20),
       {"trace failed " + kB + " not-retried", "load " + page_of(StatusKind::RedirectLoop, kB)},
       true},
      {"other failure",
       in(Working{}, 19),
       kA,
       not_found(kB),
       in(Working{}, 19),
       {"trace failed " + kB + " not-retried", "load " + failed_b},
       true},
      {"other failure while retrying",
       retrying(kA, 1),
       kUnreachableA,
       not_found(kB),
       in(Working{}),
       {"trace failed " + kB + " not-retried", "trace stopped " + kA, "cancel-retry",
        "unwatch-network", "replace " + kUnreachableA + " -> " + failed_b},
       true},
      {"cancelled",
       retrying(kA, 1),
       kUnreachableA,
       LoadFailed{webkit_network, 302, kA},
       retrying(kA, 1),
       {"trace failed " + kA + " not-retried"}},
      {"became a download",
       in(Working{}),
       kA,
       LoadFailed{g_quark_from_static_string("WebKitPolicyError"), 102, kB},
       in(Working{}),
       {"trace failed " + kB + " not-retried"}},
      {"no URI",
       in(Working{}),
       kA,
       LoadFailed{G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, {}},
       in(Working{}),
       {"trace failed  not-retried"}},
  });
}

// When the timer fires with the unreachable page committed and no load under way, the target
// replaces that page and the next delay follows the new attempt (1 gives 2 s, 6 gives 60 s); while
// a load runs or before the page showed, only the attempt and timer advance.
TEST(RecoverySteps, RetriesComeOnTheTimerAndWhenConnectivityIsBack) {
  // Connectivity back resets the attempt to 0 with a one-second timer; with nothing retried both
  // events do nothing, and Destroyed ends the retry.
  check({
      {"timer",
       retrying(kA, 0),
       kUnreachableA,
       RetryTimerFired{false},
       retrying(kA, 1),
       {"trace retry " + kA, "replace " + kUnreachableA + " -> " + kA, "schedule 2s"}},
      {"timer while a load is under way",
       retrying(kA, 5),
       kUnreachableA,
       RetryTimerFired{true},
       retrying(kA, 6),
       {"schedule 60s"}},
      {"timer before the unreachable page showed",
       retrying(kA, 0),
       kB,
       RetryTimerFired{false},
       retrying(kA, 1),
       {"schedule 2s"}},
      {"timer with nothing to retry", in(Working{}), kA, RetryTimerFired{false}, in(Working{}), {}},
      {"connectivity back",
       retrying(kA, 5),
       kUnreachableA,
       ConnectivityBack{false},
       retrying(kA, 0),
       {"trace retry " + kA, "replace " + kUnreachableA + " -> " + kA, "schedule 1s"}},
      {"connectivity back while a load is under way",
       retrying(kA, 5),
       kUnreachableA,
       ConnectivityBack{true},
       retrying(kA, 0),
       {"schedule 1s"}},
      {"connectivity back with nothing to retry",
       in(Working{}),
       kA,
       ConnectivityBack{false},
       in(Working{}),
       {}},
      {"the view goes",
       retrying(kA, 2),
       kUnreachableA,
       Destroyed{},
       in(Working{}),
       {"trace stopped " + kA, "cancel-retry", "unwatch-network"}},
  });
}

// LoadStarted resets the redirect count and Redirected adds one. A load while the stopped page is
// committed is its Reload button and revives with a fresh budget, except while that page was only
// asked for: then the load is the page itself arriving.
TEST(RecoverySteps, LoadsStartedByTheButtonsOfTheWindowsOwnPages) {
  // Crashes at 0, 1 and 2 s: a budget already past its two reloads.
  CrashBudget spent = crashed_at({0, 1, 2});
  check({
      {"a load starts", in(Working{}, 5), kA, LoadStarted{}, in(Working{}), {}},
      {"a redirect", in(Working{}, 3), kA, Redirected{}, in(Working{}, 4), {}},
      {"Try again on the unreachable page",
       retrying(kA, 2),
       kUnreachableA,
       LoadStarted{},
       retrying(kA, 2),
       {}},
      {"Reload on the last-resort page",
       in(LastResortShown{{kStoppedA, kA}}, 0, spent),
       kStoppedA,
       LoadStarted{},
       in(Working{}),
       {"trace revived " + kA}},
      {"the last-resort page's own load is not its Reload",
       in(LastResortAsked{{kStoppedA, kA}}, 0, spent),
       kStoppedA,
       LoadStarted{},
       in(LastResortShown{{kStoppedA, kA}}, 0, spent),
       {}},
      {"a load while another page shows",
       in(LastResortShown{{kStoppedA, kA}}, 0, spent),
       kB,
       LoadStarted{},
       in(LastResortShown{{kStoppedA, kA}}, 0, spent),
       {}},
  });
}

// Within the budget a crash reloads the committed page, or loads kStart when none committed, and
// keeps any retry. Once spent, the last-resort page is asked for the committed target, the target
// behind a status page, or kStart, after any retry is ended.
TEST(RecoverySteps, CrashesReloadWithinTheBudgetThenTheLastResortPageStandsIn) {
  const std::string failed_b = page_of(StatusKind::Failed, kB);
  const std::string stopped_b = page_of(StatusKind::Stopped, kB);
  // Crashes at 0 and 1 s, so the crash at 2 s is the third inside 60 seconds.
  CrashBudget twice = crashed_at({0, 1});
  // false marks a crash the program did not cause; the row with true leaves state and budget as
  // they were.
  Crashed crash{false, kNow + seconds(2)};
  // A crash of the last-resort page itself only records LastResortCrashed, with no reload.
  check({
      {"crash",
       in(Working{}),
       kA,
       crash,
       in(Working{}, 0, crashed_at({2})),
       {"trace crashed reload", "reload"}},
      {"crash before any page showed",
       in(Working{}),
       "",
       crash,
       in(Working{}, 0, crashed_at({2})),
       {"trace crashed reload", "load " + kStart}},
      {"ended by the program",
       in(Working{}, 0, twice),
       kA,
       Crashed{true, kNow + seconds(2)},
       in(Working{}, 0, twice),
       {}},
      {"crash while retrying",
       retrying(kA, 1),
       kUnreachableA,
       crash,
       in(Retrying{kA, kUnreachableA, 1}, 0, crashed_at({2})),
       {"trace crashed reload", "reload"}},
      {"the budget is spent",
       in(Working{}, 0, twice),
       kA,
       crash,
       in(LastResortAsked{{kStoppedA, kA}}, 0, crashed_at({0, 1, 2})),
       {"trace crashed stopped-working", "load " + kStoppedA}},
      {"spent while retrying",
       in(Retrying{kB, kUnreachableB, 3}, 0, twice),
       kUnreachableB,
       crash,
       in(LastResortAsked{{stopped_b, kB}}, 0, crashed_at({0, 1, 2})),
       {"trace crashed stopped-working", "trace stopped " + kB, "cancel-retry", "unwatch-network",
        "load " + stopped_b}},
      {"spent on a page of the window's own",
       in(Working{}, 0, twice),
       failed_b,
       crash,
       in(LastResortAsked{{stopped_b, kB}}, 0, crashed_at({0, 1, 2})),
       {"trace crashed stopped-working", "load " + stopped_b}},
      {"spent before any page showed",
       in(Working{}, 0, twice),
       "",
       crash,
       in(LastResortAsked{{page_of(StatusKind::Stopped, kStart), kStart}}, 0,
          crashed_at({0, 1, 2})),
       {"trace crashed stopped-working", "load " + page_of(StatusKind::Stopped, kStart)}},
      {"the last-resort page crashed",
       in(LastResortShown{{kStoppedA, kA}}),
       kStoppedA,
       crash,
       in(LastResortCrashed{{kStoppedA, kA}}),
       {"trace crashed last-resort-page"}},
  });
}

// Revive brings a stopped page back to Working with a fresh budget: the stopped page is replaced
// by its target when it is committed, otherwise the target is loaded; Working and Retrying states
// ignore it.
TEST(RecoverySteps, ShowingTheWindowRevivesAPageThatStoppedWorking) {
  // A spent budget, so the return to a fresh one shows in the expected states.
  CrashBudget spent = crashed_at({0, 1, 2});
  check({
      {"last-resort page shown",
       in(LastResortShown{{kStoppedA, kA}}, 0, spent),
       kStoppedA,
       Revive{},
       in(Working{}),
       {"trace revived " + kA, "replace " + kStoppedA + " -> " + kA}},
      {"last-resort page asked for, an earlier one shown",
       in(LastResortAsked{{kStoppedA, kA}}, 0, spent),
       kStoppedA,
       Revive{},
       in(Working{}),
       {"trace revived " + kA, "replace " + kStoppedA + " -> " + kA}},
      {"last-resort page not shown yet",
       in(LastResortAsked{{kStoppedA, kA}}, 0, spent),
       kA,
       Revive{},
       in(Working{}),
       {"trace revived " + kA, "load " + kA}},
      {"last-resort page crashed",
       in(LastResortCrashed{{kStoppedA, kA}}, 0, spent),
       kStoppedA,
       Revive{},
       in(Working{}),
       {"trace revived " + kA, "load " + kA}},
      {"a working page", in(Working{}, 0, spent), kA, Revive{}, in(Working{}, 0, spent), {}},
      {"a page being retried", retrying(kA, 2), kUnreachableA, Revive{}, retrying(kA, 2), {}},
  });
}

}  // namespace
}  // namespace corv::shell::recovery
