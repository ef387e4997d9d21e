// The page bridge: the two page scripts, the native listener of page messages and the
// forwarding of deep links to pages.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/app/shell_app.hpp"

namespace corv {

inline constexpr std::string_view kToNativeEvent = "shell://to-native";
inline constexpr std::string_view kToWebEvent = "shell://to-web";
inline constexpr std::string_view kDeepLinkPrefix = "corvantile://";

// The features announced to pages.
inline const std::vector<std::string> SHELL_FEATURES = {"notify"};

extern const char* const BRIDGE_SCRIPT;

// "window.CorvantileShell = { features: [...] };"
std::string features_script();

// The deep-link message text for one command-line argument.
std::string native_to_web_message(std::string_view argument);

// The message text carried by a "shell://to-native" payload, which must be exactly one
// JSON string (surrounding whitespace allowed); nothing for any other payload.
std::optional<std::string> unwrap_page_message(std::string_view payload_json);

// Unwraps a "shell://to-native" payload and hands the text to handle_web_to_native.
void on_page_message(const shell::ShellHandle& app, std::string_view payload_json);

// The "shell://to-web" payloads (each one JSON string) for the arguments that begin with
// the deep-link prefix, in argument order.
std::vector<std::string> deep_link_payloads(const std::vector<std::string>& args);

// Emits one "shell://to-web" event per argument that begins with the deep-link prefix.
void forward_deep_link(const shell::ShellHandle& app, const std::vector<std::string>& args);

}  // namespace corv
