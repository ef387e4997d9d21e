// Host parsing: domains (through IDNA), IPv4 in every number form, IPv6, opaque hosts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/url/url.hpp"

namespace corv::url::detail {

// Parses a host given as valid UTF-8 and appends its serialisation (IPv6 in brackets) to `out`;
// the failure when it is not a host. `is_opaque` is true for URLs of non-special schemes.
std::optional<ParseError> parse_host(std::string_view input, bool is_opaque, std::string& out);

// Domain to ASCII with non-strict rules; std::nullopt on failure.
std::optional<std::string> domain_to_ascii(std::string_view domain_utf8);

}  // namespace corv::url::detail
