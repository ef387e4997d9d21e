// Baseline for start-up cost: one 1280x800 window with a web view on the given URL,
// and nothing else; with --sandbox, its web processes run in WebKit's sandbox.
// Usage: startup_bare_window [--sandbox] URL
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  bool sandbox = argc == 3 && std::strcmp(argv[1], "--sandbox") == 0;
  if (argc != (sandbox ? 3 : 2)) {
    std::fprintf(stderr, "usage: %s [--sandbox] URL\n", argv[0]);
    return 2;
  }
  const char* url = argv[argc - 1];
  gtk_init(&argc, &argv);
  if (sandbox) webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);
  GtkWidget* view = webkit_web_view_new();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_main();
  return 0;
}
