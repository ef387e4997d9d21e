// Downloads of window "main": the origin rule and the notices.
#pragma once

#include "platform/shell/web_window.hpp"
#include "platform/url/url.hpp"

namespace corv {

// The download handler of window "main", holding its own copy of the start URL.
shell::DownloadHandler make_download_handler(url::Url start_url);

}  // namespace corv
