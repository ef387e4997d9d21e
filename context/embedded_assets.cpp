/*
 * Wraps the build-time generated byte arrays as views, without copying them: a one-entry page
 * table for "/index.html", the product icon as RGBA and the four page API scripts. The page and
 * script arrays are function-local statics, and all the bytes are constant data, so the returned
 * views stay valid for the life of the program.
 */
#include "context/embedded_assets.hpp"

#include <array>

#include "context/generated_data.hpp"

namespace corv::context {

namespace g = generated;

shell::EmbeddedPages build_embedded_pages() {
  // Static, so the array outlives each call that hands it out.
  static const std::array<shell::EmbeddedPage, 1> pages = {
      shell::EmbeddedPage{"/index.html", {g::kFallbackPage, g::kFallbackPageSize}}};
  return shell::EmbeddedPages(pages);
}

shell::RgbaImage product_icon() {
  return {{g::kProductIcon, g::kProductIconSize}, g::kProductIconWidth, g::kProductIconHeight};
}

std::span<const std::string_view> page_api_scripts() {
  // The order is fixed: core, deep link, notification, opener. The casts view the unsigned bytes
  // as characters.
  static const std::array<std::string_view, 4> scripts = {
      std::string_view(reinterpret_cast<const char*>(g::kPageApiCore), g::kPageApiCoreSize),
      std::string_view(reinterpret_cast<const char*>(g::kPageApiDeepLink), g::kPageApiDeepLinkSize),
      std::string_view(reinterpret_cast<const char*>(g::kPageApiNotification),
                       g::kPageApiNotificationSize),
      std::string_view(reinterpret_cast<const char*>(g::kPageApiOpener), g::kPageApiOpenerSize),
  };
  return scripts;
}

}  // namespace corv::context
