// Loads the web-platform-tests URL data copied into tests/data/wpt-url.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/common/json_text.hpp"

namespace corv::url::testing {

inline nlohmann::json load_wpt(const std::string& name) {
  std::ifstream in(std::string(CORV_TEST_DATA_DIR) + "/wpt-url/" + name);
  if (!in) throw std::runtime_error("missing test data " + name);
  std::stringstream text;
  text << in.rdbuf();
  // The data holds a few lone UTF-16 surrogates ("\uD83D "); the API under test takes
  // Unicode text, into which such a surrogate converts as U+FFFD.
  nlohmann::json data = parse_js_json(text.str());
  if (data.is_discarded()) throw std::runtime_error("malformed test data " + name);
  return data;
}

}  // namespace corv::url::testing
