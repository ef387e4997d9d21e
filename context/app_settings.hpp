// The program's settings record and package descriptor.
#pragma once

#include <string_view>

#include "platform/common/result.hpp"
#include "platform/shell/app/settings.hpp"

namespace corv::context {

inline constexpr std::string_view kProductName = "Corvantile";
inline constexpr std::string_view kVersionText = "0.1.6";
inline constexpr std::string_view kIdentifier = "com.corvantile.desktop";
inline constexpr std::string_view kPackageName = "corvantile-desktop";
inline constexpr std::string_view kDescription =
    "Corvantile desktop: the desktop shell of the Corvantile web application";
// The link scheme the deep-link plugin takes as its own.
inline constexpr std::string_view kLinkScheme = "corvantile";

shell::AppSettings build_app_settings();

// Fails only when the version text does not parse.
Result<shell::PackageDescriptor, std::string> build_package_descriptor(
    std::string_view version_text = kVersionText);

}  // namespace corv::context
