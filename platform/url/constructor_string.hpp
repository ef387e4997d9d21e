// Splits a URL pattern constructor string ("https://*.example.com/a/*") into component patterns.
#pragma once

#include <string>
#include <string_view>

#include "platform/common/result.hpp"
#include "platform/url/url_pattern.hpp"

namespace corv::url::detail {

corv::Result<UrlPatternInit, std::string> parse_constructor_string(std::string_view input);

}  // namespace corv::url::detail
