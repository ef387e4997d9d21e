#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/shell/recovery/recovery_policy.hpp"
#include "platform/shell/recovery/status_pages.hpp"

namespace corv::shell {
namespace {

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
  for (const Case& c : cases) {
    EXPECT_EQ(is_transient_load_failure(c.domain, c.code), c.transient)
        << g_quark_to_string(c.domain) << " " << c.code;
  }
}

TEST(RetryDelay, DoublesFromOneSecondUpToAMinute) {
  std::vector<long> seconds;
  for (unsigned attempt = 0; attempt < 9; ++attempt)
    seconds.push_back(retry_delay(attempt).count());
  EXPECT_EQ(seconds, (std::vector<long>{1, 2, 4, 8, 16, 32, 60, 60, 60}));
  EXPECT_EQ(retry_delay(40).count(), 60);  // no overflow of the doubling
  EXPECT_EQ(retry_delay(~0u).count(), 60);
}

TEST(CrashBudget, ReloadsTwiceThenStopsWorking) {
  CrashBudget budget(2, std::chrono::seconds(60));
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
    EXPECT_EQ(budget.on_crash(t + std::chrono::seconds(31 * i)), CrashAction::Reload) << i;
  }
  // The third crash within one period falls back.
  auto later = t + std::chrono::hours(1);
  EXPECT_EQ(budget.on_crash(later), CrashAction::Reload);
  EXPECT_EQ(budget.on_crash(later + std::chrono::seconds(30)), CrashAction::Reload);
  EXPECT_EQ(budget.on_crash(later + std::chrono::seconds(59)), CrashAction::StopWorking);
}

TEST(StatusPage, UrlCarriesKindAndTargetAsOneQueryValue) {
  EXPECT_EQ(status_page_url({StatusKind::Unreachable, "http://localhost:3000/a?b=c&d=e#f"}),
            "corvantile-status://localhost/unreachable"
            "?url=http%3A%2F%2Flocalhost%3A3000%2Fa%3Fb%3Dc%26d%3De%23f");
  EXPECT_EQ(status_page_url({StatusKind::Stopped, "https://x.example/%20\"<>"}),
            "corvantile-status://localhost/stopped?url=https%3A%2F%2Fx.example%2F%2520%22%3C%3E");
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
    EXPECT_NE(page.find(std::string("window.") + kTryFailedFunction + " = function"),
              std::string::npos);
    if (c.kind != StatusKind::Stopped) {
      EXPECT_NE(page.find("<strong>app.example:8443</strong>"), std::string::npos);
    }
  }
}

TEST(StatusPage, NamesAndTargetsCannotBreakOutOfTheirPlace) {
  std::string page = status_page_html(
      {StatusKind::Unreachable, "https://h.example/</script><script>alert(1)</script>&@TEXT@"},
      std::string("A&B <x> @HEADING@ @TARGET@"));
  EXPECT_NE(page.find("<h1>Can\xE2\x80\x99t reach A&amp;B &lt;x&gt; @HEADING@ @TARGET@</h1>"),
            std::string::npos);
  EXPECT_EQ(page.find("<x>"), std::string::npos);
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
  EXPECT_NE(page.find("\\u003c/script\\u003e\\u003cscript\\u003ealert(1)"), std::string::npos);
  EXPECT_EQ(std::count(page.begin(), page.end(), '<') - std::count(page.begin(), page.end(), '>'),
            0);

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
