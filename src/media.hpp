// Media-capture (user-media) permissions of window "main".
#pragma once

#include "platform/shell/shell_app.hpp"
#include "platform/url/url.hpp"

namespace corv {

void install_media_support(const shell::WindowRef& window, url::Url start_url);

}  // namespace corv
