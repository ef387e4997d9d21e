// app: the shell as its users see it (builder, plugins, commands, handles) and the running
// app's state behind it (app_core.hpp), with the windows and the web context it makes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell/app/app_context.hpp"
#include "platform/shell/events/page_events.hpp"
#include "platform/shell/support/shell_error.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace corv::shell {

struct AppCore;  // the running app's state, shared by every handle
class ShellApp;
class ShellHandle;
class ShellPlugin;
struct WebWindowSpec;
struct TraySpec;
struct LaunchTokens;

enum class AttentionKind { Critical, Informational };

// A window found by its label. Requests made on another thread are posted to the
// main loop and not waited for; on the main thread they are carried out at once.
class WindowRef {
 public:
  WindowRef(std::shared_ptr<AppCore> core, std::string label);
  const std::string& label() const { return label_; }
  // Shows the window; a page that stopped working (it kept crashing) loads again.
  ShellStatus show() const;
  ShellStatus focus() const;
  ShellStatus request_attention(AttentionKind kind) const;
  // Runs `fn` with the window's web view on the main thread (at once when already there).
  ShellStatus with_native_webview(std::function<void(WebKitWebView*)> fn) const;

 private:
  std::shared_ptr<AppCore> core_;
  std::string label_;
};

// A cloneable reference to the running app, usable from any thread.
class ShellHandle {
 public:
  explicit ShellHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  // Runs `fn` on the main thread: inline when called there, posted otherwise.
  void post(std::function<void()> fn) const;
  std::optional<WindowRef> find_window(std::string_view label) const;
  // Ends the loop after the current handler returns; the process exits with `status`.
  void exit_app(int status) const;

  ListenerId listen_page_event(std::string event, NativeEventListener listener) const;
  // Delivers to every page listener of `event` in every web view (on the main thread)
  // and to every native listener (inline). `payload_json` must be one JSON text.
  ShellStatus emit_page_event(std::string_view event, std::string_view payload_json) const;
  // As emit_page_event, but only the page listeners in the window labelled `window_label`.
  ShellStatus emit_page_event_to(std::string_view window_label, std::string_view event,
                                 std::string_view payload_json) const;

  // This start's own launch tokens.
  const LaunchTokens& launch_tokens() const;
  // Runs `fn` on this thread. Of the window requests `fn` posts to the main thread, the
  // first focus request uses `launch`, the tokens a later start handed over; requests
  // posted after `fn` returns do not.
  void hand_over_launch(LaunchTokens launch, const std::function<void()>& fn) const;

  const AppContext& context() const;
  // The added plugin of type T, if any.
  template <class T>
  T* plugin() const {
    for (ShellPlugin* p : plugins()) {
      if (auto* typed = dynamic_cast<T*>(p)) return typed;
    }
    return nullptr;
  }
  std::vector<ShellPlugin*> plugins() const;

 private:
  std::shared_ptr<AppCore> core_;
};

// What a page call of a plugin command carries.
struct CommandCall {
  std::string command;  // "plugin:<plugin>|<name>"
  nlohmann::json args;
  std::string window_label;
  std::string webview_label;
  WebKitWebView* webview = nullptr;  // the calling web view; use on the main thread only
  std::string document;              // the calling document's identity (see PageTarget)
};

// The command's answer: a JSON value for the page, or an error text that rejects its promise.
using CommandOutcome = Result<nlohmann::json, std::string>;

enum class CommandThread { Main, Worker };

struct PluginCommand {
  std::string name;  // bare name, e.g. "get_current"
  CommandThread thread = CommandThread::Worker;
  std::function<CommandOutcome(const ShellHandle&, const CommandCall&)> run;
};

// An extension added to the builder: may own page commands, inject a page script,
// read its entry of the plugin settings and keep state.
class ShellPlugin {
 public:
  virtual ~ShellPlugin() = default;
  // The plugin's name in command names ("plugin:<name>|...") and in the plugin settings.
  virtual std::string name() const = 0;
  // Called in the order plugins were added, after the built-in plugins, before the loop.
  // `settings` is the plugin's entry of the plugin settings, or null when it has none.
  virtual ShellStatus initialize(const ShellHandle& app, const nlohmann::json& settings) {
    (void)app;
    (void)settings;
    return Ok{};
  }
  // Scripts run at document start in every page's main frame.
  virtual std::vector<std::string> page_scripts() const { return {}; }
  virtual std::vector<PluginCommand> commands() { return {}; }
};

// Runs once on the main thread when the loop is ready, before any other event.
using ReadyStep = std::function<ShellStatus(ShellApp&)>;

class ShellAppBuilder {
 public:
  ShellAppBuilder();
  ~ShellAppBuilder();
  ShellAppBuilder(ShellAppBuilder&&) noexcept;
  ShellAppBuilder& operator=(ShellAppBuilder&&) noexcept;

  ShellAppBuilder& add_plugin(std::unique_ptr<ShellPlugin> plugin);
  ShellAppBuilder& set_ready_step(ReadyStep step);

  // Initialises GTK (a failure stops the process with status 101), the built-in and
  // added plugins, then runs the loop. Returns only a build error; once the loop runs
  // the process ends from inside it with the loop's exit status.
  ShellStatus build_and_run(AppContext context) &&;

 private:
  std::vector<std::unique_ptr<ShellPlugin>> plugins_;
  ReadyStep ready_step_;
};

// The running application, as the ready step sees it (main thread only).
class ShellApp {
 public:
  explicit ShellApp(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  ShellHandle handle() const { return ShellHandle(core_); }
  const AppContext& context() const;

  ListenerId listen_page_event(std::string event, NativeEventListener listener) const {
    return handle().listen_page_event(std::move(event), std::move(listener));
  }
  ShellResult<WindowRef> create_web_window(WebWindowSpec window_spec) const;
  // Registers the tray with the desktop's tray host until the program ends (tray/tray.cpp).
  // Loads the AppIndicator library on first use; when it cannot be loaded the process
  // stops (101).
  ShellStatus create_tray(TraySpec tray_spec) const;

 private:
  std::shared_ptr<AppCore> core_;
};

// Command-line arguments (bytes) as text, in order. An argument that is not valid UTF-8 is
// skipped: it can never be a deep link, and skipping it is the simplest way to keep it
// from every reader alike. Every argument the shell hands on, of this start and of a
// later one, is read this way.
std::vector<std::string> argument_texts(const std::vector<std::string>& arguments);

// The process's own command line, argument 0 included, as text (argument_texts).
std::vector<std::string> process_arguments();

// Prints `message` to standard error and exits with status 101.
[[noreturn]] void startup_stop(std::string_view message);

}  // namespace corv::shell
