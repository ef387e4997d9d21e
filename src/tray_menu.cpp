/*
 * Answers the tray menu and a second launch by bringing window "main" forward; a second launch
 * also passes its arguments on as a deep link.
 */
#include "src/tray_menu.hpp"

#include "context/permissions/grant_constants.hpp"
#include "src/bridge.hpp"

namespace corv {

namespace {

// Show, then focus; a minimised window stays minimised.
void show_main_window(const shell::ShellHandle& app) {
  if (auto window = app.find_window(context::kMainWindowLabel)) {
    (void)window->show();
    (void)window->focus();
  }
}

}  // namespace

void on_tray_menu_event(const shell::ShellHandle& app, const shell::MenuSelection& selection) {
  // Ids other than "show" and "quit" are ignored.
  if (selection.id == "show") {
    show_main_window(app);
  } else if (selection.id == "quit") {
    app.exit_app(0);
  }
}

void on_second_instance(const shell::ShellHandle& app, std::vector<std::string> args,
                        std::string cwd) {
  (void)cwd;  // not used
  show_main_window(app);
  forward_deep_link(app, args);
}

}  // namespace corv
