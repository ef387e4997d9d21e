/*
 * Handles the app's own URL schemes. initialize reads the accepted schemes from the settings and
 * keeps the last link found among the process arguments as the current one. open_later sends the
 * links in later arguments to pages as an open-url event. The get_current command runs on a
 * worker, so current_ is read and written under mutex_.
 */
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
  // When there are several links, the last one is kept.
  std::vector<std::string> links = links_in(process_arguments());
  if (!links.empty()) {
    std::lock_guard lock(mutex_);
    current_ = links.back();
  }
  return Ok{};
}

std::vector<std::string> DeepLinkRegistrar::links_in(const std::vector<std::string>& args) const {
  std::vector<std::string> links;
  for (const std::string& argument : args) {
    for (const std::string& scheme : schemes_) {
      if (argument.size() > scheme.size() && argument.starts_with(scheme) &&
          argument[scheme.size()] == ':') {
        links.push_back(argument);
        break;
      }
    }
  }
  return links;
}

void DeepLinkRegistrar::open_later(const ShellHandle& app,
                                   const std::vector<std::string>& args) const {
  std::vector<std::string> links = links_in(args);
  if (links.empty()) return;
  (void)app.emit_page_event(kOpenUrlEvent, nlohmann::json(links).dump());
}

std::optional<std::string> DeepLinkRegistrar::current() const {
  // A copy is returned under the lock, because the worker command reads it while initialize may be
  // writing it.
  std::lock_guard lock(mutex_);
  return current_;
}

std::vector<PluginCommand> DeepLinkRegistrar::commands() {
  return {PluginCommand{"get_current", CommandThread::Worker,
                        [this](const ShellHandle&, const CommandCall&) -> CommandOutcome {
                          auto link = current();
                          // Null when there is no link, otherwise a one-element array, the same
                          // array form the open-url event uses.
                          if (!link) return nlohmann::json();
                          return nlohmann::json::array({*link});
                        }}};
}

}  // namespace corv::shell
