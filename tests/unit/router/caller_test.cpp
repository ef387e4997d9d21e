#include <gtest/gtest.h>

#include "platform/shell/channel/page_channel.hpp"
#include "platform/shell/local_pages/local_page_scheme.hpp"

namespace corv::shell {
namespace {

// How the router sees the caller: "local", the committed URL, or "none" (refused).
std::string seen(const CallerPage& page) {
  if (page.local) return "local";
  if (page.url) return page.url->href();
  return "none";
}

struct CallerCase {
  const char* committed;
  const char* sender;
  const char* expected;
};

TEST(CallerPage, JudgesByTheCommittedPageAndRefusesSendersOfAnotherOrigin) {
  const CallerCase cases[] = {
      {"corvantile-local://localhost/index.html", "corvantile-local://localhost/", "local"},
      {"corvantile-local://localhost/", "corvantile-local://localhost/other#x", "local"},
      // A late call of the page before the local one.
      {"corvantile-local://localhost/", "https://evil.example/", "none"},
      {"http://localhost:3000/app?q=1", "http://localhost:3000/app?q=1",
       "http://localhost:3000/app?q=1"},
      // The page moved within its origin (history API): still the committed URL.
      {"http://localhost:3000/", "http://localhost:3000/elsewhere#f", "http://localhost:3000/"},
      // A late call of the previous page, on another origin, in either direction.
      {"http://localhost:3000/", "http://localhost:3001/", "none"},
      {"https://app.corvantile.com/", "http://app.corvantile.com/", "none"},
      {"http://127.0.0.1:4000/", "http://localhost:4000/", "none"},
      // Opaque origins are never the same as anything.
      {"about:blank", "about:blank", "none"},
      {"data:text/html,x", "data:text/html,x", "none"},
      // The window's own pages (a failed load, a page that stopped working) have no access.
      {"corvantile-status://localhost/unreachable?url=x",
       "corvantile-status://localhost/unreachable?url=x", "none"},
      // Nothing committed yet, or nothing the URL parser accepts.
      {"", "http://localhost:3000/", "none"},
      {"http://localhost:3000/", "", "none"},
      {"http://localhost:3000/", "not a url", "none"},
      // A remote page is never local, whatever its scheme claims.
      {"http://localhost:3000/", "corvantile-local://localhost/", "none"},
      // Nor is a page of a scheme whose name only begins like the local one.
      {"corvantile-localx://localhost/", "corvantile-local://localhost/", "none"},
  };
  for (const CallerCase& c : cases) {
    SCOPED_TRACE(std::string(c.committed) + " <- " + c.sender);
    EXPECT_EQ(seen(caller_page(c.committed, c.sender)), c.expected);
  }
}

TEST(CallerPage, ViewIsWhatTheAdmissionRuleGets) {
  CallerPage local = caller_page("corvantile-local://localhost/", "corvantile-local://localhost/");
  ASSERT_TRUE(local.view());
  EXPECT_TRUE(local.view()->is_local());

  CallerPage remote = caller_page("http://localhost:3000/a", "http://localhost:3000/a");
  ASSERT_TRUE(remote.view());
  ASSERT_NE(remote.view()->remote_url(), nullptr);
  EXPECT_EQ(remote.view()->remote_url()->href(), "http://localhost:3000/a");

  EXPECT_FALSE(caller_page("http://localhost:3000/", "http://localhost:9/").view());
}

TEST(CallerPage, LocalSchemeIsTheOneThePlatformServes) {
  EXPECT_EQ(local_page_url("index.html"), "corvantile-local://localhost/index.html");
  EXPECT_EQ(seen(caller_page(local_page_url("/"), local_page_url("/index.html"))), "local");
}

}  // namespace
}  // namespace corv::shell
