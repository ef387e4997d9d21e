// plugins: what the program adds to the shell: single instance, desktop notices, deep links
// and the URL opener.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/app/shell_app.hpp"

typedef struct _GThreadPool GThreadPool;

namespace corv::shell {

class NotificationServer;

// Called in the running instance, on the guard's own thread, with a later start's
// whole command line (argument 0 included) and its working directory.
using SecondInstanceCallback =
    std::function<void(const ShellHandle&, std::vector<std::string> args, std::string cwd)>;

// The bus name, object path and interface of the hand-over, derived from the application
// identifier; nothing when no valid bus name can be made of it.
struct SingleInstanceNames {
  std::string bus_name;
  std::string object_path;
  std::string interface;
};
std::optional<SingleInstanceNames> single_instance_names(std::string_view identifier);

// The first instance owns a session-bus name derived from the application identifier;
// a later start hands its command line over and ends with status 0. Without a reachable
// bus, or when the name cannot be requested, every start runs as a first instance.
class SingleInstanceGuard : public ShellPlugin {
 public:
  explicit SingleInstanceGuard(SecondInstanceCallback on_second_instance);
  ~SingleInstanceGuard() override;
  std::string name() const override { return "single-instance"; }
  ShellStatus initialize(const ShellHandle& app, const nlohmann::json& settings) override;

 private:
  struct State;
  SecondInstanceCallback callback_;
  std::unique_ptr<State> state_;
};

struct DesktopNotice {
  std::string title;
  std::string body;
  std::optional<std::string> sound;  // a sound-theme name
};

// Shows notices through the desktop's notification service, off the main thread: each
// notice is a task of the notifier's own workers over a new session-bus connection, so a
// missing or slow service holds up neither the main loop nor the page commands.
class DesktopNotifier : public ShellPlugin {
 public:
  DesktopNotifier();
  ~DesktopNotifier() override;
  std::string name() const override { return "notification"; }
  ShellStatus initialize(const ShellHandle& app, const nlohmann::json& settings) override;
  std::vector<std::string> page_scripts() const override;
  std::vector<PluginCommand> commands() override;

  // Never reports a failure: a notice the desktop does not show is lost silently.
  void show(DesktopNotice notice) const;

 private:
  std::string app_name_;
  std::string desktop_entry_;
  std::shared_ptr<NotificationServer> server_;  // shared with notices still being sent
  GThreadPool* senders_ = nullptr;
};

// The page event of links opened later, the page API's onOpenUrl; its payload is the
// list of links.
inline constexpr std::string_view kOpenUrlEvent = "deep-link://new-url";

// Keeps the link of one of its schemes found on the program's own command line, and
// hands the links of a later start to the pages that subscribed to links opened later.
class DeepLinkRegistrar : public ShellPlugin {
 public:
  std::string name() const override { return "deep-link"; }
  ShellStatus initialize(const ShellHandle& app, const nlohmann::json& settings) override;
  std::vector<PluginCommand> commands() override;

  const std::vector<std::string>& schemes() const { return schemes_; }
  std::optional<std::string> current() const;
  // The arguments that are links of its schemes ("<scheme>:..."), in order.
  std::vector<std::string> links_in(const std::vector<std::string>& args) const;
  // Emits kOpenUrlEvent when a later start's command line holds links of its schemes.
  void open_later(const ShellHandle& app, const std::vector<std::string>& args) const;

 private:
  std::vector<std::string> schemes_;
  mutable std::mutex mutex_;
  std::optional<std::string> current_;
};

// Hands URLs to the desktop's default handler, detached from the program.
class UrlOpener : public ShellPlugin {
 public:
  explicit UrlOpener(bool intercept_link_clicks) : intercept_link_clicks_(intercept_link_clicks) {}
  std::string name() const override { return "opener"; }
  std::vector<std::string> page_scripts() const override;

 private:
  bool intercept_link_clicks_;
};

// Convenience calls of the handle for the added plugins; best effort, results ignored.
void show_notification(const ShellHandle& app, DesktopNotice notice);
void open_with_default_handler(std::string_view url);

}  // namespace corv::shell
