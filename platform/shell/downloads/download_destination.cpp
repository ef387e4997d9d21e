/*
 * Pure helpers that choose a download folder, reduce a suggested name to one safe file name
 * component, and find the first free numbered variant. safe_file_name cleans the text and passes
 * it to fit_name, which cuts only the stem so the extension and any " (n)" suffix survive the byte
 * limit. free_destination checks each candidate and its partial file through the caller's taken
 * predicate.
 */
#include "platform/shell/downloads/download_destination.hpp"

#include "platform/common/text.hpp"

namespace corv::shell {

namespace {

// A longer or spaced "extension" is part of the name, not a type to keep when cutting.
constexpr size_t kMaxExtensionBytes = 32;

std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

bool is_c1_control(std::string_view text, size_t i) {
  // C1 controls U+0080 to U+009F are the two-byte UTF-8 sequences 0xC2 0x80 to 0xC2 0x9F.
  return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
         static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

// Cuts valid UTF-8 to at most `limit` bytes without splitting a character.
std::string_view cut_utf8(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

size_t extension_start(std::string_view name) {
  size_t dot = name.rfind('.');
  // A dot at index 0 starts a hidden name such as ".profile", so the whole name is stem.
  if (dot == std::string_view::npos || dot == 0) return name.size();
  std::string_view extension = name.substr(dot);
  // "notes.final draft" holds a space after its last dot, so it keeps no extension.
  if (extension.size() > kMaxExtensionBytes || extension.find(' ') != std::string_view::npos) {
    return name.size();
  }
  return dot;
}

// stem + suffix + extension, the stem cut so that the whole fits the limit.
std::string fit_name(std::string_view name, std::string_view suffix) {
  size_t split = extension_start(name);
  std::string_view stem = name.substr(0, split);
  std::string_view extension = name.substr(split);
  // The subtraction stays positive: the limit is 244, the extension at most 32 bytes and " (9999)"
  // 7.
  std::string result(cut_utf8(stem, kMaxFileNameBytes - suffix.size() - extension.size()));
  result += suffix;
  result += extension;
  return result;
}

}  // namespace

std::string download_directory(const char* xdg_download_dir, std::string_view home) {
  std::string_view home_dir = without_trailing_slashes(home);
  // Only an absolute directory is used; null or relative values fall back to the home directory.
  if (xdg_download_dir && xdg_download_dir[0] == '/') {
    std::string_view dir = without_trailing_slashes(xdg_download_dir);
    // user-dirs.dirs points unused folders at $HOME; files must not land there.
    if (dir != home_dir && dir != "/") return std::string(dir);
  }
  // A home of "/" gives "/Downloads" rather than "//Downloads".
  std::string dir(home_dir == "/" ? "" : home_dir);
  return dir + "/Downloads";
}

std::string safe_file_name(std::string_view suggested) {
  // Invalid UTF-8 is replaced first, since cut_utf8 relies on valid UTF-8.
  std::string text = replace_invalid_utf8(suggested);
  std::string_view last = text;
  // Both slash kinds separate components: "a\\b.txt" keeps "b.txt".
  if (size_t sep = last.find_last_of("/\\"); sep != std::string_view::npos) {
    last.remove_prefix(sep + 1);
  }

  std::string name;
  name.reserve(last.size());
  for (size_t i = 0; i < last.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(last[i]);
    if (c < 0x20 || c == 0x7F) {
      name += '_';
    } else if (is_c1_control(last, i)) {
      name += '_';
      // Skips the pair's second byte, so each C1 character becomes one "_".
      ++i;
    } else {
      name += static_cast<char>(c);
    }
  }

  // A leading dot hides the file; "." and ".." would name a directory.
  size_t start = name.find_first_not_of(". ");
  if (start == std::string::npos) return std::string(kFallbackFileName);
  // A non-space character exists at or after start, so end is never npos here.
  size_t end = name.find_last_not_of(' ');
  name = name.substr(start, end + 1 - start);
  return fit_name(name, "");
}

std::string numbered_file_name(std::string_view safe_name, unsigned number) {
  if (number == 0) return std::string(safe_name);
  // "photo.jpg" with 2 becomes "photo (2).jpg".
  return fit_name(safe_name, " (" + std::to_string(number) + ")");
}

std::optional<std::string> free_destination(std::string_view directory, std::string_view suggested,
                                            const std::function<bool(const std::string&)>& taken) {
  std::string prefix(without_trailing_slashes(directory));
  if (prefix != "/") prefix += '/';
  std::string name = safe_file_name(suggested);
  for (unsigned number = 0; number <= kMaxFileNameNumber; ++number) {
    std::string path = prefix + numbered_file_name(name, number);
    // The partial file counts too, since WebKit writes "<path>.wkdownload" first; numbers 0 to
    // 9999 give 10000 tries.
    if (!taken(path) && !taken(path + std::string(kPartialFileSuffix))) return path;
  }
  return std::nullopt;
}

}  // namespace corv::shell
