#include "src/downloads.hpp"

namespace corv {

shell::DownloadHandler make_download_handler(url::Url start_url) {
  return [start_url = std::move(start_url)](WebKitWebView*, const shell::DownloadUpdate&) {
    return false;
  };
}

}  // namespace corv
