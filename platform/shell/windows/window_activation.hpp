// Focus and attention requests for top-level windows, in the form the display understands:
// X11 (window-manager hints) or Wayland (the compositor's activation protocol).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

typedef struct _GtkWidget GtkWidget;

namespace corv::shell {

// What a desktop launcher gives a start so that its window may take the focus: a Wayland
// activation token and an X11 startup-notification id. Empty when not given.
struct LaunchTokens {
  std::string activation_token;  // XDG_ACTIVATION_TOKEN
  std::string startup_id;        // DESKTOP_STARTUP_ID
  bool empty() const { return activation_token.empty() && startup_id.empty(); }
};

// The longest launch token the program passes on or uses. Launchers' tokens are a few dozen
// bytes (a UUID, a compositor's counter, an X11 id with host, program and time); a Wayland
// request carries at most 4096 bytes, and when one does not fit the flush fails and GDK
// ends the program. A quarter of that leaves room for any real token and for the request.
inline constexpr size_t kMaxLaunchTokenBytes = 1024;

// `token` when the program may use it: 1 to kMaxLaunchTokenBytes bytes of printable ASCII;
// empty otherwise, and the window is then focused without a token. Every token from
// outside (this start's environment, a hand-over from any bus client) goes through here.
std::string usable_launch_token(std::string_view token);

// This start's usable launch tokens, read from the environment before GTK starts (GTK
// takes DESKTOP_STARTUP_ID out of it).
LaunchTokens read_launch_tokens();
// Once GTK has started: GDK keeps the startup id only when it is usable (`launch`, as read
// above), and both variables leave the environment, so that no child process inherits them.
void settle_launch_tokens(const LaunchTokens& launch);

// Asks the desktop to give `window` the input focus, with the launcher's tokens of the start
// that asked for it when there are any. A minimised window is left alone: presenting it
// would restore it.
void focus_toplevel(GtkWidget* window, const LaunchTokens* launch);

// Marks `window` as demanding attention: the urgency hint on X11, an activation request
// that the compositor does not grant the focus on Wayland.
void request_toplevel_attention(GtkWidget* window);

}  // namespace corv::shell
