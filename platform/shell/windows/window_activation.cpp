#include "platform/shell/windows/window_activation.hpp"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/shell/windows/wayland_activation.hpp"

namespace corv::shell {

namespace {

constexpr const char* kActivationTokenVariable = "XDG_ACTIVATION_TOKEN";
constexpr const char* kStartupIdVariable = "DESKTOP_STARTUP_ID";

std::string variable(const char* name) {
  const char* value = g_getenv(name);
  return usable_launch_token(value ? value : "");
}

bool is_x11(GdkWindow* window) { return GDK_IS_X11_DISPLAY(gdk_window_get_display(window)); }

}  // namespace

std::string usable_launch_token(std::string_view token) {
  if (token.empty() || token.size() > kMaxLaunchTokenBytes) return {};
  for (unsigned char c : token) {
    if (c < 0x20 || c > 0x7e) return {};
  }
  return std::string(token);
}

LaunchTokens read_launch_tokens() {
  return LaunchTokens{variable(kActivationTokenVariable), variable(kStartupIdVariable)};
}

void settle_launch_tokens(const LaunchTokens& launch) {
  // GDK took DESKTOP_STARTUP_ID as it was loaded, before the program could judge it, and
  // sends it to the display with the first window: one too long for a Wayland request
  // would end the program there.
  if (launch.startup_id.empty()) {
    GdkDisplay* display = gdk_display_get_default();
    if (GDK_IS_WAYLAND_DISPLAY(display)) {
      gdk_wayland_display_set_startup_notification_id(display, nullptr);
    } else if (GDK_IS_X11_DISPLAY(display)) {
      gdk_x11_display_set_startup_notification_id(display, nullptr);
    }
  }
  g_unsetenv(kActivationTokenVariable);
  g_unsetenv(kStartupIdVariable);
}

void focus_toplevel(GtkWidget* window, const LaunchTokens* launch) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (!gdk_window) return;
  const std::string empty;
  const std::string& startup_id = launch ? launch->startup_id : empty;
  if (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) {
    // The launch is over all the same: end the launcher's busy cursor.
    if (!startup_id.empty() && is_x11(gdk_window)) {
      gdk_notify_startup_complete_with_id(startup_id.c_str());
    }
    return;
  }
  if (launch && !is_x11(gdk_window)) {
    // Launchers on Wayland give the token in both variables; older ones only in the second.
    const std::string& token =
        launch->activation_token.empty() ? launch->startup_id : launch->activation_token;
    if (!token.empty() && wayland::activate(window, token)) return;
  }
  // On X11 the id carries the launcher's time, which the window manager weighs against
  // the user's last action; GTK also ends the launcher's startup notice with it.
  if (!startup_id.empty() && is_x11(gdk_window)) {
    gtk_window_set_startup_id(GTK_WINDOW(window), startup_id.c_str());
  }
  gtk_window_present_with_time(GTK_WINDOW(window), GDK_CURRENT_TIME);
}

void request_toplevel_attention(GtkWidget* window) {
  // One form on each display: Wayland has no separate informational request, nor X11.
  if (wayland::request_attention(window)) return;
  gtk_window_set_urgency_hint(GTK_WINDOW(window), TRUE);
}

}  // namespace corv::shell
