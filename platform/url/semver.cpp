#include "platform/url/semver.hpp"

#include <limits>

namespace corv::url {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return true;
}

corv::Result<uint64_t, std::string> parse_number(std::string_view s, std::string_view what) {
  if (s.empty() || !all_digits(s)) {
    return corv::fail(std::string(what) + " version is not a number");
  }
  if (s.size() > 1 && s[0] == '0') {
    return corv::fail(std::string(what) + " version has a leading zero");
  }
  uint64_t value = 0;
  for (char c : s) {
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
      return corv::fail(std::string(what) + " version is too large");
    }
    value = value * 10 + digit;
  }
  return value;
}

corv::Result<std::vector<std::string>, std::string> parse_identifiers(std::string_view s,
                                                                      bool pre_release) {
  const std::string what = pre_release ? "pre-release" : "build metadata";
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t dot = s.find('.', start);
    const std::string_view id =
        s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (id.empty()) return corv::fail(what + " has an empty identifier");
    for (char c : id) {
      if (!is_identifier_char(c)) return corv::fail(what + " has an invalid character");
    }
    if (pre_release && id.size() > 1 && id[0] == '0' && all_digits(id)) {
      return corv::fail(what + " identifier has a leading zero");
    }
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

}  // namespace

std::string SemVer::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (size_t i = 0; i < pre_release.size(); ++i) out += (i == 0 ? "-" : ".") + pre_release[i];
  for (size_t i = 0; i < build.size(); ++i) out += (i == 0 ? "+" : ".") + build[i];
  return out;
}

corv::Result<SemVer, std::string> parse_semver(std::string_view text) {
  SemVer version;
  std::string_view core = text;
  const size_t plus = core.find('+');
  if (plus != std::string_view::npos) {
    auto build = parse_identifiers(core.substr(plus + 1), false);
    if (!build) return corv::fail(build.error());
    version.build = std::move(build.value());
    core = core.substr(0, plus);
  }
  const size_t dash = core.find('-');
  if (dash != std::string_view::npos) {
    auto pre = parse_identifiers(core.substr(dash + 1), true);
    if (!pre) return corv::fail(pre.error());
    version.pre_release = std::move(pre.value());
    core = core.substr(0, dash);
  }
  const size_t dot1 = core.find('.');
  const size_t dot2 = dot1 == std::string_view::npos ? dot1 : core.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) {
    return corv::fail("version \"" + std::string(text) + "\" is not MAJOR.MINOR.PATCH");
  }
  auto major = parse_number(core.substr(0, dot1), "major");
  auto minor = parse_number(core.substr(dot1 + 1, dot2 - dot1 - 1), "minor");
  auto patch = parse_number(core.substr(dot2 + 1), "patch");
  for (auto* part : {&major, &minor, &patch}) {
    if (!*part) return corv::fail("version \"" + std::string(text) + "\": " + part->error());
  }
  version.major = major.value();
  version.minor = minor.value();
  version.patch = patch.value();
  return version;
}

}  // namespace corv::url
