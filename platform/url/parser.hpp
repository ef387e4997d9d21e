// Internal entry points of the URL parser, exposed for tests and for the URL pattern compiler.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/url/url.hpp"

namespace corv::url::detail {

// Inputs longer than this are refused with ParseError::Overflow.
inline constexpr size_t kMaxInputBytes = size_t{0xFFFFFFFF};

// Fails with Overflow when an input of `size` bytes is too long to parse.
std::optional<ParseError> check_input_length(size_t size);

}  // namespace corv::url::detail
