// Every case of the web-platform-tests URL data: urltestdata.json and toascii.json.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/url/url.hpp"
#include "tests/unit/url/wpt_data.hpp"

namespace corv::url {
namespace {

using nlohmann::json;

std::string describe(const json& c) {
  std::string text = "input " + c["input"].dump();
  if (c.contains("base") && !c["base"].is_null()) text += " base " + c["base"].dump();
  return text;
}

TEST(UrlConformance, UrlTestData) {
  const json data = testing::load_wpt("urltestdata.json");
  int cases = 0;
  for (const json& c : data) {
    if (c.is_string()) continue;
    ++cases;
    SCOPED_TRACE(describe(c));
    const std::string input = c["input"].get<std::string>();
    std::optional<Url> base;
    if (!c["base"].is_null()) {
      auto parsed_base = parse(c["base"].get<std::string>());
      ASSERT_TRUE(parsed_base.ok()) << "base does not parse";
      base = parsed_base.value();
    }
    auto result = parse(input, base ? &*base : nullptr);
    if (c.value("failure", false)) {
      EXPECT_FALSE(result.ok()) << "parsed as " << result->href();
      continue;
    }
    ASSERT_TRUE(result.ok()) << "failed with " << error_name(result.error());
    const Url& url = result.value();
    EXPECT_EQ(url.href(), c["href"]);
    EXPECT_EQ(url.protocol(), c["protocol"]);
    EXPECT_EQ(url.username(), c["username"]);
    EXPECT_EQ(url.password(), c["password"]);
    EXPECT_EQ(url.host(), c["host"]);
    EXPECT_EQ(url.hostname(), c["hostname"]);
    EXPECT_EQ(url.port(), c["port"]);
    EXPECT_EQ(url.pathname(), c["pathname"]);
    EXPECT_EQ(url.search(), c["search"]);
    EXPECT_EQ(url.hash(), c["hash"]);
    if (c.contains("origin")) {
      EXPECT_EQ(url.origin(), c["origin"]);
    }
    // The serialisation parses back to itself.
    auto again = parse(url.href());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->href(), url.href());
  }
  EXPECT_EQ(cases, 891);
}

// Cases whose expectation follows a newer Unicode IDNA table than the installed ICU 72 has.
// Each is still checked: the test fails when ICU starts to agree, so the entry can go.
const std::map<std::string, std::string>& icu_expected_failures() {
  static const std::map<std::string, std::string> cases = {
      {"look\u180Eout.net", "U+180E is ignored by newer tables, disallowed in ICU 72"},
      {"look\u206Bout.net", "U+206B is ignored by newer tables, disallowed in ICU 72"},
      {"\u04C0.com", "U+04C0 maps to U+04CF in newer tables, disallowed in ICU 72"},
      {"\U0002F868.com", "U+2F868 maps to U+36FC in newer tables, disallowed in ICU 72"},
      {"\u2183.com", "U+2183 maps to U+2184 in newer tables, disallowed in ICU 72"},
      {"\u1E9E.com", "U+1E9E maps to U+00DF in newer tables, to \"ss\" in ICU 72"},
      {"\u1E9E.foo.com", "U+1E9E maps to U+00DF in newer tables, to \"ss\" in ICU 72"},
  };
  return cases;
}

TEST(UrlConformance, ToAscii) {
  const json data = testing::load_wpt("toascii.json");
  int cases = 0;
  int expected_failures = 0;
  for (const json& c : data) {
    if (c.is_string()) continue;
    ++cases;
    const std::string input = c["input"].get<std::string>();
    SCOPED_TRACE("input " + c["input"].dump());
    const bool known = icu_expected_failures().count(input) != 0;
    expected_failures += known ? 1 : 0;
    bool agrees = false;
    for (const std::string& text : {"https://" + input + "/x", "https://" + input}) {
      auto url = parse(text);
      const bool host_ok =
          c["output"].is_null() ? !url.ok() : (url.ok() && url->hostname() == c["output"]);
      if (!known) {
        if (c["output"].is_null()) {
          EXPECT_FALSE(url.ok()) << text << " parsed with host " << url->hostname();
        } else {
          if (!url.ok()) {
            ADD_FAILURE() << text << " failed with " << error_name(url.error());
            continue;
          }
          EXPECT_EQ(url->hostname(), c["output"]);
          EXPECT_EQ(url->pathname(), text.ends_with("/x") ? "/x" : "/");
        }
      }
      agrees = agrees || host_ok;
    }
    if (known) {
      EXPECT_FALSE(agrees) << "now passes; remove it from the expected failures";
    }
  }
  EXPECT_EQ(cases, 87);
  EXPECT_EQ(expected_failures, static_cast<int>(icu_expected_failures().size()));
}

}  // namespace
}  // namespace corv::url
