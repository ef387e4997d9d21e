#include "platform/url/host.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include "platform/url/text.hpp"

namespace corv::url::detail {
namespace {

bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// Parses one IPv4 part in decimal, octal ("0" prefix) or hexadecimal ("0x" prefix). Values
// saturate above 2^32 so arbitrary long parts cannot overflow; they fail the range check.
std::optional<uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  uint64_t value = 0;
  for (char c : input) {
    int digit;
    if (radix == 16 && is_ascii_hex_digit(static_cast<unsigned char>(c))) {
      digit = hex_value(static_cast<unsigned char>(c));
    } else if (c >= '0' && c <= '9' && c - '0' < radix) {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    if (value > (uint64_t{1} << 40)) value = uint64_t{1} << 40;
  }
  return value;
}

bool ends_in_a_number(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && c >= '0' && c <= '9';
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

corv::Result<std::string, ParseError> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return corv::fail(ParseError::InvalidIpv4Address);
  std::vector<uint64_t> numbers;
  for (std::string_view part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return corv::fail(ParseError::InvalidIpv4Address);
    numbers.push_back(*number);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return corv::fail(ParseError::InvalidIpv4Address);
  }
  if (numbers.back() >= (uint64_t{1} << (8 * (5 - numbers.size())))) {
    return corv::fail(ParseError::InvalidIpv4Address);
  }
  uint64_t ipv4 = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((ipv4 >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

corv::Result<std::string, ParseError> parse_ipv6(std::u32string_view input) {
  std::array<uint16_t, 8> address{};
  size_t piece = 0;
  std::optional<size_t> compress;
  size_t p = 0;
  const auto at = [&](size_t i) -> char32_t { return i < input.size() ? input[i] : char32_t(-1); };
  constexpr char32_t kEof = char32_t(-1);
  const auto fail = [] { return corv::fail(ParseError::InvalidIpv6Address); };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail();
    p += 2;
    ++piece;
    compress = piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return fail();
    if (at(p) == ':') {
      if (compress) return fail();
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    uint32_t value = 0;
    size_t length = 0;
    while (length < 4 && is_ascii_hex_digit(at(p))) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return fail();
      p -= length;
      if (piece > 6) return fail();
      int numbers_seen = 0;
      while (at(p) != kEof) {
        std::optional<uint32_t> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return fail();
          }
        }
        if (!is_ascii_digit(at(p))) return fail();
        while (is_ascii_digit(at(p))) {
          const uint32_t number = at(p) - '0';
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return fail();
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return fail();
          ++p;
        }
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail();
      break;
    } else if (at(p) == ':') {
      ++p;
      if (at(p) == kEof) return fail();
    } else if (at(p) != kEof) {
      return fail();
    }
    address[piece] = static_cast<uint16_t>(value);
    ++piece;
  }
  if (compress) {
    size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail();
  }

  // Serialise, compressing the first longest run of two or more zero pieces.
  std::optional<size_t> skip_start;
  size_t best = 1;
  for (size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      skip_start = i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (skip_start && *skip_start == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string hex;
    uint16_t v = address[i];
    do {
      hex.insert(hex.begin(), kHex[v & 0xF]);
      v >>= 4;
    } while (v != 0);
    out += hex;
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

corv::Result<std::string, ParseError> parse_opaque_host(std::u32string_view input) {
  for (char32_t c : input) {
    if (is_forbidden_host_code_point(c)) return corv::fail(ParseError::InvalidDomainCharacter);
  }
  return percent_encode(input, EncodeSet::C0Control);
}

}  // namespace

corv::Result<std::string, ParseError> parse_host(std::u32string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) {
      return corv::fail(ParseError::InvalidIpv6Address);
    }
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (is_opaque) return parse_opaque_host(input);
  if (input.empty()) return corv::fail(ParseError::EmptyHost);

  const std::string decoded = percent_decode(utf8_encode(input));
  const std::string domain = utf8_encode(utf8_decode(decoded));
  const auto ascii = domain_to_ascii(domain);
  if (!ascii) return corv::fail(ParseError::IdnaError);
  if (ascii->empty()) return corv::fail(ParseError::EmptyHost);
  for (char c : *ascii) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return corv::fail(ParseError::InvalidDomainCharacter);
    }
  }
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return *ascii;
}

}  // namespace corv::url::detail
