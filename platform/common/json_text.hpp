// Reading JSON text that JavaScript wrote (JSON.stringify in a page).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corv {

// The text with each lone UTF-16 surrogate escape (a "\ud83d" not followed by a low
// surrogate's escape, or a low one alone) written as "\ufffd"; nothing when it has none.
// JSON.stringify writes half of a cut emoji that way, and a strict reader would refuse
// the whole text for it.
std::optional<std::string> mend_lone_surrogate_escapes(std::string_view json_text);

// Parses JSON text; a lone surrogate reads as U+FFFD. Malformed text gives a discarded value.
nlohmann::json parse_js_json(std::string_view text);

}  // namespace corv
