// Bringing window "main" back: the tray menu and a later start of the program.
#pragma once

#include <string>
#include <vector>

#include "platform/shell/app/shell_app.hpp"
#include "platform/shell/tray/tray.hpp"

namespace corv {

void on_tray_menu_event(const shell::ShellHandle& app, const shell::MenuSelection& selection);

// Runs on the single-instance guard's thread; window requests are posted.
void on_second_instance(const shell::ShellHandle& app, std::vector<std::string> args,
                        std::string cwd);

}  // namespace corv
