/*
 * Parses a host and appends its serialisation to the caller's string. parse_host picks the form:
 * bracketed text goes through parse_ipv6 and append_ipv6, an opaque host is checked for forbidden
 * bytes and percent-encoded, and a domain is lowercased in place or, when it holds '%' or
 * non-ASCII bytes, percent-decoded and passed through domain_to_ascii. A domain whose last label
 * reads as a number is then parsed as IPv4 and replaced by its dotted form. Each failure is
 * returned as a ParseError.
 */
#include "platform/url/host.hpp"

#include <array>
#include <cstdint>

#include "platform/url/text.hpp"

namespace corv::url::detail {
namespace {

// The bytes no host may hold, opaque or not.
constexpr bool is_forbidden_host_code_point(char32_t c) {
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

// Domains also refuse C0 controls, '%' and DEL.
constexpr bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Every forbidden code point is ASCII, so the bytes of other characters are never forbidden.
constexpr ByteSet kForbiddenHostBytes = ByteSet::of(is_forbidden_host_code_point);
// Checked again on IDNA's output, as percent-decoding can bring in any of these bytes.
constexpr ByteSet kForbiddenDomainBytes = ByteSet::of(is_forbidden_domain_code_point);
// Domains holding these need percent-decoding and IDNA; all others are plain ASCII names.
constexpr ByteSet kDomainBytesForIdna =
    ByteSet::of([](unsigned char b) { return b >= 0x80 || b == '%'; });

// Parses one IPv4 part in decimal, octal ("0" prefix) or hexadecimal ("0x" prefix). Values
// saturate above 2^32 so arbitrary long parts cannot overflow; they fail the range check.
std::optional<uint64_t> parse_ipv4_number(std::string_view input) {
  // A lone "0" stays decimal, since the octal branch needs two bytes; "0x" alone leaves nothing to
  // read and gives 0, and "08" fails because 8 is no octal digit.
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
    // The cap is 2^40, which times 16 plus a digit still fits in 64 bits; any value this large
    // fails parse_ipv4's range checks.
    if (value > (uint64_t{1} << 40)) value = uint64_t{1} << 40;
  }
  return value;
}

// A domain's parts are split on "."; one trailing empty part does not count.
std::string_view without_trailing_dot(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
  return domain;
}

// Whether the last label reads as a number, which makes the whole domain an IPv4 address.
bool ends_in_a_number(std::string_view domain) {
  domain = without_trailing_dot(domain);
  const size_t dot = domain.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  // Every number form starts with a digit; that rules out nearly every name at once.
  if (last.empty() || !is_ascii_digit(static_cast<unsigned char>(last[0]))) return false;
  // An all-digit label counts even when too large, so "a.99999999999" fails as an IPv4 address
  // instead of passing as a name; "0x1f" counts through parse_ipv4_number, "1abc" does not.
  bool digits = true;
  for (char c : last) digits = digits && c >= '0' && c <= '9';
  return digits || parse_ipv4_number(last).has_value();
}

std::optional<uint32_t> parse_ipv4(std::string_view input) {
  std::array<uint64_t, 4> numbers{};
  size_t count = 0;
  input = without_trailing_dot(input);
  for (size_t start = 0;;) {
    const size_t dot = input.find('.', start);
    // A fifth part fails before it is parsed; an empty part, as in "1..2", fails in
    // parse_ipv4_number.
    if (count == numbers.size()) return std::nullopt;
    const auto number =
        parse_ipv4_number(input.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last part fills every byte the earlier ones leave: below 2^32 alone, 2^24 after one part,
  // 2^8 after three. "0x7f.1" gives 127 and 1; 1 is below 2^24, so the address is 127 << 24 plus
  // 1, written 127.0.0.1.
  if (numbers[count - 1] >= (uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  uint64_t ipv4 = numbers[count - 1];
  for (size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(ipv4);
}

// Dotted decimal, most significant byte first.
void append_ipv4(std::string& out, uint32_t address) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
}

// Reads the text inside the brackets into eight 16-bit pieces; compress records the piece where
// "::" stands.
std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<uint16_t, 8> address{};
  size_t piece = 0;
  std::optional<size_t> compress;
  size_t p = 0;
  constexpr int kEof = -1;
  const auto at = [&](size_t i) -> int {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : kEof;
  };
  const std::nullopt_t fail = std::nullopt;

  // A leading ':' must be "::".
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail;
    p += 2;
    ++piece;
    compress = piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return fail;
    if (at(p) == ':') {
      // A second "::" fails.
      if (compress) return fail;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    uint32_t value = 0;
    size_t length = 0;
    while (length < 4 && at(p) != kEof && is_ascii_hex_digit(at(p))) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    // A '.' after hex digits means those digits began an embedded IPv4 address: they are read
    // again in decimal, four numbers filling two pieces, with at most six pieces before them.
    if (at(p) == '.') {
      if (length == 0) return fail;
      p -= length;
      if (piece > 6) return fail;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        std::optional<uint32_t> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return fail;
          }
        }
        if (at(p) == kEof || !is_ascii_digit(at(p))) return fail;
        while (at(p) != kEof && is_ascii_digit(at(p))) {
          const uint32_t number = at(p) - '0';
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return fail;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return fail;
          ++p;
        }
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail;
      break;
    } else if (at(p) == ':') {
      // A ':' after a piece needs another piece after it, so a trailing single ':' fails.
      ++p;
      if (at(p) == kEof) return fail;
    } else if (at(p) != kEof) {
      return fail;
    }
    address[piece] = static_cast<uint16_t>(value);
    ++piece;
  }
  // Pieces read after the "::" move to the end. For "1::2" the pieces read are 1 and 2, compress
  // is 1 and piece is 2; one swap puts 2 at index 7, giving 1,0,0,0,0,0,0,2.
  if (compress) {
    size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail;
  }
  return address;
}

// Serialises an IPv6 address in brackets, compressing the first longest run of two or more zero
// pieces.
void append_ipv6(std::string& out, const std::array<uint16_t, 8>& address) {
  std::optional<size_t> skip_start;
  // best starts at 1, so a lone zero piece is never compressed, and the strict > keeps the first
  // of equal runs.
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
  out.push_back('[');
  bool ignore0 = false;
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    // The previous piece already wrote its ':', so only one more is needed except at the start:
    // 1,0,0,0,0,0,0,2 prints "[1::2]" and 1,0,0,0,0,0,0,0 prints "[1::]".
    if (skip_start && *skip_start == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    const uint16_t v = address[i];
    for (int shift = 12; shift >= 0; shift -= 4) {
      // Leading zero digits are dropped; shift 0 always writes a digit, so a zero piece prints as
      // "0".
      if ((v >> shift) != 0 || shift == 0) out.push_back(kHex[(v >> shift) & 0xF]);
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
}

// Opaque hosts are neither decoded nor lowercased; bytes other than the forbidden ones are kept,
// percent-encoded with the C0 control set.
std::optional<ParseError> parse_opaque_host(std::string_view input, std::string& out) {
  for (char c : input) {
    if (kForbiddenHostBytes.contains(c)) return ParseError::InvalidDomainCharacter;
  }
  append_percent_encoded(out, input, EncodeSet::C0Control);
  return std::nullopt;
}

// Appends the ASCII form of a domain that needs percent-decoding or IDNA.
std::optional<ParseError> append_domain_to_ascii(std::string_view input, std::string& out) {
  // Decoding "%ff" yields a byte that is not UTF-8, so invalid sequences are replaced before IDNA
  // sees the name.
  const std::string domain = replace_invalid_utf8(percent_decode(input));
  const auto ascii = domain_to_ascii(domain);
  if (!ascii) return ParseError::IdnaError;
  if (ascii->empty()) return ParseError::EmptyHost;
  for (char c : *ascii) {
    if (kForbiddenDomainBytes.contains(c)) return ParseError::InvalidDomainCharacter;
  }
  out += *ascii;
  return std::nullopt;
}

}  // namespace

std::optional<ParseError> parse_host(std::string_view input, bool is_opaque, std::string& out) {
  if (!input.empty() && input.front() == '[') {
    // The brackets are dropped for IPv6 parsing; append_ipv6 writes them back.
    if (input.back() != ']' || input.size() < 2) return ParseError::InvalidIpv6Address;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return ParseError::InvalidIpv6Address;
    append_ipv6(out, *address);
    return std::nullopt;
  }
  if (is_opaque) return parse_opaque_host(input, out);
  // An empty opaque host is accepted above; an empty domain is not.
  if (input.empty()) return ParseError::EmptyHost;

  // Fast path: the name is lowercased straight into out. The first byte that needs decoding or
  // IDNA discards that text, and the whole input goes through append_domain_to_ascii instead.
  const size_t start = out.size();
  out.resize(start + input.size());
  bool forbidden = false;
  for (size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    if (kDomainBytesForIdna.contains(c)) {
      out.resize(start);
      if (auto error = append_domain_to_ascii(input, out)) return error;
      forbidden = false;
      break;
    }
    // Domain to ASCII only lowercases a plain ASCII name.
    forbidden = forbidden || kForbiddenDomainBytes.contains(c);
    out[start + i] = ascii_lower(c);
  }
  // A forbidden byte is reported only after the whole name is seen, since a later '%' or non-ASCII
  // byte hands the name to IDNA, whose output is checked on its own.
  if (forbidden) return ParseError::InvalidDomainCharacter;

  const std::string_view domain(out.data() + start, out.size() - start);
  if (ends_in_a_number(domain)) {
    const auto address = parse_ipv4(domain);
    if (!address) return ParseError::InvalidIpv4Address;
    out.resize(start);
    append_ipv4(out, *address);
  }
  return std::nullopt;
}

}  // namespace corv::url::detail
