#include "platform/shell/support/session_bus.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "platform/shell/support/process_signals.hpp"

namespace corv::shell {

namespace {

struct Connecting {
  GDBusConnection* connection = nullptr;
  std::string error;
  bool done = false;
};

void on_connected(GObject*, GAsyncResult* result, gpointer data) {
  auto* state = static_cast<Connecting*>(data);
  GError* error = nullptr;
  state->connection = g_dbus_connection_new_for_address_finish(result, &error);
  if (error) {
    state->error = error->message;
    g_error_free(error);
  }
  state->done = true;
}

void on_shared_bus(GObject*, GAsyncResult* result, gpointer) {
  // Delivered on the main context before GLib's own "closed" handler could run there.
  GDBusConnection* connection = g_bus_get_finish(result, nullptr);
  if (connection) g_dbus_connection_set_exit_on_close(connection, FALSE);
  // The reference is kept on purpose: released, the switch would go with the connection.
}

gboolean cancel_when_due(gpointer cancellable) {
  g_cancellable_cancel(G_CANCELLABLE(cancellable));
  return G_SOURCE_REMOVE;
}

}  // namespace

Result<GRef<GDBusConnection>, std::string> connect_session_bus(GMainContext* context,
                                                               int timeout_ms) {
  GError* error = nullptr;
  gchar* address = nullptr;
  {
    // Without an address in the environment GLib asks `dbus-launch`, which may start the
    // bus daemon: neither is to inherit the SIGTERM this thread blocks.
    NoSignalBlocked unblocked;
    address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  }
  if (!address) {
    std::string text = error ? error->message : "no session bus address";
    if (error) g_error_free(error);
    return fail(std::move(text));
  }

  g_main_context_push_thread_default(context);
  GRef<GCancellable> cancellable(g_cancellable_new());
  GSource* deadline = g_timeout_source_new(static_cast<guint>(timeout_ms));
  g_source_set_callback(deadline, cancel_when_due, cancellable.get(), nullptr);
  g_source_attach(deadline, context);

  // Authentication and the bus's Hello both honour the cancellable, so the deadline
  // ends a connection attempt to a bus that never answers.
  Connecting state;
  g_dbus_connection_new_for_address(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable.get(), on_connected, &state);
  while (!state.done) g_main_context_iteration(context, TRUE);

  g_source_destroy(deadline);
  g_source_unref(deadline);
  g_main_context_pop_thread_default(context);
  g_free(address);
  if (!state.connection) return fail(state.error.empty() ? "cannot connect" : state.error);
  // Not the shared bus connection: losing the bus must not end the program.
  g_dbus_connection_set_exit_on_close(state.connection, FALSE);
  return GRef<GDBusConnection>(state.connection);
}

void keep_running_when_session_bus_closes() {
  // Before the mask: a bus GLib starts for a session without an address ends as usual.
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_shared_bus, nullptr);
  std::thread([] {
    for (;;) pause();
  }).detach();
  sigset_t sigterm;
  sigemptyset(&sigterm);
  sigaddset(&sigterm, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &sigterm, nullptr);
}

void close_session_bus(GRef<GDBusConnection> connection, GMainContext* context) {
  if (!connection) return;
  g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
  // The "closed" notification is queued on the connection's own context.
  while (g_main_context_iteration(context, FALSE)) {
  }
}

}  // namespace corv::shell
