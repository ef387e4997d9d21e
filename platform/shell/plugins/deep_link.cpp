#include "platform/common/text.hpp"
#include "platform/shell/plugins/plugins.hpp"

namespace corv::shell {

ShellStatus DeepLinkRegistrar::initialize(const ShellHandle&, const nlohmann::json& settings) {
  // Expected form: {"desktop": {"schemes": ["corvantile", ...]}}.
  if (!settings.is_null()) {
    auto desktop = settings.is_object() ? settings.find("desktop") : settings.end();
    if (desktop == settings.end() || !desktop->is_object()) {
      return shell_error("deep-link: expected an object with a `desktop` member");
    }
    auto schemes = desktop->find("schemes");
    if (schemes == desktop->end() || !schemes->is_array()) {
      return shell_error("deep-link: `desktop.schemes` must be a list of schemes");
    }
    for (const auto& scheme : *schemes) {
      if (!scheme.is_string()) return shell_error("deep-link: a scheme must be a string");
      schemes_.push_back(scheme.get<std::string>());
    }
  }
  for (const std::string& argument : process_arguments()) {
    // An argument that is not UTF-8 is no URL, and a page could not be given it as text.
    if (!is_valid_utf8(argument)) continue;
    for (const std::string& scheme : schemes_) {
      if (argument.size() > scheme.size() && argument.starts_with(scheme) &&
          argument[scheme.size()] == ':') {
        std::lock_guard lock(mutex_);
        current_ = argument;
      }
    }
  }
  return Ok{};
}

std::optional<std::string> DeepLinkRegistrar::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

std::vector<PluginCommand> DeepLinkRegistrar::commands() {
  return {PluginCommand{"get_current", CommandThread::Worker,
                        [this](const ShellHandle&, const CommandCall&) -> CommandOutcome {
                          auto link = current();
                          if (!link) return nlohmann::json();
                          return nlohmann::json::array({*link});
                        }}};
}

}  // namespace corv::shell
