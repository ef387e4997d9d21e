/*
 * Provides text helpers: a UTF-8 decoder that replaces ill-formed bytes with U+FFFD, an encoder
 * back to UTF-8, and percent decoding, prefix cutting and markup escaping. Both utf8_decode and
 * is_valid_utf8 call decode_next, so they accept exactly the same sequences.
 */
#include "platform/common/text.hpp"

namespace corv {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

namespace {

// Decodes the character starting at bytes[i] and moves i past it. An ill-formed sequence gives
// kIllFormed, and i moves past its maximal ill-formed subpart only: the byte that broke it is
// looked at again on its own.
constexpr char32_t kIllFormed = char32_t(-1);
char32_t decode_next(std::string_view bytes, size_t& i) {
  const size_t n = bytes.size();
  const auto b0 = static_cast<unsigned char>(bytes[i]);
  ++i;
  if (b0 < 0x80) return b0;
  size_t need = 0;
  char32_t cp = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  // Lead bytes C0 and C1 are excluded because they could only start overlong two-byte forms.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    // The narrowed ranges for the first continuation byte reject overlong three-byte forms after
    // E0 and surrogates after ED.
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    // After F0 the range rejects overlong four-byte forms, and after F4 it stops at U+10FFFF.
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;
  } else {
    return kIllFormed;
  }
  for (size_t k = 0; k < need; ++k, ++i) {
    if (i >= n) return kIllFormed;
    const auto b = static_cast<unsigned char>(bytes[i]);
    // Returning before the loop's ++i leaves i on the offending byte; for the bytes E2 41, the
    // result is one U+FFFD and then 'A'.
    if (b < lower || b > upper) return kIllFormed;
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  return cp;
}

}  // namespace

std::u32string utf8_decode(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const char32_t c = decode_next(bytes, i);
    out.push_back(c == kIllFormed ? 0xFFFD : c);
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // For example, U+00E9 is below 0x800 and gives the bytes C3 A9.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string utf8_encode(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

std::string percent_decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    // A '%' decodes only when two hex digits follow it: "%41" gives "A", while "%4" at the end or
    // "%zz" is copied as written. The decoded bytes are not checked as UTF-8.
    if (bytes[i] == '%' && i + 2 < bytes.size() && hex_value(bytes[i + 1]) >= 0 &&
        hex_value(bytes[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(bytes[i + 1]) * 16 + hex_value(bytes[i + 2])));
      i += 2;
    } else {
      out.push_back(bytes[i]);
    }
  }
  return out;
}

// Decoding and then encoding turns each ill-formed subpart into U+FFFD and leaves valid text byte
// for byte the same.
std::string replace_invalid_utf8(std::string_view bytes) { return utf8_encode(utf8_decode(bytes)); }

bool is_valid_utf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (decode_next(bytes, i) == kIllFormed) return false;
  }
  return true;
}

std::string_view first_scalar_values(std::string_view utf8, size_t count) {
  size_t i = 0;
  for (size_t n = 0; n < count && i < utf8.size(); ++n) {
    // There is no validation here: a byte and the continuation bytes after it count as one value,
    // so for "héllo" a count of 2 gives "hé", which is three bytes.
    ++i;  // a lead byte, then its continuation bytes
    while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
  }
  return utf8.substr(0, i);
}

// Each of the five characters becomes its entity, so "<a href='x'>" gives "&lt;a
// href=&apos;x&apos;&gt;".
std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace corv
