/*
 * Tests UrlPattern in two ways: compile_origin on origin-style text, and compile followed by exec
 * or matches on full patterns. expect_matches parses each URL and checks matches() against the
 * expected outcome. The origin tests show which URLs an origin admits and how partial text is
 * completed. Further tests cover text that must fail to compile, the groups that exec captures,
 * and a failing match that must still finish.
 */
#include <gtest/gtest.h>

#include "platform/url/url_pattern.hpp"

namespace corv::url {
namespace {

// One URL to try against a pattern, with the expected outcome.
struct MatchCase {
  const char* url;
  bool matches;
};

// ASSERT_TRUE returns from this helper, so a URL that fails to parse also skips the rest of the
// list.
void expect_matches(const UrlPattern& pattern, std::initializer_list<MatchCase> cases) {
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(pattern.source()) + " against " + c.url);
    auto url = parse(c.url);
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(pattern.matches(url.value()), c.matches);
  }
}

// The origin admits any path, query, fragment or credentials. An explicit default port, ":443",
// matches, and the host matches regardless of letter case. Another port or scheme, a subdomain, or
// a host that only starts with the origin's host is rejected.
TEST(RemotePattern, ProductOriginAdmitsItsWholeOriginOnly) {
  auto pattern = UrlPattern::compile_origin("https://app.corvantile.com");
  ASSERT_TRUE(pattern.ok()) << pattern.error();
  EXPECT_EQ(pattern->source(), "https://app.corvantile.com");
  expect_matches(pattern.value(), {
                                      {"https://app.corvantile.com/any/path?q#f", true},
                                      {"https://app.corvantile.com:443/", true},
                                      {"https://app.corvantile.com", true},
                                      {"https://APP.corvantile.com/x", true},
                                      {"https://user:pw@app.corvantile.com/", true},
                                      {"https://app.corvantile.com:8443/", false},
                                      {"http://app.corvantile.com/", false},
                                      {"https://x.app.corvantile.com/", false},
                                      {"https://app.corvantile.com.evil.example/", false},
                                      {"wss://app.corvantile.com/", false},
                                  });
}

TEST(RemotePattern, DevelopmentOriginAdmitsOnlyItsPort) {
  auto pattern = UrlPattern::compile_origin("http://localhost:3000");
  ASSERT_TRUE(pattern.ok()) << pattern.error();
  expect_matches(pattern.value(), {
                                      {"http://localhost:3000/a", true},
                                      {"http://localhost:3000/", true},
                                      {"http://localhost:3000/a/b?c=d#e", true},
                                      {"http://localhost:3001/", false},
                                      {"http://localhost/", false},
                                      {"https://localhost:3000/", false},
                                      {"http://127.0.0.1:3000/", false},
                                  });
}

TEST(RemotePattern, CompletionsKeepWhatTheTextGives) {
  // A "/" path is completed like no path; any other path, query or fragment is kept.
  auto slash = UrlPattern::compile_origin("https://a.example/");
  ASSERT_TRUE(slash.ok());
  expect_matches(slash.value(), {{"https://a.example/deep/path?x", true}});

  auto path = UrlPattern::compile_origin("https://a.example/app/*");
  ASSERT_TRUE(path.ok());
  expect_matches(path.value(),
                 {{"https://a.example/app/x?y#z", true}, {"https://a.example/other", false}});

  auto query = UrlPattern::compile_origin("https://a.example/p?mode=x");
  ASSERT_TRUE(query.ok()) << query.error();
  expect_matches(query.value(), {{"https://a.example/p?mode=x#f", true},
                                 {"https://a.example/p?mode=y", false},
                                 {"https://a.example/q?mode=x", false}});

  auto any_port = UrlPattern::compile_origin("https://a.example:*");
  ASSERT_TRUE(any_port.ok());
  expect_matches(any_port.value(),
                 {{"https://a.example:8443/", true}, {"https://a.example/", true}});

  auto wildcard_host = UrlPattern::compile_origin("https://*.example.com");
  ASSERT_TRUE(wildcard_host.ok());
  expect_matches(wildcard_host.value(),
                 {{"https://a.example.com/", true}, {"https://example.com/", false}});
}

// These texts are only required to fail. The message is checked only for the "+" repeat modifier
// below.
TEST(RemotePattern, BadOrUnsupportedTextIsACompileError) {
  const char* cases[] = {
      "app.corvantile.com",                // no scheme
      "https://app.corvantile.com:99999",  // port out of range
      "https://ex ample.com",              // not a host
      "https://example.com/:id?",          // optional group: unsupported
      "https://example.com/*?q",           // "?" after "*" is a modifier, not a query
      "https://example.com/(\\d+)",        // regular expression: unsupported
      "https://example.com/:a/:a",         // duplicate group name
      "https://example.com/{",             // unclosed group
  };
  for (const char* text : cases) {
    auto pattern = UrlPattern::compile_origin(text);
    EXPECT_FALSE(pattern.ok()) << text;
  }
  auto unsupported = UrlPattern::compile_origin("https://example.com/:id+");
  ASSERT_FALSE(unsupported.ok());
  EXPECT_NE(unsupported.error().find("is not supported"), std::string::npos) << unsupported.error();
}

// The hostname wildcard spans dots and captures "a.b". ":section" captures one segment, "docs",
// and the trailing "*" captures "x/y.html" across a slash; only the named group's name is checked.
TEST(UrlPatternMatch, GroupsCaptureLikeARegularExpression) {
  auto pattern = UrlPattern::compile("https://*.example.com/:section/*");
  ASSERT_TRUE(pattern.ok()) << pattern.error();
  auto result = pattern->exec("https://a.b.example.com/docs/x/y.html");
  ASSERT_TRUE(result.has_value());
  const auto& host = (*result)[UrlComponent::Hostname];
  ASSERT_EQ(host.groups.size(), 1u);
  EXPECT_EQ(host.groups[0].second, "a.b");
  const auto& path = (*result)[UrlComponent::Pathname];
  ASSERT_EQ(path.groups.size(), 2u);
  EXPECT_EQ(path.groups[0],
            std::make_pair(std::string("section"), std::optional<std::string>("docs")));
  EXPECT_EQ(path.groups[1].second, "x/y.html");
  // "/docs" has no slash after the section, and the pattern requires one before "*", so exec
  // returns no result.
  EXPECT_FALSE(pattern->exec("https://a.example.com/docs"));
}

TEST(UrlPatternMatch, FailingMatchWithManyWildcardsOnALongInputTerminates) {
  // Memoised matching: no exponential backtracking on a failing match.
  std::string text = "https://h.example/";
  for (int i = 0; i < 30; ++i) text += "*a";
  auto pattern = UrlPattern::compile(text + "b");
  ASSERT_TRUE(pattern.ok()) << pattern.error();
  auto url = parse("https://h.example/" + std::string(3000, 'a'));
  ASSERT_TRUE(url.ok());
  EXPECT_FALSE(pattern->matches(url.value()));
}

}  // namespace
}  // namespace corv::url
