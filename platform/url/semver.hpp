// Semantic versions (SemVer 2.0.0), parsed strictly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/result.hpp"

namespace corv::url {

struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> pre_release;
  std::vector<std::string> build;

  // "1.2.3-alpha.1+build.5"
  std::string to_string() const;
};

// Fails on anything that is not exactly MAJOR.MINOR.PATCH[-PRE][+BUILD]: leading zeros in
// numbers or numeric pre-release identifiers, empty identifiers, characters outside
// [0-9A-Za-z-], and numbers beyond uint64.
corv::Result<SemVer, std::string> parse_semver(std::string_view text);

}  // namespace corv::url
