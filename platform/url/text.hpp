// Code-point level helpers shared by the URL parser and the URL pattern compiler.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/common/text.hpp"

namespace corv::url::detail {

using corv::append_utf8;
using corv::percent_decode;
using corv::utf8_decode;
using corv::utf8_encode;

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo, Component };

bool in_encode_set(char32_t c, EncodeSet set);
// Appends c as UTF-8, percent-encoding each byte when c belongs to the set.
void append_percent_encoded(std::string& out, char32_t c, EncodeSet set);
std::string percent_encode(std::u32string_view text, EncodeSet set);

inline bool is_ascii_alpha(char32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
inline bool is_ascii_alphanumeric(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 0x20 : c; }
inline int hex_value(char32_t c) {
  return is_ascii_digit(c) ? int(c - '0') : int((c | 0x20) - 'a' + 10);
}

}  // namespace corv::url::detail
