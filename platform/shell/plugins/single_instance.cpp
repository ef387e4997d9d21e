#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <thread>

#include "platform/shell/plugins/plugins.hpp"
#include "platform/shell/support/gobject_ptr.hpp"
#include "platform/shell/support/session_bus.hpp"
#include "platform/shell/windows/window_activation.hpp"

namespace corv::shell {

namespace {

constexpr const char* kHandOverMethod = "HandOver";
// A running instance that vanished between our name request and the hand-over: ask again.
constexpr int kAttempts = 3;
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;
// Keys of the platform data, as GLib's own application class names them.
constexpr const char* kActivationTokenKey = "activation-token";
constexpr const char* kStartupIdKey = "desktop-startup-id";

std::string introspection_xml(const std::string& interface) {
  return "<node><interface name='" + interface + "'><method name='" + kHandOverMethod +
         "'><arg type='aay' name='arguments' direction='in'/>"
         "<arg type='ay' name='working_directory' direction='in'/>"
         "<arg type='a{sv}' name='platform_data' direction='in'/></method></interface></node>";
}

// Arguments may be any bytes (D-Bus strings must be UTF-8), so they travel as byte arrays.
GVariant* byte_array(std::string_view bytes) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
}

std::string bytes_of(GVariant* value) {
  gsize size = 0;
  const void* data = g_variant_get_fixed_array(value, &size, 1);
  return std::string(static_cast<const char*>(data), size);
}

std::string working_directory() {
  std::string buffer(4096, '\0');
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.c_str());
}

GVariant* platform_data(const LaunchTokens& launch) {
  GVariantBuilder data;
  g_variant_builder_init(&data, G_VARIANT_TYPE_VARDICT);
  if (!launch.activation_token.empty()) {
    g_variant_builder_add(&data, "{sv}", kActivationTokenKey,
                          g_variant_new_string(launch.activation_token.c_str()));
  }
  if (!launch.startup_id.empty()) {
    g_variant_builder_add(&data, "{sv}", kStartupIdKey,
                          g_variant_new_string(launch.startup_id.c_str()));
  }
  return g_variant_builder_end(&data);
}

// Any bus client may call, with anything: a token the window cannot use is dropped.
LaunchTokens launch_tokens_of(GVariant* data) {
  LaunchTokens launch;
  const char* text = nullptr;
  if (g_variant_lookup(data, kActivationTokenKey, "&s", &text)) {
    launch.activation_token = usable_launch_token(text);
  }
  if (g_variant_lookup(data, kStartupIdKey, "&s", &text)) {
    launch.startup_id = usable_launch_token(text);
  }
  return launch;
}

enum class Role { First, Later };

}  // namespace

std::optional<SingleInstanceNames> single_instance_names(std::string_view identifier) {
  std::vector<std::string> elements;
  size_t start = 0;
  while (start <= identifier.size()) {
    size_t end = identifier.find('.', start);
    if (end == std::string_view::npos) end = identifier.size();
    std::string element;
    for (char c : identifier.substr(start, end - start)) {
      bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      element += word ? c : '_';
    }
    if (!element.empty()) {
      if (element[0] >= '0' && element[0] <= '9') element.insert(0, "_");
      elements.push_back(std::move(element));
    }
    start = end + 1;
  }
  if (elements.empty()) return std::nullopt;
  elements.push_back("SingleInstance");

  SingleInstanceNames names;
  for (const std::string& element : elements) {
    if (!names.bus_name.empty()) names.bus_name += '.';
    names.bus_name += element;
    names.object_path += '/' + element;
  }
  names.interface = names.bus_name;
  if (!g_dbus_is_name(names.bus_name.c_str()) || g_dbus_is_unique_name(names.bus_name.c_str()) ||
      !g_dbus_is_interface_name(names.interface.c_str()) ||
      !g_variant_is_object_path(names.object_path.c_str())) {
    return std::nullopt;
  }
  return names;
}

struct SingleInstanceGuard::State {
  SingleInstanceNames names;
  SecondInstanceCallback callback;
  std::optional<ShellHandle> app;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GRef<GDBusConnection> connection;
  std::thread thread;
  std::promise<Role> role;

