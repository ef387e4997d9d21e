#include <webkit2/webkit2.h>

#include "platform/shell/app/shell_parts.hpp"
#include "platform/shell/local_pages/local_page_scheme.hpp"

namespace corv::shell {

void prepare_web_context(const std::shared_ptr<AppCore>& core) {
  core->web_context = webkit_web_context_get_default();
  core->sandbox_trial.emplace(SandboxTrial::start());
  // The pages go with the app's state: a request that comes after it is gone finds none.
  std::shared_ptr<const EmbeddedPages> pages(core, core->context.embedded_pages.get());
  register_local_page_schemes(core->web_context, pages, core->context.settings.product_name);
  connect_downloads(core);
}

}  // namespace corv::shell
