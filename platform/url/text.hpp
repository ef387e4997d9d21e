// Byte-level helpers shared by the URL parser and the URL pattern compiler.
#pragma once

#include <array>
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

constexpr bool in_encode_set(char32_t c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case EncodeSet::Path:
    case EncodeSet::Userinfo:
    case EncodeSet::Component:
      break;
  }
  const bool path = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' ||
                    c == '^' || c == '`' || c == '{' || c == '}';
  if (set == EncodeSet::Path || path) return path;
  const bool userinfo = c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                        (c >= '[' && c <= ']') || c == '|';
  if (set == EncodeSet::Userinfo || userinfo) return userinfo;
  return (c >= '$' && c <= '&') || c == '+' || c == ',';
}

// A set of bytes, looked up with one load.
class ByteSet {
 public:
  template <class Predicate>
  static constexpr ByteSet of(Predicate contains) {
    ByteSet set;
    for (unsigned b = 0; b < 256; ++b) set.bits_[b] = contains(static_cast<unsigned char>(b));
    return set;
  }
  static constexpr ByteSet any_of(std::string_view chars) {
    ByteSet set;
    for (char c : chars) set.bits_[static_cast<unsigned char>(c)] = true;
    return set;
  }
  constexpr bool contains(char c) const { return bits_[static_cast<unsigned char>(c)]; }

 private:
  std::array<bool, 256> bits_{};
};

// The bytes that UTF-8 text in `set` is percent-encoded as: those of the set's ASCII
// characters, and every byte of every other character.
constexpr ByteSet encoded_bytes(EncodeSet set) {
  return ByteSet::of([set](unsigned char b) { return in_encode_set(b, set); });
}

// Appends valid UTF-8 `text`, percent-encoding the bytes of every character in the set.
void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set);
std::string percent_encode(std::string_view text, EncodeSet set);

// `text` as valid UTF-8: each ill-formed sequence becomes U+FFFD, as decoding would make it.
std::string_view as_valid_utf8(std::string_view text, std::string& storage);

constexpr bool is_ascii_alpha(char32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
constexpr bool is_ascii_alphanumeric(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
constexpr char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 0x20 : c; }
constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
}
constexpr int hex_value(char32_t c) {
  return is_ascii_digit(c) ? int(c - '0') : int((c | 0x20) - 'a' + 10);
}

}  // namespace corv::url::detail
