// The image file through which the tray host gets the tray icon. It lives in a folder of
// the program's own: under the user's runtime directory, else (none, or not usable) under
// the temporary directory, which other users share. The file goes when the process exits
// or a SIGTERM, SIGINT or SIGHUP ends it, and files that crashed runs left behind are
// removed by the next run.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/app/app_context.hpp"

namespace corv::shell {

// A tray identifier of this process, unique within it: "tray-<pid>-<n>".
std::string generated_tray_id();

// The icon name of a tray, "tray-icon-<id>"; its file is that name and ".png".
std::string tray_icon_name(std::string_view tray_id);

// The process whose generated tray the icon file `file_name` belongs to; nothing for any
// other name.
std::optional<pid_t> process_of_tray_icon(std::string_view file_name);

// Writes `image` (RGBA, non-empty) as the icon file of `tray_id` into the program's own
// folder, named after `identifier`, and returns that folder (the icon theme path for the
// tray host); nothing when no such folder can be made or written.
std::optional<std::filesystem::path> write_tray_icon(const std::string& identifier,
                                                     const std::string& tray_id,
                                                     const RgbaImage& image);

}  // namespace corv::shell
