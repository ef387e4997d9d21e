// Small text helpers shared by the layers: UTF-8 checks and percent-decoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corv {

// Decodes UTF-8; every ill-formed sequence becomes U+FFFD (one per maximal ill-formed subpart).
std::u32string utf8_decode(std::string_view bytes);
void append_utf8(std::string& out, char32_t c);
std::string utf8_encode(std::u32string_view text);

// The value of a hexadecimal digit, or -1.
int hex_value(char c);

// Decodes %XX escapes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// Each invalid UTF-8 sequence becomes U+FFFD (maximal subparts, as the Encoding Standard does).
std::string replace_invalid_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Markup (XML or HTML text) that shows exactly `text`: "&", "<", ">", '"' and "'" become
// named entities, which every markup reader knows (GNOME Shell re-escapes numeric ones).
std::string escape_markup(std::string_view text);

// The prefix holding the first `count` Unicode scalar values of valid UTF-8 text.
std::string_view first_scalar_values(std::string_view utf8, size_t count);

}  // namespace corv
