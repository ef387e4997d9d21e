// The web-platform-tests URL pattern data. Cases in the supported syntax must pass; the
// others must be refused at compile time with an "is not supported" error.
#include <gtest/gtest.h>

#include <map>

#include "platform/url/url_pattern.hpp"
#include "tests/unit/url/wpt_data.hpp"

namespace corv::url {
namespace {

using nlohmann::json;

// Maps the data's component keys to the component enum. init_from and the result checks at 74 and
// 105 look names up here, and those checks skip any key outside the map, such as "baseURL" in an
// expected object.
const std::map<std::string, UrlComponent> kNames = {
    {"protocol", UrlComponent::Protocol}, {"username", UrlComponent::Username},
    {"password", UrlComponent::Password}, {"hostname", UrlComponent::Hostname},
    {"port", UrlComponent::Port},         {"pathname", UrlComponent::Pathname},
    {"search", UrlComponent::Search},     {"hash", UrlComponent::Hash}};

// Copies only the eight component keys and "baseURL" into the init, so any other key in the object
// is ignored. Each copied value must be a JSON string, because get<std::string> throws on anything
// else.
UrlPatternInit init_from(const json& object) {
  UrlPatternInit init;
  for (const auto& [name, component] : kNames) {
    if (object.contains(name)) init[component] = object[name].get<std::string>();
  }
  if (object.contains("baseURL")) init.base_url = object["baseURL"].get<std::string>();
  return init;
}

// Every case adds to total and then lands in exactly one of the other four buckets, so total
// always equals their sum.
struct Counts {
  int total = 0;
  int supported = 0;
  int unsupported = 0;
  int expected_errors = 0;
  int not_expressible = 0;
};

TEST(UrlPatternConformance, TestData) {
  const json data = testing::load_wpt("urlpatterntestdata.json");
  Counts counts;
  for (const json& c : data) {
    ++counts.total;
    // Adds the pattern and inputs to every failure reported in this iteration; when a case has no
    // inputs, value() substitutes null, which dumps as "null".
    SCOPED_TRACE("pattern " + c["pattern"].dump() + " inputs " + c.value("inputs", json()).dump());
    const json& args = c["pattern"];
    // Options (ignoreCase) and an init with a separate base URL have no counterpart in this API.
    const bool expressible =
        (args.size() == 1 || (args.size() == 2 && args[0].is_string() && args[1].is_string())) &&
        !(args.size() == 1 && args[0].is_object() && args[0].contains("ignoreCase"));
    // Cases with zero or more than two arguments, a string paired with an object, or a single
    // object carrying ignoreCase are counted and skipped without being compiled.
    if (args.empty() || !expressible) {
      ++counts.not_expressible;
      continue;
    }
    // A string first argument goes to the string compile, along with the second string when there
    // is one; an object first argument goes through init_from.
    auto pattern =
        args[0].is_string()
            ? UrlPattern::compile(args[0].get<std::string>(),
                                  args.size() == 2
                                      ? std::optional<std::string>(args[1].get<std::string>())
                                      : std::nullopt)
            : UrlPattern::compile(init_from(args[0]));
    // Expected errors are checked before the support check, so a case the data rejects counts here
    // whatever reason the refusal gives.
    if (c.contains("expected_obj") && c["expected_obj"] == "error") {
      ++counts.expected_errors;
      EXPECT_FALSE(pattern.ok()) << "compiled although the data expects an error";
      continue;
    }
    // Any other compile failure must be the "is not supported" refusal; an error of a different
    // kind fails the test.
    if (!pattern.ok()) {
      ++counts.unsupported;
      EXPECT_NE(pattern.error().find("is not supported"), std::string::npos) << pattern.error();
      continue;
    }
    ++counts.supported;
    if (c.contains("expected_obj")) {
      for (const auto& [name, value] : c["expected_obj"].items()) {
        if (!kNames.count(name)) continue;
        EXPECT_EQ(pattern->pattern(kNames.at(name)), value.get<std::string>()) << name;
      }
    }
    // Each component named here must compile to an empty pattern string.
    for (const std::string name : c.value("exactly_empty_components", json::array())) {
      EXPECT_EQ(pattern->pattern(kNames.at(name)), "") << name;
    }
    // Cases without inputs or an expected match only test compilation.
    if (!c.contains("inputs") || !c.contains("expected_match")) continue;
    const json& inputs = c["inputs"];
    if (c["expected_match"] == "error") continue;  // an init together with a base URL
    std::optional<UrlPatternResult> result;
    // Empty inputs run against an init with no fields set.
    if (inputs.empty()) {
      result = pattern->exec(UrlPatternInit{});
    } else if (inputs[0].is_string()) {
      result =
          pattern->exec(inputs[0].get<std::string>(),
                        inputs.size() > 1 ? std::optional<std::string>(inputs[1].get<std::string>())
                                          : std::nullopt);
    } else {
      result = pattern->exec(init_from(inputs[0]));
    }
    const json& expected = c["expected_match"];
    // A null expected match means the pattern must not match the inputs.
    if (expected.is_null()) {
      EXPECT_FALSE(result.has_value()) << "matched";
      continue;
    }
    if (!result) {
      ADD_FAILURE() << "did not match";
      continue;
    }
    // Groups are rebuilt as a JSON object for comparison, with an unset group becoming null, the
    // same form the data uses.
    for (const auto& [name, value] : expected.items()) {
      if (!kNames.count(name)) continue;
      const UrlPatternComponentResult& got = (*result)[kNames.at(name)];
      EXPECT_EQ(got.input, value["input"].get<std::string>()) << name;
      json groups = json::object();
      for (const auto& [group, text] : got.groups) groups[group] = text ? json(*text) : json();
      EXPECT_EQ(groups, value["groups"]) << name;
    }
  }
  std::printf(
      "URL pattern data: %d cases: %d supported and passing, %d refused as unsupported, "
      "%d expected errors, %d not expressible in this API\n",
      counts.total, counts.supported, counts.unsupported, counts.expected_errors,
      counts.not_expressible);
  // The data file must hold exactly this many cases, so adding or losing cases fails the test even
  // when every case passes.
  EXPECT_EQ(counts.total, 369);
}

}  // namespace
}  // namespace corv::url
