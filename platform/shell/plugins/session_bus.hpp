// Connections to the session bus that give up after a deadline: on a socket that accepts
// and never answers, g_bus_get_sync and the other blocking GLib calls wait forever.
#pragma once

#include <gio/gio.h>

#include <string>

#include "platform/common/result.hpp"
#include "platform/shell/gobject_ptr.hpp"

namespace corv::shell {

inline constexpr int kBusConnectTimeoutMs = 3000;
inline constexpr int kBusCallTimeoutMs = 3000;

// A new, unshared message-bus connection to the session bus. `context` must be a context
// that only the calling thread iterates: it is pushed as the thread-default context while
// connecting, so the connection belongs to it (its signals are delivered there).
Result<GRef<GDBusConnection>, std::string> connect_session_bus(GMainContext* context,
                                                               int timeout_ms);

// Closes `connection` and lets `context` dispatch what closing left behind, so that
// neither is kept alive by the other afterwards.
void close_session_bus(GRef<GDBusConnection> connection, GMainContext* context);

}  // namespace corv::shell
