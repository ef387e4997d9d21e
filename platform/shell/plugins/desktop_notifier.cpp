/*
 * Sends desktop notices on behalf of the page and native callers. show cleans the texts to valid
 * UTF-8 and pushes a heap Sending onto a two-thread pool. On a sender thread, send_notice opens
 * its own session-bus connection, escapes the body if the shared NotificationServer reports markup
 * rendering, and calls Notify. The commands table maps the page's Notification front to notify,
 * fixed "granted" answers and refusals for unsupported features.
 */
#include <gio/gio.h>

#include "platform/common/text.hpp"
#include "platform/shell/plugins/notification_server.hpp"
#include "platform/shell/plugins/plugins.hpp"
#include "platform/shell/support/session_bus.hpp"

namespace corv::shell {

namespace {

// Queued notices are sent by at most two threads at once, so a slow service blocks at most two
// connections.
constexpr guint kSenderThreads = 2;
// Notices beyond this many waiting are dropped: showing never reports a failure, and a
// page must not queue without bound behind a slow service.
constexpr guint kMaxWaiting = 64;

// The page's `Notification` becomes a front for the notifier's commands. The page API is
// looked up at call time: this script runs before it is defined.
constexpr const char* kNotificationScript = R"JS(
(function () {
  function invoke(cmd, args) {
    var api = window.__CORVANTILE__;
    if (!api) return Promise.reject(new Error("the page API is not available"));
    return api.core.invoke(cmd, args);
  }
  function text(value) { return value === undefined || value === null ? undefined : String(value); }
  function Notification(title, options) {
    if (!(this instanceof Notification)) {
      throw new TypeError("Failed to construct 'Notification': Please use the 'new' operator.");
    }
    var opts = options || {};
    this.title = String(title);
    this.body = text(opts.body) || "";
    this.tag = text(opts.tag) || "";
    this.icon = text(opts.icon) || "";
    this.data = opts.data === undefined ? null : opts.data;
    this.onclick = this.onshow = this.onclose = this.onerror = null;
    var sent = { title: this.title, body: this.body };
    if (opts.sound !== undefined) sent.sound = text(opts.sound);
    invoke("plugin:notification|notify", { options: sent }).catch(function () {});
  }
  Notification.prototype.close = function () {};
  Notification.prototype.addEventListener = function () {};
  Notification.prototype.removeEventListener = function () {};
  Object.defineProperty(Notification, "permission", {
    get: function () { return "granted"; }, enumerable: true
  });
  Notification.maxActions = 0;
  Notification.requestPermission = function (callback) {
    var answer = invoke("plugin:notification|request_permission", {}).then(
      function (state) { return state; }, function () { return "denied"; });
    return answer.then(function (state) {
      if (typeof callback === "function") callback(state);
      return state;
    });
  };
  Object.defineProperty(window, "Notification", {
    value: Notification, writable: true, configurable: true, enumerable: false
  });
})();
)JS";

// One queued notice with copies of the names it needs, so it stays usable after the notifier is
// gone. The task owns it, and send_notice frees it.
struct Sending {
  std::string app_name;
  std::string desktop_entry;
  DesktopNotice notice;
  std::shared_ptr<NotificationServer> server;
};

// Builds the Notify arguments: replaces-id 0 asks for a new notice, no icon, an empty action list,
// and an expiry of -1, which leaves the timeout to the server. The hints name the desktop entry
// and, if given, a sound-theme name.
GVariant* notify_parameters(const Sending& sending) {
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(sending.desktop_entry.c_str()));
  if (sending.notice.sound) {
    g_variant_builder_add(&hints, "{sv}", "sound-name",
                          g_variant_new_string(sending.notice.sound->c_str()));
  }
  return g_variant_new("(susssasa{sv}i)", sending.app_name.c_str(), 0u, "",
                       sending.notice.title.c_str(), sending.notice.body.c_str(), nullptr, &hints,
                       -1);
}

