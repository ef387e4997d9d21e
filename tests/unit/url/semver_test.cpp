#include <gtest/gtest.h>

#include "platform/url/semver.hpp"

namespace corv::url {
namespace {

TEST(SemVer, ParsesEveryPart) {
  auto v = parse_semver("1.22.333-alpha.0.x-y+build.007.z");
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 22u);
  EXPECT_EQ(v->patch, 333u);
  EXPECT_EQ(v->pre_release, (std::vector<std::string>{"alpha", "0", "x-y"}));
  // Build metadata may have leading zeros.
  EXPECT_EQ(v->build, (std::vector<std::string>{"build", "007", "z"}));
  EXPECT_EQ(v->to_string(), "1.22.333-alpha.0.x-y+build.007.z");
}

TEST(SemVer, RoundTripsValidVersions) {
  for (const char* text : {"0.0.0", "0.1.6", "10.20.30", "1.0.0-rc.1", "1.0.0+20130313144700",
                           "1.0.0-0A.is.legal", "18446744073709551615.0.0", "1.0.0--x"}) {
    auto v = parse_semver(text);
    ASSERT_TRUE(v.ok()) << text << ": " << v.error();
    EXPECT_EQ(v->to_string(), text);
  }
}

TEST(SemVer, RefusesWhatIsNotStrictSemVer) {
  for (const char* text : {"",
                           "1",
                           "1.2",
                           "1.2.3.4",
                           "01.2.3",
                           "1.02.3",
                           "1.2.03",
                           "v1.2.3",
                           " 1.2.3",
                           "1.2.3 ",
                           "1.2.3-",
                           "1.2.3+",
                           "1.2.3-01",
                           "1.2.3-a..b",
                           "1.2.3+a..b",
                           "1.2.3-a_b",
                           "1.2.3+é",
                           "-1.2.3",
                           "1.-2.3",
                           "18446744073709551616.0.0",
                           "1.99999999999999999999.0",
                           "1.2.3-+x"}) {
    EXPECT_FALSE(parse_semver(text).ok()) << text;
  }
}

}  // namespace
}  // namespace corv::url
