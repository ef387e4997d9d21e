// Internal entry points of the URL parser, exposed for tests and for the URL pattern compiler.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/url/url.hpp"

namespace corv::url::detail {

// Canonical forms of one URL component, as URL patterns encode their fixed text. Each returns
// std::nullopt when the text is not valid for its component.
std::optional<std::string> canonicalize_protocol(std::string_view value);
// The username or the password: both take the same form, and any text is valid.
std::string canonicalize_userinfo(std::string_view value);
std::optional<std::string> canonicalize_hostname(std::string_view value);
std::optional<std::string> canonicalize_ipv6_hostname(std::string_view value);
// `protocol` gives the scheme whose default port is dropped; "https" when absent.
std::optional<std::string> canonicalize_port(std::string_view value,
                                             std::optional<std::string_view> protocol = {});
std::optional<std::string> canonicalize_pathname(std::string_view value);
std::optional<std::string> canonicalize_opaque_pathname(std::string_view value);
std::optional<std::string> canonicalize_search(std::string_view value);
std::optional<std::string> canonicalize_hash(std::string_view value);

}  // namespace corv::url::detail
