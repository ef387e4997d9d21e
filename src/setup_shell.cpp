/*
 * Builds the desktop surface once the shell is ready. Page messages go to on_page_message, and the
 * tray gets "show" and "quit" entries that on_tray_menu_event answers. The start URL comes from
 * CORVANTILE_WEB_URL, and window "main" is created with its scripts and its download handler.
 * Media support and any deep link in the process arguments follow. A menu, tray or window failure
 * returns its error to the caller.
 */
#include "src/setup_shell.hpp"

#include <cstdlib>

#include "context/permissions/grant_constants.hpp"
#include "platform/common/text.hpp"
#include "platform/shell/tray/tray.hpp"
#include "platform/shell/windows/web_window.hpp"
#include "src/bridge.hpp"
#include "src/downloads.hpp"
#include "src/media.hpp"
#include "src/tray_menu.hpp"

namespace corv {

std::string default_web_url() { return std::string(context::kProductOrigin); }

std::string start_url_text(const char* env_value) {
  // An unset variable or one that is not valid UTF-8 falls back to the product origin; a malformed
  // URL is left for the parse in setup_shell to catch.
  if (env_value && is_valid_utf8(env_value)) return env_value;
  return default_web_url();
}

shell::ShellStatus setup_shell(shell::ShellApp& app) {
  app.listen_page_event(
      std::string(kToNativeEvent),
      [handle = app.handle()](std::string_view payload) { on_page_message(handle, payload); });

  auto show = shell::create_menu_entry("show", "Show Corvantile");
  if (!show) return fail(show.error());
  auto quit = shell::create_menu_entry("quit", "Quit");
  if (!quit) return fail(quit.error());
  auto menu = shell::create_menu({*show, *quit});
  if (!menu) return fail(menu.error());

  const auto& icon = app.context().product_icon;
  if (!icon) shell::startup_stop("bundled window icon");
  shell::ShellStatus tray = app.create_tray(
      shell::TraySpec{std::nullopt, *icon, "Corvantile", *menu, on_tray_menu_event});
  if (!tray) return tray;

  auto parsed = url::parse(start_url_text(std::getenv("CORVANTILE_WEB_URL")));
  if (!parsed) {
    shell::startup_stop(std::string("CORVANTILE_WEB_URL must be a valid URL: ") +
                        std::string(url::error_name(parsed.error())));
  }
  url::Url start_url = std::move(parsed).value();
  // The window spec and the download handler each take their own copy of start_url, and this one
  // goes to media support once the window exists.
  url::Url media_copy = start_url;

  shell::WebWindowSpec window_spec;
  window_spec.label = std::string(context::kMainWindowLabel);
  window_spec.url = start_url;
  window_spec.title = "Corvantile";
  window_spec.inner_width = 1280;
  window_spec.inner_height = 800;
  window_spec.init_scripts = {{features_script()}, {BRIDGE_SCRIPT}};
  window_spec.drag_drop_handler = false;
  window_spec.download_handler = make_download_handler(app.handle(), start_url);
  auto window = app.create_web_window(std::move(window_spec));
  if (!window) return fail(window.error());

  // Media support needs the window's web view, so it can only follow create_web_window.
  install_media_support(*window, media_copy);
  forward_deep_link(app.handle(), shell::process_arguments());
  return Ok{};
}

}  // namespace corv
