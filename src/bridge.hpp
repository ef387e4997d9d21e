// The page bridge: the two page scripts, the native listener of page messages and the
// forwarding of deep links to pages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/shell_app.hpp"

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

// Unwraps a "shell://to-native" payload (one JSON string) and hands it on.
void on_page_message(const shell::ShellHandle& app, std::string_view payload_json);

// Emits one "shell://to-web" event per argument that begins with the deep-link prefix.
void forward_deep_link(const shell::ShellHandle& app, const std::vector<std::string>& args);

}  // namespace corv
