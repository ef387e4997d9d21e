#include "platform/shell/sandbox/web_sandbox.hpp"

#include <fcntl.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace corv::shell {

namespace {

// The tools WebKit runs, at the paths built into it.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";
constexpr const char* kDbusProxy = "/usr/bin/xdg-dbus-proxy";

// Why a web process could not reach a display through this socket; empty when it can.
std::string socket_failure(const std::string& socket) {
  struct stat info {};
  if (stat(socket.c_str(), &info) != 0) return socket + ": " + std::strerror(errno);
  if (!S_ISSOCK(info.st_mode)) return socket + ": not a socket";
  return {};
}

// Why a web process could not reach the X display; empty when it can.
std::string x11_display_failure(std::string_view display_name) {
  std::optional<std::string> socket = x11_socket_path(display_name);
  if (!socket) return "the X display \"" + std::string(display_name) + "\" is not a local one";
  return socket_failure(*socket);
}

// Why a web process could not reach the Wayland display; empty when it can. The sandbox
// gives it the display only as that name in the runtime directory.
std::string wayland_display_failure(std::string_view display_name) {
  if (display_name.starts_with('/')) {
    return "the Wayland display \"" + std::string(display_name) +
           "\" is not a name in the runtime directory";
  }
  return socket_failure(std::string(g_get_user_runtime_dir()) + "/" + std::string(display_name));
}

}  // namespace

std::string webkit_declines_sandbox(const char* disable_switch, const std::string& root) {
  if (disable_switch && std::string_view(disable_switch) != "0") {
    return "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set";
  }
  std::string flatpak_info = (root.ends_with('/') ? root : root + "/") + ".flatpak-info";
  if (access(flatpak_info.c_str(), F_OK) == 0) {
    return flatpak_info + " exists: WebKit starts web processes through flatpak-spawn";
  }
  return {};
}

std::optional<std::string> x11_socket_path(std::string_view display_name) {
  if (!display_name.starts_with(':')) return std::nullopt;
  std::string_view rest = display_name.substr(1);
  size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  std::string_view screen = rest.substr(digits);
  if (!screen.empty()) {
    bool screen_number = screen.size() > 1 && screen[0] == '.' &&
                         screen.find_first_not_of("0123456789", 1) == std::string_view::npos;
    if (!screen_number) return std::nullopt;
  }
  return "/tmp/.X11-unix/X" + std::string(rest.substr(0, digits));
}

SandboxTrial SandboxTrial::start() {
  SandboxTrial trial;
  trial.failure_ = webkit_declines_sandbox(g_getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"));
  if (!trial.failure_.empty()) return trial;
  for (const char* tool : {kBubblewrap, kDbusProxy}) {
    if (access(tool, X_OK) != 0) {
      trial.failure_ = std::string(tool) + ": " + std::strerror(errno);
      return trial;
    }
  }
  GdkDisplay* display = gdk_display_get_default();
  if (GDK_IS_X11_DISPLAY(display)) {
    trial.failure_ = x11_display_failure(gdk_display_get_name(display));
  } else if (GDK_IS_WAYLAND_DISPLAY(display)) {
    trial.failure_ = wayland_display_failure(gdk_display_get_name(display));
  }
  if (!trial.failure_.empty()) return trial;
  // The namespaces and mounts WebKit asks bubblewrap for; without root, bubblewrap also
  // needs a user namespace for them.
  std::vector<std::string> args = {kBubblewrap,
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
                                   "--die-with-parent"};
  // WebKit binds paths inside these folders (the runtime folder's "webkitgtk", the cache
  // folder's "fontconfig", "~/.Xauthority", ...), "-try" binds that skip a missing path
  // but fail on a folder that is a file or cannot be searched: "<folder>/." fails alike.
  for (const char* folder : {g_get_user_runtime_dir(), g_get_user_cache_dir(),
                             g_get_user_config_dir(), g_get_user_data_dir(), g_get_home_dir()}) {
    std::string path = std::string(folder) + "/.";
    args.insert(args.end(), {"--ro-bind-try", path, path});
  }
  args.emplace_back("/bin/true");
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    trial.failure_ = std::string("pipe: ") + std::strerror(errno);
    return trial;
  }
  // posix_spawn, not GSubprocess: forking the UI process, WebKit and GTK loaded, costs
  // several milliseconds on the start-up path.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Not the calling thread's mask, which blocks SIGTERM.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  int spawned =
      posix_spawn(&trial.pid_, kBubblewrap, &actions, &attributes, pointers.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    trial.pid_ = -1;
    trial.failure_ = std::string(kBubblewrap) + ": " + std::strerror(spawned);
    return trial;
  }
  trial.errors_fd_ = pipe_fds[0];
  return trial;
}

SandboxTrial::SandboxTrial(SandboxTrial&& other) noexcept
    : failure_(std::move(other.failure_)),
      pid_(std::exchange(other.pid_, -1)),
      errors_fd_(std::exchange(other.errors_fd_, -1)) {}

SandboxTrial::~SandboxTrial() { failure(); }

std::string SandboxTrial::failure() {
  if (pid_ < 0) return failure_;
  std::string errors;
  char buffer[512];
  for (;;) {
    ssize_t got = read(errors_fd_, buffer, sizeof buffer);
    if (got > 0) {
      errors.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(std::exchange(errors_fd_, -1));
  pid_t pid = std::exchange(pid_, -1);
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) {
    failure_ = std::string("waitpid: ") + std::strerror(errno);
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    failure_ = errors.substr(0, errors.find_last_not_of(" \t\r\n") + 1);
    if (failure_.empty()) failure_ = std::string(kBubblewrap) + " failed";
  }
  return failure_;
}

}  // namespace corv::shell
