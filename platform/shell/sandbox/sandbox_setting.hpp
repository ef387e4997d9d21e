// Turning WebKit's sandbox on, once its trial has shown it can be made here.
#pragma once

#include <optional>

#include "platform/shell/sandbox/web_sandbox.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace corv::shell {

// Waits for `trial` (if it has not been settled yet) and turns the sandbox of `context` on
// when it succeeded; else says on standard error why web content runs unconfined. WebKit
// takes the setting when it starts its first web process, so this runs before the first
// web view is made. Main thread.
void settle_sandbox(std::optional<SandboxTrial>& trial, WebKitWebContext* context);

}  // namespace corv::shell
