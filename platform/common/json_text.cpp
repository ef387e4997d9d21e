/*
 * Repairs lone surrogate escapes in JSON text before handing it to nlohmann's parser, copying the
 * text only when something needs replacing.
 */
#include "platform/common/json_text.hpp"

#include "platform/common/text.hpp"

namespace corv {

namespace {

// The UTF-16 unit of the escape "\uXXXX" at `at`, or -1.
long escaped_unit(std::string_view text, size_t at) {
  // Returns -1 when fewer than six characters are left, when there is no backslash-u at at, or
  // when any of the four digits is not hex.
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    int digit = hex_value(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool is_high_surrogate(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::optional<std::string> mend_lone_surrogate_escapes(std::string_view text) {
  std::optional<std::string> out;
  size_t copied = 0;  // text before this offset is in `out` already
  for (size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at)) {
    long unit = escaped_unit(text, at);
    if (unit < 0) {
      // Skipping two characters steps over an escaped backslash as a whole, so a "u" after it is
      // never read as the start of an escape.
      at += 2;  // any other escape, an escaped backslash included
      continue;
    }
    if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, at + 6))) {
      at += 12;
      continue;
    }
    if (!is_high_surrogate(unit) && !is_low_surrogate(unit)) {
      at += 6;
      continue;
    }
    // The output is created only at the first replacement, so an empty optional means the text
    // needed no change.
    if (!out) out.emplace();
    out->append(text.substr(copied, at - copied));
    out->append("\\ufffd");
    at += 6;
    copied = at;
  }
  if (out) out->append(text.substr(copied));
  return out;
}

nlohmann::json parse_js_json(std::string_view text) {
  std::optional<std::string> mended = mend_lone_surrogate_escapes(text);
  // Passing false for exceptions makes a parse error return a discarded value instead of throwing.
  return nlohmann::json::parse(mended ? std::string_view(*mended) : text, nullptr, false);
}

}  // namespace corv
