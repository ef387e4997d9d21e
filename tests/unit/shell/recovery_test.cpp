#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/shell/recovery_policy.hpp"
#include "platform/shell/unreachable_page.hpp"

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

TEST(CrashBudget, ReloadsTwiceThenFallsBackThenGivesUp) {
  CrashBudget budget(2, std::chrono::seconds(60));
  auto t = CrashBudget::Clock::time_point{} + std::chrono::hours(1);
  EXPECT_EQ(budget.on_crash(t), CrashAction::Reload);
  EXPECT_EQ(budget.on_crash(t + std::chrono::seconds(1)), CrashAction::Reload);
  EXPECT_EQ(budget.on_crash(t + std::chrono::seconds(2)), CrashAction::ShowFallback);
  EXPECT_EQ(budget.on_crash(t + std::chrono::seconds(3)), CrashAction::GiveUp);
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
  EXPECT_EQ(budget.on_crash(later + std::chrono::seconds(59)), CrashAction::ShowFallback);
}

TEST(UnreachablePage, UrlCarriesTheFailedUrlAsOneQueryValue) {
  EXPECT_EQ(unreachable_page_url("http://localhost:3000/a?b=c&d=e#f"),
            "corvantile-local://localhost/.shell/unreachable.html"
            "?url=http%3A%2F%2Flocalhost%3A3000%2Fa%3Fb%3Dc%26d%3De%23f");
  EXPECT_EQ(unreachable_page_url("https://x.example/%20\"<>"),
            "corvantile-local://localhost/.shell/unreachable.html"
            "?url=https%3A%2F%2Fx.example%2F%2520%22%3C%3E");
}

TEST(UnreachablePage, RecognisesOnlyItsOwnUrls) {
  EXPECT_TRUE(is_unreachable_page_url(unreachable_page_url("https://a.example/")));
  EXPECT_FALSE(is_unreachable_page_url("corvantile-local://localhost/index.html"));
  EXPECT_FALSE(is_unreachable_page_url("corvantile-local://localhost/.shell/unreachable.html"));
  EXPECT_FALSE(is_unreachable_page_url("https://x.example/.shell/unreachable.html?url=a"));
  EXPECT_FALSE(is_unreachable_page_url(""));
}

TEST(UnreachablePage, NamesTheAppEscapedAndOffersAFocusedTryAgain) {
  std::string page = unreachable_page_html(std::string("A&B <x> @HEADING@"));
  EXPECT_NE(page.find("<title>A&amp;B &lt;x&gt; &#64;HEADING&#64;</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1>Can\xE2\x80\x99t reach A&amp;B &lt;x&gt; &#64;HEADING&#64;</h1>"),
            std::string::npos);
  EXPECT_EQ(page.find("<x>"), std::string::npos);
  EXPECT_NE(page.find("<button id=\"retry\" type=\"button\" autofocus>Try again</button>"),
            std::string::npos);
  // Only http and https targets are loaded, and only by replacing the page.
  EXPECT_NE(page.find("url.protocol === \"https:\" || url.protocol === \"http:\""),
            std::string::npos);
  EXPECT_NE(page.find("location.replace(target.href)"), std::string::npos);

  std::string unnamed = unreachable_page_html(std::nullopt);
  EXPECT_NE(unnamed.find("Can\xE2\x80\x99t reach the service"), std::string::npos);
  EXPECT_EQ(unreachable_page_html(std::string()), unnamed);
}

}  // namespace
}  // namespace corv::shell
