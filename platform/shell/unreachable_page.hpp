// The page a window shows while it retries a load that failed for a passing reason. It is
// served through the local page scheme, at a path of the shell's own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corv::shell {

inline constexpr std::string_view kUnreachablePagePath = "/.shell/unreachable.html";

// The local page URL that shows the unreachable page for `failed_url`, which the page
// offers to load again.
std::string unreachable_page_url(std::string_view failed_url);

// Whether `url` is an unreachable page of unreachable_page_url.
bool is_unreachable_page_url(std::string_view url);

// The page's HTML; `app_name` names what cannot be reached, when the program has a name.
std::string unreachable_page_html(const std::optional<std::string>& app_name);

}  // namespace corv::shell
