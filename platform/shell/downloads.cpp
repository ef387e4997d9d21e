#include "platform/shell/web_view_setup.hpp"

namespace corv::shell {

// Downloads are not handed to windows yet.
void connect_downloads(const std::shared_ptr<AppCore>& core) { (void)core; }

}  // namespace corv::shell
