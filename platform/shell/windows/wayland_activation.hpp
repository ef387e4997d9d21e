// Window activation on a Wayland display, through the compositor's xdg_activation_v1.
#pragma once

#include <string>

typedef struct _GtkWidget GtkWidget;

namespace corv::shell::wayland {

// Each returns false, having sent nothing, when `window` is not on a Wayland display, is not
// realised, or the compositor offers no xdg_activation_v1.

// Asks the compositor to activate `window` with `token`, a token that a launcher gave.
bool activate(GtkWidget* window, const std::string& token);

// Asks the compositor to activate `window` with a fresh token of the program's own, made
// without an input event: a compositor does not give such a request the focus, and marks
// the window as demanding attention instead (mutter and KWin do).
bool request_attention(GtkWidget* window);

}  // namespace corv::shell::wayland
