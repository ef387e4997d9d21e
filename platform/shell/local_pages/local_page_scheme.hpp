// local_pages: the pages the program serves itself, on schemes of their own: the embedded
// pages of the app (embedded_pages.hpp) and the window's own status pages.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/local_pages/embedded_pages.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace corv::shell {

// The URL of the local page scheme for a path of the embedded pages.
inline constexpr const char* kLocalScheme = "corvantile-local";
std::string local_page_url(std::string_view path);

// Registers both schemes on `context`. Every path of the local scheme is looked up in
// `pages` (its fallback page included) while they live; the status pages carry
// `product_name`. Web pages can neither open nor embed a status page. Main thread.
void register_local_page_schemes(WebKitWebContext* context,
                                 std::weak_ptr<const EmbeddedPages> pages,
                                 std::optional<std::string> product_name);

}  // namespace corv::shell
