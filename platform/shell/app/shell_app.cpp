#include "platform/shell/app/shell_app.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <utility>

#include "platform/common/text.hpp"
#include "platform/shell/app/app_core.hpp"
#include "platform/shell/app/shell_parts.hpp"
#include "platform/shell/recovery/load_recovery.hpp"
#include "platform/shell/support/session_bus.hpp"

namespace corv::shell {

namespace {

// A heap closure handed to GLib, freed by its destroy notifier.
struct Task {
  std::function<void()> fn;
};

gboolean run_task_once(gpointer data) {
  static_cast<Task*>(data)->fn();
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { delete static_cast<Task*>(data); }

void run_worker_task(gpointer data, gpointer) {
  std::unique_ptr<Task> task(static_cast<Task*>(data));
  task->fn();
}

void post_to_main(std::function<void()> fn, int priority = G_PRIORITY_DEFAULT) {
  g_idle_add_full(priority, run_task_once, new Task{std::move(fn)}, free_task);
}

// GTK keeps the window icon list; the icon bytes stay in constant data.
void set_default_window_icon(const std::optional<RgbaImage>& icon) {
  if (!icon) return;
  GBytes* bytes = g_bytes_new_static(icon->rgba.data(), icon->rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
                                static_cast<int>(icon->height), static_cast<int>(icon->width * 4));
  g_bytes_unref(bytes);
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);
}

}  // namespace

void AppCore::run_on_worker(std::function<void()> task) {
  g_thread_pool_push(workers, new Task{std::move(task)}, nullptr);
}

WindowState* AppCore::window(std::string_view label) {
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second.get();
}

WindowState* AppCore::window_of(WebKitWebView* view) {
  for (auto& [label, state] : windows) {
    if (state->view == view) return state.get();
  }
  return nullptr;
}

void AppCore::add_command(std::string_view plugin, PluginCommand command) {
  std::string name = "plugin:" + std::string(plugin) + "|" + command.name;
  commands.insert_or_assign(std::move(name), std::move(command));
}

void AppCore::keep_tray(GObject* tray) { trays.emplace_back(tray); }

bool AppCore::begin_worker_call(std::string_view label, size_t limit) {
  WindowState* state = window(label);
  if (!state || state->pending_calls >= limit) return false;
  ++state->pending_calls;
  return true;
}

void AppCore::end_worker_call(std::string_view label) {
  if (WindowState* state = window(label)) --state->pending_calls;
}

// --- WindowRef ---------------------------------------------------------------

WindowRef::WindowRef(std::shared_ptr<AppCore> core, std::string label)
    : core_(std::move(core)), label_(std::move(label)) {}

namespace {

// Runs `op` on the window now (main thread) or later (posted); a window gone by then is skipped.
ShellStatus on_window(const std::shared_ptr<AppCore>& core, const std::string& label,
                      std::function<void(WindowState&)> op) {
  auto run = [core, label, op = std::move(op)] {
    if (WindowState* state = core->window(label)) op(*state);
  };
  if (core->on_main_thread()) {
    if (!core->window(label)) return shell_error("window not found: " + label);
    run();
  } else {
    post_to_main(std::move(run));
  }
  return Ok{};
}

}  // namespace

ShellStatus WindowRef::show() const {
  return on_window(core_, label_, [](WindowState& w) {
    gtk_widget_show(w.window);
    // Shown to the user again: a page that stopped working is given another chance.
    revive_load_recovery(w.view);
  });
}

ShellStatus WindowRef::focus() const {
  return on_window(core_, label_, [core = core_](WindowState& w) {
    // A launcher's token serves one activation.
    std::optional<LaunchTokens> launch = std::exchange(core->handed_over_launch, std::nullopt);
    focus_toplevel(w.window, launch ? &*launch : nullptr);
    gtk_widget_grab_focus(GTK_WIDGET(w.view));
  });
}

ShellStatus WindowRef::request_attention(AttentionKind kind) const {
  return on_window(core_, label_, [kind](WindowState& w) {
    (void)kind;  // both displays know one form of attention only
    request_toplevel_attention(w.window);
  });
}

ShellStatus WindowRef::with_native_webview(std::function<void(WebKitWebView*)> fn) const {
  return on_window(core_, label_, [fn = std::move(fn)](WindowState& w) {
    fn(WEBKIT_WEB_VIEW(g_object_ref(w.view)));
  });
}

// --- ShellHandle ---------------------------------------------------------------

void ShellHandle::post(std::function<void()> fn) const {
  if (core_->on_main_thread()) {
    fn();
  } else {
    post_to_main(std::move(fn));
  }
}

std::optional<WindowRef> ShellHandle::find_window(std::string_view label) const {
  std::lock_guard lock(core_->labels_mutex);
  if (!core_->labels.contains(label)) return std::nullopt;
  return WindowRef(core_, std::string(label));
}

void ShellHandle::exit_app(int status) const {
  // Always posted, also on the main thread: the loop ends after the current handler.
  post_to_main([core = core_, status] {
    core->exit_status = status;
    gtk_main_quit();
  });
}

ListenerId ShellHandle::listen_page_event(std::string event, NativeEventListener listener) const {
  return core_->events.listen_native(std::move(event), std::move(listener));
}

namespace {

// Every native listener of `event` now, then the page listeners (of the window labelled
// `target` when there is one) on the main thread.
ShellStatus emit(const ShellHandle& handle, const std::shared_ptr<AppCore>& core,
                 std::optional<std::string> target, std::string_view event,
                 std::string_view payload_json) {
  if (!is_valid_event_name(event)) {
    return shell_error("invalid event name: " + std::string(event));
  }
  if (!nlohmann::json::accept(payload_json)) return shell_error("event payload is not JSON");
  core->events.deliver_native(event, payload_json);
  handle.post([core, target = std::move(target), event = std::string(event),
               payload = std::string(payload_json)] {
    deliver_to_pages(*core, event, payload, target ? &*target : nullptr);
  });
  return Ok{};
}

}  // namespace

ShellStatus ShellHandle::emit_page_event(std::string_view event,
                                         std::string_view payload_json) const {
  return emit(*this, core_, std::nullopt, event, payload_json);
}

ShellStatus ShellHandle::emit_page_event_to(std::string_view window_label, std::string_view event,
                                            std::string_view payload_json) const {
  return emit(*this, core_, std::string(window_label), event, payload_json);
}

const LaunchTokens& ShellHandle::launch_tokens() const { return core_->launch; }

void ShellHandle::hand_over_launch(LaunchTokens launch, const std::function<void()>& fn) const {
  post([core = core_, launch = std::move(launch)] { core->handed_over_launch = launch; });
  fn();
  post([core = core_] { core->handed_over_launch.reset(); });
}

const AppContext& ShellHandle::context() const { return core_->context; }

std::vector<ShellPlugin*> ShellHandle::plugins() const {
  std::vector<ShellPlugin*> out;
  for (auto& plugin : core_->plugins) out.push_back(plugin.get());
  return out;
}

// --- ShellApp ------------------------------------------------------------------

const AppContext& ShellApp::context() const { return core_->context; }

ShellResult<WindowRef> ShellApp::create_web_window(WebWindowSpec window_spec) const {
  return create_window(core_, std::move(window_spec));
}

// --- ShellAppBuilder -------------------------------------------------------------

ShellAppBuilder::ShellAppBuilder() = default;
ShellAppBuilder::~ShellAppBuilder() = default;
ShellAppBuilder::ShellAppBuilder(ShellAppBuilder&&) noexcept = default;
ShellAppBuilder& ShellAppBuilder::operator=(ShellAppBuilder&&) noexcept = default;

ShellAppBuilder& ShellAppBuilder::add_plugin(std::unique_ptr<ShellPlugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

ShellAppBuilder& ShellAppBuilder::set_ready_step(ReadyStep step) {
  ready_step_ = std::move(step);
  return *this;
}

ShellStatus ShellAppBuilder::build_and_run(AppContext context) && {
  // Notices, the tray and the single-instance guard use the bus at best; losing it must
  // leave the window and page running.
  keep_running_when_session_bus_closes();
  // The windowing layer names the program after the identifier (X11 WM_CLASS, Wayland app
  // id), so desktops match its windows to the installed desktop entry of that name. GTK's
  // start-up sets the class from the program name, capitalised: set it again afterwards.
  const char* identifier = context.settings.identifier.c_str();
  g_set_prgname(identifier);
  LaunchTokens launch = read_launch_tokens();
  GError* error = nullptr;
  if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
    std::string text = error ? error->message : "cannot open display";
    if (error) g_error_free(error);
    startup_stop("Failed to initialize gtk backend!: " + text);
  }
  gdk_set_program_class(identifier);
  // GTK has taken what it uses (GDK a startup id only when usable); web processes and
  // opened handlers must not inherit them.
  settle_launch_tokens(launch);

  auto core = std::make_shared<AppCore>();
  core->launch = std::move(launch);
  core->context = std::move(context);
  core->main_thread = std::this_thread::get_id();
  // Exclusive threads stay alive between tasks, so a page call does not wait for a thread.
  core->workers = g_thread_pool_new(run_worker_task, nullptr, 4, TRUE, nullptr);
  set_default_window_icon(core->context.product_icon);
  ShellHandle handle(core);

  install_builtin_commands(*core);
  for (auto& plugin : plugins_) {
    core->plugins.push_back(std::move(plugin));
    ShellPlugin& added = *core->plugins.back();
    std::string name = added.name();
    const auto& settings = core->context.settings.plugins;
    auto entry = settings.find(name);
    ShellStatus status =
        added.initialize(handle, entry == settings.end() ? nlohmann::json() : entry->second);
    if (!status) {
      return shell_error("failed to initialize plugin `" + name + "`: " + status.error().text);
    }
    for (std::string& script : added.page_scripts()) core->plugin_scripts.push_back(script);
    for (PluginCommand& command : added.commands()) core->add_command(name, std::move(command));
  }
  prepare_web_context(core);

  ReadyStep ready = std::move(ready_step_);
  post_to_main(
      [core, ready = std::move(ready)] {
        ShellApp app(core);
        if (ready) {
          ShellStatus status = ready(app);
          if (!status) {
            startup_stop("Failed to setup app: error encountered during setup hook: " +
                         status.error().text);
          }
        }
      },
      G_PRIORITY_HIGH - 100);

  gtk_main();
  int status = core->exit_status;
  std::fflush(stdout);
  std::exit(status);
}

// --- process ---------------------------------------------------------------------

std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return argument_texts(args);
}

std::vector<std::string> argument_texts(const std::vector<std::string>& arguments) {
  std::vector<std::string> texts;
  for (const std::string& argument : arguments) {
    if (is_valid_utf8(argument)) texts.push_back(argument);
  }
  return texts;
}

void startup_stop(std::string_view message) {
  std::cerr << message << std::endl;
  std::exit(101);
}

}  // namespace corv::shell
