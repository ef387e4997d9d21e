/*
 * Binds xdg_activation_v1 on GTK's own Wayland connection and sends activation requests for a
 * window's surface. target_of resolves a realised Wayland window to its surface and the cached
 * binding. activate sends a launcher's token as given. request_attention first obtains a token for
 * the surface, then sends it. The registry and token requests use a private queue, so their round
 * trips dispatch only these objects' events.
 */
#include "platform/shell/windows/wayland_activation.hpp"

#include <gdk/gdkwayland.h>
#include <gtk/gtk.h>

#include <cstring>
#include <optional>

#include "xdg-activation-v1-client.h"

namespace corv::shell::wayland {

namespace {

// The protocol bound on GTK's connection, with a queue of its own so that waiting for a
// token dispatches nothing of GTK's. Main thread only; kept for the program's life.
struct Activation {
  GdkDisplay* display = nullptr;
  wl_display* connection = nullptr;
  wl_event_queue* queue = nullptr;
  xdg_activation_v1* protocol = nullptr;
};

// Binds the first xdg_activation_v1 announced, at version 1; any later announcement is ignored.
void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* activation = static_cast<Activation*>(data);
  if (activation->protocol || std::strcmp(interface, xdg_activation_v1_interface.name) != 0) {
    return;
  }
  activation->protocol = static_cast<xdg_activation_v1*>(
      wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

// Removed globals are ignored; the bound protocol object is kept.
void on_global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {on_global, on_global_remove};

// Cached for one display: a repeat call reuses the earlier result, even a missing protocol,
// without asking again; another display resets the cache and looks anew.
Activation* activation_for(GdkDisplay* display) {
  static Activation activation;
  if (activation.display == display) return activation.protocol ? &activation : nullptr;
  activation = Activation{};
  activation.display = display;
  activation.connection = gdk_wayland_display_get_wl_display(display);
  activation.queue = wl_display_create_queue(activation.connection);
  // The wrapper puts the registry on the private queue without changing the queue of GTK's display
  // object.
  auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(activation.connection));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), activation.queue);
  wl_registry* registry = wl_display_get_registry(wrapper);
  wl_proxy_wrapper_destroy(wrapper);
  wl_registry_add_listener(registry, &kRegistryListener, &activation);
  // One round trip delivers the initial globals, so on_global has seen each before the check
  // below.
  wl_display_roundtrip_queue(activation.connection, activation.queue);
  wl_registry_destroy(registry);
  return activation.protocol ? &activation : nullptr;
}

struct Target {
  Activation* activation = nullptr;
  wl_surface* surface = nullptr;
};

std::optional<Target> target_of(GtkWidget* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  // Non-Wayland or unrealised windows give nothing, which the public calls turn into false.
  if (!gdk_window || !GDK_IS_WAYLAND_WINDOW(gdk_window)) return std::nullopt;
  wl_surface* surface = gdk_wayland_window_get_wl_surface(gdk_window);
  Activation* activation = activation_for(gdk_window_get_display(gdk_window));
  if (!surface || !activation) return std::nullopt;
  return Target{activation, surface};
}

void send_activate(const Target& target, const char* token) {
  xdg_activation_v1_activate(target.activation->protocol, token, target.surface);
  // Flushing sends the request now, as nothing here waits for a reply.
  wl_display_flush(target.activation->connection);
}

// Copying the token ends the wait loop in fresh_token.
void on_token_done(void* data, xdg_activation_token_v1*, const char* token) {
  *static_cast<std::optional<std::string>*>(data) = token;
}

const xdg_activation_token_v1_listener kTokenListener = {on_token_done};

// A token for the window's own surface and no input serial.
std::optional<std::string> fresh_token(const Target& target) {
  std::optional<std::string> token;
  xdg_activation_token_v1* request =
      xdg_activation_v1_get_activation_token(target.activation->protocol);
  xdg_activation_token_v1_add_listener(request, &kTokenListener, &token);
  xdg_activation_token_v1_set_surface(request, target.surface);
  xdg_activation_token_v1_commit(request);
  // The compositor answers a commit at once; a few round trips bound the wait.
  for (int trip = 0; !token && trip < 3; ++trip) {
    // On a connection error the wait stops with no token, and request_attention sends nothing.
    if (wl_display_roundtrip_queue(target.activation->connection, target.activation->queue) < 0) {
      break;
    }
  }
  // The request is destroyed whether or not a token arrived.
  xdg_activation_token_v1_destroy(request);
  return token;
}

}  // namespace

bool activate(GtkWidget* window, const std::string& token) {
  auto target = target_of(window);
  if (!target) return false;
  send_activate(*target, token.c_str());
  return true;
}

bool request_attention(GtkWidget* window) {
  auto target = target_of(window);
  if (!target) return false;
  auto token = fresh_token(*target);
  if (!token) return false;
  send_activate(*target, token->c_str());
  return true;
}

}  // namespace corv::shell::wayland
