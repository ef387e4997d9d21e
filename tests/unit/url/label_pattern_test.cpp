#include <gtest/gtest.h>

#include "platform/url/label_pattern.hpp"

namespace corv::url {
namespace {

struct Case {
  const char* glob;
  const char* label;
  bool matches;
};

TEST(LabelPattern, MatchesTheWholeLabelCaseSensitively) {
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "xmain", false},
      {"main", "", false},
      {"", "", true},
      {"*", "", true},
      {"*", "anything", true},
      {"win-*", "win-1", true},
      {"win-*", "win-", true},
      {"win-*", "win", false},
      {"*-settings", "app-settings", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"?", "x", true},
      {"?", "", false},
      {"?", "xy", false},
      {"tab-[0-9]", "tab-7", true},
      {"tab-[0-9]", "tab-x", false},
      {"tab-[!0-9]", "tab-x", true},
      {"tab-[^0-9]", "tab-7", false},
      {"[]]", "]", true},
      {"[a\\-z]", "-", true},
      {"[a\\-z]", "b", false},
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"a\\?", "a?", true},
      {"a\\?", "ab", false},
  };
  for (const Case& c : cases) {
    auto pattern = LabelPattern::compile(c.glob);
    ASSERT_TRUE(pattern.ok()) << c.glob << ": " << pattern.error();
    EXPECT_EQ(pattern->matches(c.label), c.matches) << c.glob << " vs " << c.label;
  }
}

TEST(LabelPattern, MalformedGlobsAreCompileErrors) {
  for (const char* glob : {"main\\", "[abc", "[", "[!", "a]", "[z-a]"}) {
    auto pattern = LabelPattern::compile(glob);
    EXPECT_FALSE(pattern.ok()) << glob;
    if (!pattern.ok()) {
      EXPECT_NE(pattern.error().find(glob), std::string::npos);
    }
  }
}

TEST(LabelPattern, StarsDoNotBacktrackExponentially) {
  auto pattern = LabelPattern::compile(std::string(40, '*') + std::string(1, 'b'));
  ASSERT_TRUE(pattern.ok());
  EXPECT_FALSE(pattern->matches(std::string(10000, 'a')));
  auto many = LabelPattern::compile("*a*a*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(many.ok());
  EXPECT_FALSE(many->matches(std::string(5000, 'a')));
}

}  // namespace
}  // namespace corv::url
