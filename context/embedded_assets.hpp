// The fallback page, the product icon and the page API scripts, all in constant data.
#pragma once

#include <span>
#include <string_view>

#include "platform/shell/app/app_context.hpp"
#include "platform/shell/local_pages/embedded_pages.hpp"

namespace corv::context {

// The table of embedded pages: one entry, "/index.html".
shell::EmbeddedPages build_embedded_pages();

// 32 by 32 RGBA, referring to the constant bytes in place.
shell::RgbaImage product_icon();

// The four scripts that define the page API: core, deep link, notification, opener.
std::span<const std::string_view> page_api_scripts();

}  // namespace corv::context
