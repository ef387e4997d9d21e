// WebKit's sandbox for web processes: each one runs under bubblewrap, its D-Bus traffic
// filtered by xdg-dbus-proxy. WebKit aborts the whole program at the first page load when
// either cannot start (bwrap or the proxy missing, no user namespaces as in some
// containers and chroots), so the program tries the sandbox out before it turns it on.
#pragma once

#include <gio/gio.h>

#include <string>

#include "platform/shell/gobject_ptr.hpp"

namespace corv::shell {

class SandboxTrial {
 public:
  // Starts a trial run of bubblewrap with the namespaces WebKit asks for; it runs (a few
  // milliseconds) while start-up goes on.
  static SandboxTrial start();

  // Waits for the trial. Empty when WebKit's sandbox can be made here; else why not.
  std::string failure();

 private:
  std::string failure_;
  GRef<GSubprocess> process_;
};

}  // namespace corv::shell
