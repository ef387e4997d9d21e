// What a page's bridge message asks of the desktop: a notice or an external URL.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/shell/app/shell_app.hpp"
#include "platform/shell/plugins/plugins.hpp"

namespace corv {

inline constexpr size_t kTitleLimit = 120;  // Unicode scalar values
inline constexpr size_t kBodyLimit = 300;

struct NotifyAction {
  shell::DesktopNotice notice;
  bool request_attention = false;  // critical, to window "main"
};
struct OpenExternalAction {
  std::string url;
};
using PageAction = std::variant<NotifyAction, OpenExternalAction>;

// The action a message text asks for, or nothing for a message that is dropped.
std::optional<PageAction> decide_web_to_native(std::string_view text);

// Carries out one page message; never answers the page.
void handle_web_to_native(const shell::ShellHandle& app, std::string_view text);

// "http:", "https:" and "mailto:" after ASCII lower-casing; nothing else is looked at.
bool is_allowed_external_url(std::string_view text);

}  // namespace corv
