// Loads the web-platform-tests URL data copied into tests/data/wpt-url.
#pragma once

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace corv::url::testing {

inline nlohmann::json load_wpt(const std::string& name) {
  std::ifstream in(std::string(CORV_TEST_DATA_DIR) + "/wpt-url/" + name);
  if (!in) throw std::runtime_error("missing test data " + name);
  return nlohmann::json::parse(in);
}

}  // namespace corv::url::testing
