#include "src/media.hpp"

namespace corv {

void install_media_support(const shell::WindowRef& window, url::Url start_url) {
  (void)window;
  (void)start_url;
}

}  // namespace corv
