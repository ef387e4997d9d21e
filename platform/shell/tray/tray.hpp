// tray: the tray icon and its menu, through the AppIndicator library loaded at run time,
// with the icon's image file (tray_icon_file.hpp).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/app/app_context.hpp"
#include "platform/shell/support/shell_error.hpp"

namespace corv::shell {

class ShellHandle;

struct MenuEntry {
  std::string id;
  std::string label;
  bool enabled = true;
  std::optional<std::string> accelerator;
};

struct ShellMenu {
  std::vector<MenuEntry> entries;
};

// The identifier of the chosen entry.
struct MenuSelection {
  std::string id;
};

using MenuHandler = std::function<void(const ShellHandle&, const MenuSelection&)>;

// A tray, as ShellApp::create_tray registers it.
struct TraySpec {
  std::optional<std::string> id;  // generated when absent
  RgbaImage image;
  std::optional<std::string> tooltip;
  ShellMenu menu;
  MenuHandler on_menu_event;
};

ShellResult<MenuEntry> create_menu_entry(std::string id, std::string label, bool enabled = true,
                                         std::optional<std::string> accelerator = std::nullopt);
ShellResult<ShellMenu> create_menu(std::vector<MenuEntry> entries);

// The library names tried, in order.
inline constexpr const char* kAppIndicatorLibraries[] = {
    "libayatana-appindicator3.so.1",
    "libappindicator3.so.1",
    "libayatana-appindicator3.so",
    "libappindicator3.so",
};

}  // namespace corv::shell
