#include "platform/shell/plugins/plugins.hpp"

namespace corv::shell {

ShellStatus DesktopNotifier::initialize(const ShellHandle& app, const nlohmann::json&) {
  app_ = app;
  return Ok{};
}

std::vector<std::string> DesktopNotifier::page_scripts() const { return {}; }

std::vector<PluginCommand> DesktopNotifier::commands() { return {}; }

void DesktopNotifier::show(DesktopNotice notice) const { (void)notice; }

void show_notification(const ShellHandle& app, DesktopNotice notice) {
  if (auto* notifier = app.plugin<DesktopNotifier>()) notifier->show(std::move(notice));
}

}  // namespace corv::shell
