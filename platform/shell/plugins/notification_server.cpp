/*
 * Finds out once whether the notification server renders body markup, by reading its
 * GetCapabilities list under a mutex.
 */
#include "platform/shell/plugins/notification_server.hpp"

#include <gio/gio.h>

#include <cstring>

namespace corv::shell {

namespace {

// Nothing on a failed or timed-out call. Otherwise true if "body-markup" is among the
// capabilities.
std::optional<bool> ask_body_markup(GDBusConnection* connection) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NONE, kCapabilitiesTimeoutMs, nullptr, nullptr);
  if (!reply) return std::nullopt;
  GVariantIter* capabilities = nullptr;
  g_variant_get(reply, "(as)", &capabilities);
  bool markup = false;
  const char* capability = nullptr;
  while (g_variant_iter_loop(capabilities, "&s", &capability)) {
    if (std::strcmp(capability, "body-markup") == 0) markup = true;
  }
  g_variant_iter_free(capabilities);
  g_variant_unref(reply);
  return markup;
}

}  // namespace

bool NotificationServer::renders_body_markup(GDBusConnection* connection) {
  std::lock_guard lock(mutex_);
  // A failed answer leaves the cache empty, so the next sender asks again. The mutex makes
  // concurrent senders wait for one answer.
  if (!body_markup_) body_markup_ = ask_body_markup(connection);
  return body_markup_.value_or(false);
}

}  // namespace corv::shell
