/*
 * Checks whether WebKit's bubblewrap sandbox can start here, before it is turned on. start() first
 * checks that both tools are executable. It then launches bubblewrap with WebKit's namespaces
 * around /bin/true, with stderr piped, and returns while it runs. failure() later waits for it
 * exactly once. When start() already failed, the reason is in failure_ and process_ is empty, so
 * failure() returns it at once.
 */
#include "platform/shell/web_sandbox.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace corv::shell {

namespace {

// The tools WebKit runs, at the paths built into it.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";
constexpr const char* kDbusProxy = "/usr/bin/xdg-dbus-proxy";

}  // namespace

SandboxTrial SandboxTrial::start() {
  SandboxTrial trial;
  for (const char* tool : {kBubblewrap, kDbusProxy}) {
    if (access(tool, X_OK) != 0) {
      // errno from access names the first tool that is missing or not executable, e.g.
      // "/usr/bin/bwrap: " followed by its strerror text.
      trial.failure_ = std::string(tool) + ": " + std::strerror(errno);
      return trial;
    }
  }
  // The namespaces and mounts WebKit asks bubblewrap for; without root, bubblewrap also
  // needs a user namespace for them.
  const char* argv[] = {kBubblewrap,
                        "--ro-bind",
                        "/",
                        "/",
                        "--dev",
                        "/dev",
                        "--proc",
                        "/proc",
                        "--unshare-ipc",
                        "--unshare-net",
                        "--unshare-pid",
                        "--unshare-uts",
                        "--die-with-parent",
                        "/bin/true",
                        nullptr};
  GError* error = nullptr;
  trial.process_ = GRef<GSubprocess>(g_subprocess_newv(
      argv, GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_PIPE),
      &error));
  // When the spawn itself fails, GLib's message is the reason and process_ stays empty.
  if (!trial.process_) {
    trial.failure_ = error->message;
    g_error_free(error);
  }
  return trial;
}

std::string SandboxTrial::failure() {
  if (!process_) return failure_;
  // Moving the process out means a second call returns the stored failure_ without waiting again.
  GRef<GSubprocess> process = std::exchange(process_, GRef<GSubprocess>());
  char* errors = nullptr;
  GError* error = nullptr;
  // Waits for exit and collects the piped stderr; a failure to wait becomes the reason itself.
  if (!g_subprocess_communicate_utf8(process.get(), nullptr, nullptr, nullptr, &errors, &error)) {
    failure_ = error->message;
    g_error_free(error);
  } else if (!g_subprocess_get_successful(process.get())) {
    // Bubblewrap's trimmed stderr is the reason; a generic text keeps it non-empty when bwrap
    // printed nothing, since empty means success.
    failure_ = errors ? g_strstrip(errors) : "";
    if (failure_.empty()) failure_ = std::string(kBubblewrap) + " failed";
  }
  g_free(errors);
  return failure_;
}

}  // namespace corv::shell