  ~State() {
    if (thread.joinable()) {
      g_main_loop_quit(loop);
      thread.join();
    }
    if (loop) g_main_loop_unref(loop);
    if (context) g_main_context_unref(context);
  }

  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer data) {
    auto* state = static_cast<State*>(data);
    if (g_strcmp0(method, kHandOverMethod) != 0) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                            "unknown method");
      return;
    }
    // GDBus has checked the signature against the interface: (aay ay a{sv}).
    GVariant* list = g_variant_get_child_value(parameters, 0);
    GVariant* cwd = g_variant_get_child_value(parameters, 1);
    GVariant* platform = g_variant_get_child_value(parameters, 2);
    LaunchTokens launch = launch_tokens_of(platform);
    g_variant_unref(platform);
    std::vector<std::string> raw;
    for (gsize i = 0, n = g_variant_n_children(list); i < n; ++i) {
      GVariant* arg = g_variant_get_child_value(list, i);
      raw.push_back(bytes_of(arg));
      g_variant_unref(arg);
    }
    std::vector<std::string> args = argument_texts(raw);
    std::string directory = bytes_of(cwd);
    g_variant_unref(list);
    g_variant_unref(cwd);
    // Answer first: the later start only waits to learn that the hand-over arrived.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (!state->app) return;
    // The window requests the callback posts focus with the later start's tokens.
    const ShellHandle& app = *state->app;
    app.hand_over_launch(std::move(launch), [&] {
      if (state->callback) state->callback(app, args, directory);
    });
    // Its links go to the deep-link plugin's subscribers too. Looked up on the main
    // thread: a hand-over may come while the build is still adding plugins.
    app.post([app, args = std::move(args)] {
      if (auto* deep_links = app.plugin<DeepLinkRegistrar>()) deep_links->open_later(app, args);
    });
  }

  // Exports the hand-over object on this thread's context, before the name is requested,
  // so a later start that sees the name can always reach it.
  bool export_object() {
    GError* error = nullptr;
    GDBusNodeInfo* node =
        g_dbus_node_info_new_for_xml(introspection_xml(names.interface).c_str(), &error);
    if (!node) {
      g_clear_error(&error);
      return false;
    }
    static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
    guint id =
        g_dbus_connection_register_object(connection.get(), names.object_path.c_str(),
                                          node->interfaces[0], &vtable, this, nullptr, &error);
    g_dbus_node_info_unref(node);
    g_clear_error(&error);
    return id != 0;
  }

  std::optional<guint32> request_name() {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", names.bus_name.c_str(), kDoNotQueue),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, &error);
    if (!reply) {
      g_clear_error(&error);
      return std::nullopt;
    }
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    return answer;
  }

  // The hand-over call; an error or nothing when it failed.
  GVariant* call_hand_over(GVariant* parameters, GError** error) {
    return g_dbus_connection_call_sync(
        connection.get(), names.bus_name.c_str(), names.object_path.c_str(),
        names.interface.c_str(), kHandOverMethod, parameters, nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kBusCallTimeoutMs, nullptr, error);
  }

  // True when the running instance took the hand-over, or answered in any way but
  // "nobody owns that name". A bus that went away answers nothing: the next name request
  // then fails and this start runs as a first instance.
  bool hand_over(const LaunchTokens& launch) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("aay"));
    for (const std::string& arg : process_arguments()) {
      g_variant_builder_add_value(&list, byte_array(arg));
    }
    GVariant* args = g_variant_ref_sink(g_variant_builder_end(&list));
    GVariant* cwd = g_variant_ref_sink(byte_array(working_directory()));
    GError* error = nullptr;
    GVariant* reply =
        call_hand_over(g_variant_new("(@aay@ay@a{sv})", args, cwd, platform_data(launch)), &error);
    if (!reply && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS)) {
      // A running instance from before the platform data was added: hand over without it.
      g_clear_error(&error);
      reply = call_hand_over(g_variant_new("(@aay@ay)", args, cwd), &error);
    }
    g_variant_unref(args);
    g_variant_unref(cwd);
    if (reply) {
      g_variant_unref(reply);
      return true;
    }
    bool vanished = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                    g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                    g_dbus_connection_is_closed(connection.get());
    g_clear_error(&error);
    return !vanished;
  }

  Role decide() {
    auto connected = connect_session_bus(context, kBusConnectTimeoutMs);
    if (!connected) return Role::First;  // no reachable bus: nothing to enforce
    connection = std::move(connected).value();
    if (!export_object()) return Role::First;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      auto answer = request_name();
      if (!answer) return Role::First;
      if (*answer == kPrimaryOwner || *answer == kAlreadyOwner) return Role::First;
      // Owned by a running instance. A timed-out or failed hand-over still ends this
      // start: a second primary would break the one-instance promise.
      if (hand_over(app->launch_tokens())) return Role::Later;
    }
    return Role::First;
  }

  void serve() {
    g_main_context_push_thread_default(context);
    Role decided = decide();
    bool serving = decided == Role::First && connection;
    role.set_value(decided);
    if (serving) g_main_loop_run(loop);
    g_main_context_pop_thread_default(context);
  }
};

SingleInstanceGuard::SingleInstanceGuard(SecondInstanceCallback on_second_instance)
    : callback_(std::move(on_second_instance)) {}
SingleInstanceGuard::~SingleInstanceGuard() = default;

ShellStatus SingleInstanceGuard::initialize(const ShellHandle& app, const nlohmann::json&) {
  auto names = single_instance_names(app.context().settings.identifier);
  if (!names) return Ok{};  // a name that cannot be requested: run as a first instance
  state_ = std::make_unique<State>();
  state_->names = std::move(*names);
  state_->callback = callback_;
  state_->app = app;
  state_->context = g_main_context_new();
  state_->loop = g_main_loop_new(state_->context, FALSE);
  std::future<Role> role = state_->role.get_future();
  state_->thread = std::thread([state = state_.get()] { state->serve(); });
  if (role.get() == Role::Later) {
    // Nothing of this start is worth tearing down: no window or tray exists yet.
    std::fflush(nullptr);
    _exit(0);
  }
  return Ok{};
}

}  // namespace corv::shell