// Runs on a sender thread; every step has a deadline and every result is ignored.
void send_notice(gpointer data, gpointer) {
  // Takes ownership of the pointer pushed by show, so it is freed on every path out.
  std::unique_ptr<Sending> sending(static_cast<Sending*>(data));
  // A fresh context for this call only, matching connect_session_bus's requirement that only this
  // thread iterates it.
  GMainContext* context = g_main_context_new();
  auto connection = connect_session_bus(context, kBusConnectTimeoutMs);
  if (connection) {
    // Escaping depends on the server, so it happens here, after a connection exists to ask over.
    if (sending->server->renders_body_markup(connection->get())) {
      sending->notice.body = escape_markup(sending->notice.body);
    }
    GVariant* reply = g_dbus_connection_call_sync(
        connection->get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify", notify_parameters(*sending), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, nullptr);
    // The reply's notice id is not used.
    if (reply) g_variant_unref(reply);
    close_session_bus(std::move(connection).value(), context);
  }
  g_main_context_unref(context);
}

// D-Bus strings must be UTF-8; page texts are, but a native caller's may not be.
std::string valid_text(std::string text) {
  // Valid text is returned as it is. Otherwise g_utf8_make_valid replaces each invalid sequence
  // with U+FFFD.
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

// Returns the named string member, or nothing when the value is not an object or the member is
// missing or not a string.
std::optional<std::string> string_member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Example: refuse("channels are") fails with "channels are not supported on this desktop".
CommandOutcome not_supported(std::string what) {
  return fail(std::move(what) + " not supported on this desktop");
}

}  // namespace

// The pool is not exclusive: its threads are shared GLib workers, created as tasks arrive.
DesktopNotifier::DesktopNotifier()
    : server_(std::make_shared<NotificationServer>()),
      senders_(g_thread_pool_new(send_notice, nullptr, kSenderThreads, FALSE, nullptr)) {}

DesktopNotifier::~DesktopNotifier() {
  // Waiting notices are dropped; one being sent finishes on its own (it holds its copy).
  if (senders_) g_thread_pool_free(senders_, TRUE, FALSE);
}

ShellStatus DesktopNotifier::initialize(const ShellHandle& app, const nlohmann::json&) {
  const auto& settings = app.context().settings;
  // The product name is preferred, and the identifier is used without one.
  app_name_ = valid_text(settings.product_name.value_or(settings.identifier));
  // The installed desktop entry is named after the identifier: the desktop shows its icon.
  desktop_entry_ = valid_text(settings.identifier);
  return Ok{};
}

std::vector<std::string> DesktopNotifier::page_scripts() const { return {kNotificationScript}; }

void DesktopNotifier::show(DesktopNotice notice) const {
  // g_thread_pool_unprocessed counts notices queued but not yet started. At 64 the new notice is
  // dropped, and so is any notice after the pool was not created.
  if (!senders_ || g_thread_pool_unprocessed(senders_) >= kMaxWaiting) return;
  notice.title = valid_text(std::move(notice.title));
  notice.body = valid_text(std::move(notice.body));
  // Cleaned here, on the caller's thread, so each sender gets texts D-Bus accepts.
  if (notice.sound) notice.sound = valid_text(std::move(*notice.sound));
  g_thread_pool_push(senders_, new Sending{app_name_, desktop_entry_, std::move(notice), server_},
                     nullptr);
}

std::vector<PluginCommand> DesktopNotifier::commands() {
  // Each call returns the same fixed JSON value, captured by copy.
  auto answer = [](nlohmann::json value) {
    return [value](const ShellHandle&, const CommandCall&) -> CommandOutcome { return value; };
  };
  auto refuse = [](std::string what) {
    return [what](const ShellHandle&, const CommandCall&) { return not_supported(what); };
  };
  // Reads the notice from args.options. A missing or non-object args gives null options, and every
  // member then falls back.
  auto notify = [this](const ShellHandle&, const CommandCall& call) -> CommandOutcome {
    nlohmann::json options =
        call.args.is_object() ? call.args.value("options", nlohmann::json()) : nlohmann::json();
    DesktopNotice notice;
    // A notice without a title of its own carries the product's name.
    auto title = string_member(options, "title");
    // An empty title also falls back. For example, {"title":""} is shown under app_name_.
    notice.title = title && !title->empty() ? *title : app_name_;
    notice.body = string_member(options, "body").value_or("");
    notice.sound = string_member(options, "sound");
    show(std::move(notice));
    // A null result as soon as the notice is queued, whether or not the desktop later shows it.
    return nlohmann::json();
  };
  // Every command runs on a worker thread.
  auto thread = CommandThread::Worker;
  return {
      {"notify", thread, notify},
      {"request_permission", thread, answer("granted")},
      {"is_permission_granted", thread, answer(true)},
      {"permission_state", thread, answer("granted")},
      {"check_permissions", thread, answer({{"notification", "granted"}})},
      {"show", thread, refuse("showing a notification by id is")},
      {"batch", thread, refuse("batches of scheduled notifications are")},
      {"cancel", thread, refuse("scheduled notifications are")},
      {"get_pending", thread, refuse("scheduled notifications are")},
      {"get_active", thread, refuse("listing delivered notifications is")},
      {"remove_active", thread, refuse("removing delivered notifications is")},
      {"register_action_types", thread, refuse("notification actions are")},
      {"register_listener", thread, refuse("notification listeners are")},
      {"create_channel", thread, refuse("channels are")},
      {"delete_channel", thread, refuse("channels are")},
      {"list_channels", thread, refuse("channels are")},
  };
}

void show_notification(const ShellHandle& app, DesktopNotice notice) {
  // Does nothing when no DesktopNotifier plugin is registered.
  if (auto* notifier = app.plugin<DesktopNotifier>()) notifier->show(std::move(notice));
}

}  // namespace corv::shell
