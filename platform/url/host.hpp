// Host parsing: domains (through IDNA), IPv4 in every number form, IPv6, opaque hosts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/common/result.hpp"
#include "platform/url/url.hpp"

namespace corv::url::detail {

// Parses a host and returns its serialisation (IPv6 in brackets). `is_opaque` is true for
// URLs of non-special schemes.
corv::Result<std::string, ParseError> parse_host(std::u32string_view input, bool is_opaque);

// Domain to ASCII with non-strict rules; std::nullopt on failure.
std::optional<std::string> domain_to_ascii(std::string_view domain_utf8);

}  // namespace corv::url::detail
