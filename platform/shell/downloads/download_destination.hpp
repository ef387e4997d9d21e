// downloads: where a download is written, and the web context's download signal
// (downloads.cpp) that hands each download to its window's handler.
//
// Where a download is written: the user's download directory and a file name made safe
// from what the server or the link suggests. Pure: no GLib, no file system access.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corv::shell {

// WebKit writes a download to "<destination>.wkdownload" first and renames it at the end.
inline constexpr std::string_view kPartialFileSuffix = ".wkdownload";
// Longest name whose partial file still fits the 255 bytes Linux file systems accept.
inline constexpr size_t kMaxFileNameBytes = 255 - kPartialFileSuffix.size();
// Name used when nothing usable is left of the suggestion.
inline constexpr std::string_view kFallbackFileName = "download";
// Numbered names tried after the plain one before giving up.
inline constexpr unsigned kMaxFileNameNumber = 9999;

// The download directory: the desktop's download directory when it names one other than
// the home directory itself, else "<home>/Downloads". `xdg_download_dir` may be null.
std::string download_directory(const char* xdg_download_dir, std::string_view home);

// A name that creates exactly one file inside a directory: the last component of the
// suggestion, invalid UTF-8 replaced, control characters as "_", no leading dots or
// spaces, never empty, at most kMaxFileNameBytes bytes with its extension kept.
std::string safe_file_name(std::string_view suggested);

// `safe_name` with " (number)" before its extension (unchanged for 0), within the limit.
std::string numbered_file_name(std::string_view safe_name, unsigned number);

// The first path in `directory` for the suggested name ("name.ext", "name (1).ext", ...)
// for which `taken` reports neither the path nor its partial file; none when every number
// up to kMaxFileNameNumber is taken.
std::optional<std::string> free_destination(std::string_view directory, std::string_view suggested,
                                            const std::function<bool(const std::string&)>& taken);

}  // namespace corv::shell
