// The table's entries written out plugin by plugin, in table order. The program resolves its
// table from the catalog; tests hold that resolution against this list.
#include "context/permissions/command_table.hpp"

#include <string_view>
#include <vector>

namespace corv::context {

namespace {

// One plugin written once with all its commands, so the plugin name is not repeated for each
// entry.
struct PluginCommands {
  std::string_view plugin;
  std::vector<std::string_view> commands;
  // Applies to every command of the plugin; the event plugin's 2 is the only value other than the
  // default in the list below.
  std::size_t copies = 1;
};

// clang-format off
const PluginCommands kWrittenOut[] = {
    {"app", {"bundle_type", "identifier", "name", "platform_version", "register_listener",
             "remove_listener", "supports_multiple_windows", "version"}},
    {"deep-link", {"get_current"}},
    // Reached through "core" and again on their own: the common grants twice.
    {"event", {"emit", "emit_to", "listen", "unlisten"}, 2},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items",
              "new", "popup", "prepend", "remove", "remove_at", "set_accelerator",
              "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
              "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
              "set_text", "text"}},
    {"notification", {"batch", "cancel", "check_permissions", "create_channel",
                      "delete_channel", "get_active", "get_pending", "is_permission_granted",
                      "list_channels", "notify", "permission_state", "register_action_types",
                      "register_listener", "remove_active", "request_permission", "show"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
              "resolve_directory"}},
    {"resources", {"close"}},
    {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
              "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
              "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position",
                 "webview_size"}},
    {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position",
                "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
                "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
                "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
                "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                "outer_position", "outer_size", "primary_monitor", "scale_factor",
                "scene_identifier", "set_focus", "show", "theme", "title"}},
};
// clang-format on

}  // namespace

// Flattens the list in written order, plugin by plugin and then command by command, into one entry
// per command. Nothing is sorted or merged here, so the output order is exactly the order of the
// list above, and a command written twice would give two entries.
std::vector<GrantedCommand> written_granted_commands() {
  std::vector<GrantedCommand> entries;
  // The list is a static array, so its plugin and command views refer to literals that live for
  // the whole program.
  for (const auto& plugin : kWrittenOut) {
    for (const auto command : plugin.commands) {
      // Each entry takes its plugin's copies. For example, the event plugin's "emit" becomes the
      // entry named "plugin:event|emit" with 2 copies, while the deep-link plugin's "get_current"
      // becomes "plugin:deep-link|get_current" with 1.
      entries.push_back({acl::make_command_name(plugin.plugin, command), plugin.copies});
    }
  }
  return entries;
}

}  // namespace corv::context
