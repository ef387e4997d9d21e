#include "platform/shell/sandbox/sandbox_setting.hpp"

#include <webkit2/webkit2.h>

#include <iostream>
#include <string>

namespace corv::shell {

// Where the sandbox cannot be made the page still shows, unconfined.
void settle_sandbox(std::optional<SandboxTrial>& trial, WebKitWebContext* context) {
  if (!trial) return;
  std::string failure = trial->failure();
  trial.reset();
  if (failure.empty()) {
    webkit_web_context_set_sandbox_enabled(context, TRUE);
  } else {
    std::cerr << "Web content runs without WebKit's sandbox: " << failure << std::endl;
  }
}

}  // namespace corv::shell
