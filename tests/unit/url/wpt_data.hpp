// Loads the web-platform-tests URL data copied into tests/data/wpt-url.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace corv::url::testing {

// The data holds a few lone UTF-16 surrogates ("\uD83D "); the API under test takes Unicode
// text, into which such a surrogate converts as U+FFFD, so the escape is rewritten that way.
inline std::string replace_lone_surrogates(const std::string& text) {
  const auto hex_at = [&](size_t i) -> long {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    try {
      return std::stol(text.substr(i + 2, 4), nullptr, 16);
    } catch (...) {
      return -1;
    }
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != 'u') {
      out += text.substr(i, 2);  // keeps "\\u" (an escaped backslash) untouched
      ++i;
      continue;
    }
    const long unit = hex_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long low = hex_at(i + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out += text.substr(i, 12);
        i += 11;
      } else {
        out += "\\uFFFD";
        i += 5;
      }
      continue;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += "\\uFFFD";
      i += 5;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

inline nlohmann::json load_wpt(const std::string& name) {
  std::ifstream in(std::string(CORV_TEST_DATA_DIR) + "/wpt-url/" + name);
  if (!in) throw std::runtime_error("missing test data " + name);
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(replace_lone_surrogates(text.str()));
}

}  // namespace corv::url::testing
