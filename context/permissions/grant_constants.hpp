// The texts every grant of the command access table is made from. The rest of the program
// uses these same constants for the product's origin, the development origin and the label
// of the main window.
#pragma once

#include <string_view>

namespace corv::context {

// The product's web application: HTTPS, default port, no path.
inline constexpr std::string_view kProductOrigin = "https://app.corvantile.com";
// The local development server: plain HTTP on the loopback host, port 3000.
inline constexpr std::string_view kDevOrigin = "http://localhost:3000";
// The one window pages may call native commands from.
inline constexpr std::string_view kMainWindowLabel = "main";

}  // namespace corv::context
