#include "platform/shell/tray/tray_icon_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/shell/support/process_signals.hpp"

namespace corv::shell {

namespace {

constexpr std::string_view kIconPrefix = "tray-icon-";
constexpr std::string_view kGeneratedPrefix = "tray-";
constexpr std::string_view kIconSuffix = ".png";

// Icon files of this process, removed when it exits or a signal ends it. The list only
// grows, at its head, and its entries are never freed, so that a signal handler can walk
// it at any moment: an entry is complete before the head points to it.
struct WrittenIcon {
  std::string path;
  const WrittenIcon* next;
};
std::atomic<const WrittenIcon*> written_icons{nullptr};
static_assert(std::atomic<const WrittenIcon*>::is_always_lock_free);
std::mutex written_mutex;

// Async-signal-safe.
void remove_written_icons() {
  for (auto* icon = written_icons.load(std::memory_order_acquire); icon; icon = icon->next) {
    unlink(icon->path.c_str());
  }
}

void remember_icon(const std::string& path) {
  std::lock_guard lock(written_mutex);
  static bool registered = false;
  if (!registered) {
    std::atexit(remove_written_icons);
    clean_up_before_exit_signals(remove_written_icons);
    registered = true;
  }
  auto* icon = new WrittenIcon{path, written_icons.load(std::memory_order_relaxed)};
  written_icons.store(icon, std::memory_order_release);
}

// The folder at `path` as one of our own: made now with mode 0700, or already there as a
// directory (not a link) that belongs to us and that no one else may write.
bool own_folder(const std::filesystem::path& path) {
  if (mkdir(path.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool ours = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
              ((info.st_mode & 077) == 0 || fchmod(fd, 0700) == 0);
  close(fd);
  return ours;
}

// Candidate folders, in order of preference.
std::vector<std::filesystem::path> icon_folders(const std::string& identifier) {
  std::string name = identifier.empty() ? "corvantile-shell" : identifier;
  std::vector<std::filesystem::path> folders;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') folders.push_back(std::filesystem::path(runtime) / name);
  // Shared by every user: the name carries ours.
  folders.push_back(std::filesystem::path(g_get_tmp_dir()) /
                    (name + "-" + std::to_string(geteuid())));
  return folders;
}

// Icon files of generated trays of processes that no longer run.
void remove_stale_icons(const std::filesystem::path& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    auto owner = process_of_tray_icon(entry->d_name);
    if (owner && *owner != getpid() && kill(*owner, 0) != 0 && errno == ESRCH) {
      unlinkat(dirfd(dir), entry->d_name, 0);
    }
  }
  closedir(dir);
}

bool write_file(const std::filesystem::path& path, const gchar* data, gsize size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool written = true;
  while (size > 0 && written) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) {
      data += n;
      size -= static_cast<gsize>(n);
    }
  }
  written = close(fd) == 0 && written;
  if (!written) unlink(path.c_str());
  return written;
}

}  // namespace

std::string generated_tray_id() {
  static std::atomic<int> counter{0};
  return std::string(kGeneratedPrefix) + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

std::string tray_icon_name(std::string_view tray_id) {
  return std::string(kIconPrefix) + std::string(tray_id);
}

std::optional<pid_t> process_of_tray_icon(std::string_view file_name) {
  std::string prefix = std::string(kIconPrefix) + std::string(kGeneratedPrefix);
  if (!file_name.starts_with(prefix) || !file_name.ends_with(kIconSuffix)) return std::nullopt;
  std::string_view rest = file_name.substr(prefix.size());
  rest.remove_suffix(kIconSuffix.size());
  size_t dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) return std::nullopt;
  for (char c : rest) {
    if ((c < '0' || c > '9') && c != '-') return std::nullopt;
  }
  if (rest.find('-', dash + 1) != std::string_view::npos) return std::nullopt;
  pid_t pid = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + dash, pid);
  if (error != std::errc() || end != rest.data() + dash || pid <= 0) return std::nullopt;
  return pid;
}

std::optional<std::filesystem::path> write_tray_icon(const std::string& identifier,
                                                     const std::string& tray_id,
                                                     const RgbaImage& image) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
      image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
      static_cast<int>(image.height), static_cast<int>(image.width * 4), nullptr, nullptr);
  gchar* png = nullptr;
  gsize size = 0;
  gboolean encoded = gdk_pixbuf_save_to_buffer(pixbuf, &png, &size, "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  if (!encoded) return std::nullopt;

  std::string file_name = tray_icon_name(tray_id) + std::string(kIconSuffix);
  std::optional<std::filesystem::path> result;
  for (const std::filesystem::path& folder : icon_folders(identifier)) {
    if (!own_folder(folder)) continue;
    remove_stale_icons(folder);
    std::filesystem::path path = folder / file_name;
    // Listed before it is made: a signal that ends the program while the file is written
    // still removes it (removing a path that is not there does no harm).
    remember_icon(path);
    if (!write_file(path, png, size)) continue;
    result = folder;
    break;
  }
  g_free(png);
  return result;
}

}  // namespace corv::shell
