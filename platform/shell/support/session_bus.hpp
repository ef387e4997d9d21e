// Connections to the session bus that give up after a deadline: on a socket that accepts
// and never answers, g_bus_get_sync and the other blocking GLib calls wait forever.
#pragma once

#include <gio/gio.h>

#include <string>

#include "platform/common/result.hpp"
#include "platform/shell/support/gobject_ptr.hpp"

namespace corv::shell {

inline constexpr int kBusConnectTimeoutMs = 3000;
inline constexpr int kBusCallTimeoutMs = 3000;

// A new, unshared message-bus connection to the session bus. `context` must be a context
// that only the calling thread iterates: it is pushed as the thread-default context while
// connecting, so the connection belongs to it (its signals are delivered there).
Result<GRef<GDBusConnection>, std::string> connect_session_bus(GMainContext* context,
                                                               int timeout_ms);

// GLib raises SIGTERM in a process whose shared session-bus connection closes (the one
// GTK, WebKit, dconf and the tray library use), so losing the bus would end the program
// and, worse, WebKit's network process with the downloads it runs. Here:
// - this process's shared connection is taken without waiting and the switch turned off
//   (the reference is kept: once released GLib would make a new one with it on again);
// - SIGTERM is blocked on the calling thread, and so on the threads and child processes
//   it starts later (WebKit's processes among them), where GLib's self-raised SIGTERM then
//   never arrives; one thread of this process keeps it unblocked, so a SIGTERM sent to the
//   program still ends it as before. Every other process the program starts would inherit
//   the block too, so each of those starts clears it (NoSignalBlocked, process_signals.hpp;
//   the sandbox trial through its spawn attributes).
// Call first thing on the main thread, before any other thread or process is started.
void keep_running_when_session_bus_closes();

// Closes `connection` and lets `context` dispatch what closing left behind, so that
// neither is kept alive by the other afterwards.
void close_session_bus(GRef<GDBusConnection> connection, GMainContext* context);

}  // namespace corv::shell
