// sandbox: WebKit's sandbox tried out before the first page (here) and turned on where it
// can be made (sandbox_setting.hpp).
//
// WebKit's sandbox for web processes: each one runs under bubblewrap, its D-Bus traffic
// filtered by xdg-dbus-proxy, in a network namespace of its own. WebKit aborts the whole
// program at the first page load when either tool cannot start (missing, or no user
// namespaces as in some containers and chroots), when a folder it binds into the sandbox
// cannot be bound (the cache folder is a file, say) or when the web process cannot reach
// the X server or Wayland compositor, so the program tries the sandbox out before it turns
// it on. WebKit also decides on its own, before any of this, not to use its sandbox.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace corv::shell {

// The filesystem socket through which a sandboxed web process reaches the X display of
// this name: only local displays (":<n>" or ":<n>.<screen>") have one; none for others,
// such as TCP displays ("localhost:10.0"), which its network namespace cannot reach.
std::optional<std::string> x11_socket_path(std::string_view display_name);

// Why WebKit will not run web processes in its own sandbox whatever the program asks;
// empty when it will. `disable_switch` is WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS (null
// when unset): any value but "0" turns the sandbox off. A /.flatpak-info file under
// `root` makes WebKit start web processes through flatpak-spawn instead.
std::string webkit_declines_sandbox(const char* disable_switch, const std::string& root = "/");

class SandboxTrial {
 public:
  // Checks WebKit's own choice, the tools and the display's socket (X11 or Wayland),
  // then starts a trial run of bubblewrap with the namespaces WebKit asks for and the
  // user's folders it binds; it runs (a few milliseconds) while start-up goes on.
  static SandboxTrial start();

  SandboxTrial(SandboxTrial&& other) noexcept;
  SandboxTrial& operator=(SandboxTrial&&) = delete;
  ~SandboxTrial();

  // Waits for the trial. Empty when WebKit's sandbox can be made here; else why not.
  std::string failure();

 private:
  SandboxTrial() = default;

  std::string failure_;
  pid_t pid_ = -1;
  int errors_fd_ = -1;  // the trial's standard error
};

}  // namespace corv::shell
