// Commands of the shell's built-in plugins that this program provides. Granted
// commands not listed here are refused with a clear text by the router.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/shell/app/shell_parts.hpp"

namespace corv::shell {

namespace {

constexpr const char* kPlatformVersion = "0.1.0";

// Non-object args, a missing key and a value that is not a string all fail with the same text
// naming the key; for example, args {"event": 5} gives missing string argument `event`.
Result<std::string, std::string> string_arg(const nlohmann::json& args, const char* key) {
  auto it = args.is_object() ? args.find(key) : args.end();
  if (it == args.end() || !it->is_string()) {
    return fail(std::string("missing string argument `") + key + "`");
  }
  return it->get<std::string>();
}

// Accepts only a JSON unsigned integer: a negative number or a float such as 1.5 fails, because
// is_number_unsigned is false for both.
Result<uint64_t, std::string> handler_arg(const nlohmann::json& args) {
  auto it = args.is_object() ? args.find("handler") : args.end();
  if (it == args.end() || !it->is_number_unsigned()) {
    return fail(std::string("missing numeric argument `handler`"));
  }
  return it->get<uint64_t>();
}

Result<std::string, std::string> event_arg(const nlohmann::json& args) {
  auto event = string_arg(args, "event");
  // The name is checked only when a string was found, so a missing event keeps string_arg's error,
  // while an invalid name fails with the name quoted in the text.
  if (event.ok() && !is_valid_event_name(*event)) {
    return fail("invalid event name: " + *event);
  }
  return event;
}

// The listener a listen or unlisten call names: its event and the page's handler number.
struct ListenerArgs {
  std::string event;
  uint64_t handler = 0;
};
// The event is checked first, so when both arguments are wrong the caller sees only the event
// error.
Result<ListenerArgs, std::string> listener_args(const nlohmann::json& args) {
  auto event = event_arg(args);
  if (!event) return fail(event.error());
  auto handler = handler_arg(args);
  if (!handler) return fail(handler.error());
  return ListenerArgs{*event, *handler};
}

// A missing payload, or args that are not an object, gives JSON null, which the emit commands send
// to listeners as the text "null".
nlohmann::json payload_arg(const nlohmann::json& args) {
  auto it = args.is_object() ? args.find("payload") : args.end();
  return it == args.end() ? nlohmann::json() : *it;
}

// The commands live in `core`: those that refer to it cannot outlive it.
void add(AppCore& core, std::string plugin, std::string name, CommandThread thread,
         std::function<CommandOutcome(const ShellHandle&, const CommandCall&)> run) {
  // `thread` decides how dispatch_command runs the command. Main runs it inline on the main
  // thread. Worker runs it on a worker, counts it against the window's pending-call limit, and
  // gives the answer back on the main thread.
  core.add_command(plugin, PluginCommand{std::move(name), thread, std::move(run)});
}

// Commands on the caller's own window (main thread).
void add_window(AppCore& core, std::string name, std::function<CommandOutcome(WindowState&)> run) {
  // Looks the window up again on every call by the calling window's label, so a command arriving
  // after its window closed fails with window not found instead of using a destroyed WindowState.
  add(core, "window", std::move(name), CommandThread::Main,
      [&core, run = std::move(run)](const ShellHandle&, const CommandCall& call) -> CommandOutcome {
        WindowState* state = core.window(call.window_label);
        if (!state) return fail(std::string("window not found"));
        return run(*state);
      });
}

void install_event_commands(AppCore& core) {
  add(core, "event", "listen", CommandThread::Main,
      [&core](const ShellHandle&, const CommandCall& call) -> CommandOutcome {
        auto listener = listener_args(call.args);
        if (!listener) return fail(listener.error());
        // The listener is stored under the calling view and the calling document's identity, which
        // lets a delivery be matched to the document that subscribed. listen_page returns false
        // once its limit is reached; on success the reply echoes the page's handler number.
        if (!core.events.listen_page(call.webview, call.document, listener->event,
                                     listener->handler)) {
          return fail(std::string("too many event listeners"));
        }
        return nlohmann::json(listener->handler);
      });
  add(core, "event", "unlisten", CommandThread::Main,
      [&core](const ShellHandle&, const CommandCall& call) -> CommandOutcome {
        auto listener = listener_args(call.args);
        if (!listener) return fail(listener.error());
        // Answers null whatever unlisten_page did, including when no such listener was held.
        core.events.unlisten_page(call.webview, call.document, listener->event, listener->handler);
        return nlohmann::json();
      });
  // Emits run on a worker: native listeners are called on the thread that emits.
  add(core, "event", "emit", CommandThread::Worker,
      [](const ShellHandle& app, const CommandCall& call) -> CommandOutcome {
        auto event = event_arg(call.args);
        if (!event) return fail(event.error());
        // The payload is serialized back to JSON text here before it goes to emit_page_event.
        ShellStatus status = app.emit_page_event(*event, payload_arg(call.args).dump());
        if (!status) return fail(status.error().text);
        return nlohmann::json();
      });
  add(core, "event", "emit_to", CommandThread::Worker,
      [](const ShellHandle& app, const CommandCall& call) -> CommandOutcome {
        auto event = event_arg(call.args);
        if (!event) return fail(event.error());
        // A missing or non-string target fails before anything is emitted.
        auto target = string_arg(call.args, "target");
        if (!target) return fail(target.error());
        ShellStatus status = app.emit_page_event_to(*target, *event, payload_arg(call.args).dump());
        if (!status) return fail(status.error().text);
        return nlohmann::json();
      });
}

void install_app_commands(AppCore& core) {
  // These commands only read the app context and a constant and touch no GTK object, which lets
  // them run as worker commands.
  add(core, "app", "version", CommandThread::Worker,
      [](const ShellHandle& app, const CommandCall&) -> CommandOutcome {
        return nlohmann::json(app.context().package_descriptor.version.to_string());
      });
  add(core, "app", "name", CommandThread::Worker,
      [](const ShellHandle& app, const CommandCall&) -> CommandOutcome {
        return nlohmann::json(app.context().package_descriptor.name);
      });
  add(core, "app", "identifier", CommandThread::Worker,
      [](const ShellHandle& app, const CommandCall&) -> CommandOutcome {
        return nlohmann::json(app.context().settings.identifier);
      });
  add(core, "app", "platform_version", CommandThread::Worker,
      [](const ShellHandle&, const CommandCall&) -> CommandOutcome {
        return nlohmann::json(kPlatformVersion);
      });
}

// Main-thread commands on the calling window. The actions answer null, and the queries answer the
// value they read.
void install_window_commands(AppCore& core) {
  add_window(core, "show", [](WindowState& w) -> CommandOutcome {
    gtk_widget_show(w.window);
    return nlohmann::json();
  });
  add_window(core, "set_focus", [](WindowState& w) -> CommandOutcome {
    // GDK_CURRENT_TIME asks for the window to be presented without the timestamp of a user event.
    gtk_window_present_with_time(GTK_WINDOW(w.window), GDK_CURRENT_TIME);
    return nlohmann::json();
  });
  add_window(core, "internal_toggle_maximize", [](WindowState& w) -> CommandOutcome {
    // Toggles on the current state, so two calls in a row return the window to where it started.
    if (gtk_window_is_maximized(GTK_WINDOW(w.window))) {
      gtk_window_unmaximize(GTK_WINDOW(w.window));
    } else {
      gtk_window_maximize(GTK_WINDOW(w.window));
    }
    return nlohmann::json();
  });
  add_window(core, "title", [](WindowState& w) -> CommandOutcome {
    const char* title = gtk_window_get_title(GTK_WINDOW(w.window));
    // GTK gives a null title when none is set; that case answers an empty string.
    return nlohmann::json(title ? title : "");
  });
  add_window(core, "is_visible", [](WindowState& w) -> CommandOutcome {
    // Reports the window widget's own visible flag, not whether it is actually on screen.
    return nlohmann::json(static_cast<bool>(gtk_widget_get_visible(w.window)));
  });
  add_window(core, "is_maximized", [](WindowState& w) -> CommandOutcome {
    return nlohmann::json(static_cast<bool>(gtk_window_is_maximized(GTK_WINDOW(w.window))));
  });
  add_window(core, "is_focused", [](WindowState& w) -> CommandOutcome {
    return nlohmann::json(static_cast<bool>(gtk_window_is_active(GTK_WINDOW(w.window))));
  });
  add_window(core, "inner_size", [](WindowState& w) -> CommandOutcome {
    // Reports the web view's allocation, not the window's, in device pixels: the logical size
    // times the window's scale factor. For example, an 800x600 allocation at scale 2 gives
    // {"width":1600,"height":1200}.
    int scale = gtk_widget_get_scale_factor(w.window);
    GtkAllocation allocation;
    gtk_widget_get_allocation(GTK_WIDGET(w.view), &allocation);
    return nlohmann::json{{"width", allocation.width * scale},
                          {"height", allocation.height * scale}};
  });
  add_window(core, "scale_factor", [](WindowState& w) -> CommandOutcome {
    return nlohmann::json(gtk_widget_get_scale_factor(w.window));
  });
}

}  // namespace

// Until this runs, dispatch_command answers every one of these commands as not provided by this
// program, because it finds them only in core.commands.
void install_builtin_commands(AppCore& core) {
  install_event_commands(core);
  install_app_commands(core);
  install_window_commands(core);
}

}  // namespace corv::shell
