// Focus and attention requests for top-level windows, in the form the display understands:
// X11 (window-manager hints) or Wayland (the compositor's activation protocol).
#pragma once

#include <string>

typedef struct _GtkWidget GtkWidget;

namespace corv::shell {

// What a desktop launcher gives a start so that its window may take the focus: a Wayland
// activation token and an X11 startup-notification id. Empty when not given.
struct LaunchTokens {
  std::string activation_token;  // XDG_ACTIVATION_TOKEN
  std::string startup_id;        // DESKTOP_STARTUP_ID
  bool empty() const { return activation_token.empty() && startup_id.empty(); }
};

// This start's launch tokens, read from the environment before GTK starts (GTK takes
// DESKTOP_STARTUP_ID out of it).
LaunchTokens read_launch_tokens();
// Removes both from the environment, so that no child process inherits them.
void clear_launch_tokens();

// Asks the desktop to give `window` the input focus, with the launcher's tokens of the start
// that asked for it when there are any. A minimised window is left alone: presenting it
// would restore it.
void focus_toplevel(GtkWidget* window, const LaunchTokens* launch);

// Marks `window` as demanding attention: the urgency hint on X11, an activation request
// that the compositor does not grant the focus on Wayland.
void request_toplevel_attention(GtkWidget* window);

}  // namespace corv::shell
