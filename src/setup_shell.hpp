// The ready step: tray, start URL, window "main", media support and start-up deep links.
#pragma once

#include <optional>
#include <string>

#include "platform/shell/app/shell_app.hpp"

namespace corv {

// The product's web-application origin.
std::string default_web_url();

// The start-URL text: the variable's value when set and valid Unicode, else the default.
std::string start_url_text(const char* env_value);

shell::ShellStatus setup_shell(shell::ShellApp& app);

}  // namespace corv
