#include "platform/url/text.hpp"

namespace corv::url::detail {

bool in_encode_set(char32_t c, EncodeSet set) {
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

void append_percent_encoded(std::string& out, char32_t c, EncodeSet set) {
  if (!in_encode_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string bytes;
  append_utf8(bytes, c);
  for (unsigned char b : bytes) {
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
}

std::string percent_encode(std::u32string_view text, EncodeSet set) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_percent_encoded(out, c, set);
  return out;
}

}  // namespace corv::url::detail
