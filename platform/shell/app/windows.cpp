/*
 * Builds one application window on the main thread: a GTK toplevel holding a WebKit web view with
 * its own user content manager, which gets the page channel, then the plugin scripts, the page API
 * scripts and the window's scripts. The new WindowState is stored in core->windows, and its label
 * in core->labels under labels_mutex, both keyed by the window label, which must be unique. Four
 * signal handlers each get their own heap ViewData that holds the core weakly. They forget a
 * page's event listeners when a new page commits or the web process ends, and let a page that
 * listens for the close request decide whether the window closes. On destroy they remove the
 * window's entries and quit the GTK main loop once no window is left.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/shell/app/shell_parts.hpp"
#include "platform/shell/local_pages/local_page_scheme.hpp"
#include "platform/shell/recovery/load_recovery.hpp"
#include "platform/shell/recovery/load_timeout.hpp"
#include "platform/shell/sandbox/sandbox_setting.hpp"
#include "platform/shell/support/gobject_ptr.hpp"
#include "platform/shell/windows/committed_page.hpp"

namespace corv::shell {

namespace {

// The script runs in the top frame only, at document start, in the page's own world, since no
// world name is given; the unref drops only this function's reference after the manager has taken
// the script.
void add_script(WebKitUserContentManager* ucm, const std::string& source) {
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
}

// Per-connection data of the handlers below. The core is held weakly so a handler that fires after
// the core is gone does nothing, and the window is looked up by label on each call rather than
// kept as a pointer.
struct ViewData {
  std::weak_ptr<AppCore> core;
  std::string label;
};

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  // Only a commit means a new document now shows, so the other load events leave the listeners
  // alone.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto core = static_cast<ViewData*>(data)->core.lock();
  if (!core) return;
  // The new page registers its own listeners; a page that the back/forward cache shows
  // again registers its listeners again.
  core->events.forget_view(view);
}

// A page whose process ended keeps no listeners: a close-request subscription of a crashed
// page must not hold the window open.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                               gpointer data) {
  if (auto core = static_cast<ViewData*>(data)->core.lock()) core->events.forget_view(view);
}

// Returning FALSE lets GTK go on and destroy the window, and TRUE keeps it open. The window closes
// normally when the core is gone, when the label is unknown, or when no page in this window
// listens for kCloseRequestedEvent.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* view_data = static_cast<ViewData*>(data);
  auto core = view_data->core.lock();
  if (!core) return FALSE;
  WindowState* state = core->window(view_data->label);
  if (!state) return FALSE;
  // A page subscribed to the close request decides; it closes through its own command.
  if (!core->events.has_page_listener(state->view, kCloseRequestedEvent)) return FALSE;
  // The event goes, with a null payload, only to listeners whose window has this label.
  deliver_to_pages(*core, kCloseRequestedEvent, "null", &state->label);
  return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* view_data = static_cast<ViewData*>(data);
  auto core = view_data->core.lock();
  if (!core) return;
  // Listeners are forgotten before the erase below, which destroys the WindowState and with it the
  // view pointer this call needs.
  if (WindowState* state = core->window(view_data->label)) core->events.forget_view(state->view);
  core->windows.erase(view_data->label);
  {
    std::lock_guard lock(core->labels_mutex);
    core->labels.erase(view_data->label);
  }
  // The last window closing ends the program; the tray does not keep it running.
  if (core->windows.empty()) gtk_main_quit();
}

// GLib calls this destroy notify with each connection's ViewData when that handler is
// disconnected, so every ViewData is deleted exactly once.
void free_view_data(gpointer data, GClosure*) { delete static_cast<ViewData*>(data); }

}  // namespace

// Returns an error and leaves everything unchanged when called off the main thread or when the
// label is already taken. Otherwise it returns a WindowRef that names the window by its label.
ShellResult<WindowRef> create_window(const std::shared_ptr<AppCore>& core,
                                     WebWindowSpec window_spec) {
  if (!core->on_main_thread()) return shell_error("windows are created on the main thread");
  if (core->window(window_spec.label)) {
    return shell_error("a window with the label `" + window_spec.label + "` already exists");
  }

  settle_sandbox(core->sandbox_trial, core->web_context);
  GRef<WebKitUserContentManager> ucm(webkit_user_content_manager_new());
  auto state = std::make_unique<WindowState>();
  state->label = window_spec.label;
  state->webview_label = window_spec.label;
  state->download_handler = std::move(window_spec.download_handler);

  // The view shares the core's web context but gets this window's own content manager, so the
  // scripts added below apply only to this window's pages.
  GtkWidget* view_widget =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", core->web_context,
                              "user-content-manager", ucm.get(), nullptr));
  state->view = WEBKIT_WEB_VIEW(view_widget);
  install_committed_page(state->view);  // first: every reader of a commit sees its URI

  // Order: the shell's own scripts, the plugins', the page API, then the window's own.
  attach_page_channel(core, ucm.get(), window_spec.label);
  for (const std::string& script : core->plugin_scripts) add_script(ucm.get(), script);
  // page_api_scripts is optional; when it is unset, pages get only the channel, plugin and window
  // scripts.
  if (core->context.page_api_scripts) {
    for (std::string_view script : *core->context.page_api_scripts) {
      add_script(ucm.get(), std::string(script));
    }
  }
  for (const PageInitScript& script : window_spec.init_scripts) add_script(ucm.get(), script.text);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  state->window = window;
  gtk_window_set_title(GTK_WINDOW(window), window_spec.title.c_str());
  // The spec's inner size is cast to int for GTK and sets only the window's initial size.
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(window_spec.inner_width),
                              static_cast<int>(window_spec.inner_height));
  gtk_container_add(GTK_CONTAINER(window), view_widget);

  // Each connection needs its own ViewData because free_view_data deletes the data when that
  // connection goes away; sharing one object would delete it more than once.
  g_signal_connect_data(view_widget, "load-changed", G_CALLBACK(on_load_changed),
                        new ViewData{core, window_spec.label}, free_view_data, GConnectFlags(0));
  g_signal_connect_data(view_widget, "web-process-terminated",
                        G_CALLBACK(on_web_process_terminated),
                        new ViewData{core, window_spec.label}, free_view_data, GConnectFlags(0));
  g_signal_connect_data(window, "delete-event", G_CALLBACK(on_delete_event),
                        new ViewData{core, window_spec.label}, free_view_data, GConnectFlags(0));
  g_signal_connect_data(window, "destroy", G_CALLBACK(on_destroy),
                        new ViewData{core, window_spec.label}, free_view_data, GConnectFlags(0));

  // A local path becomes a URL of the local page scheme; otherwise the spec holds a url::Url and
  // its href is used. The same URI goes to load recovery and to the first load.
  std::string uri = std::holds_alternative<LocalPath>(window_spec.url)
                        ? local_page_url(std::get<LocalPath>(window_spec.url).path)
                        : std::get<url::Url>(window_spec.url).href();
  WebKitWebView* view = state->view;
  install_load_timeout(view);  // first: the recovery sees a time-out, not its cancellation
  install_load_recovery(view, uri);
  // Stored before the window is shown and the load starts, so calls from the first page find the
  // window by label. `state` is moved from here on, which is why `view` was copied out above.
  core->windows.emplace(window_spec.label, std::move(state));
  {
    std::lock_guard lock(core->labels_mutex);
    core->labels.insert(window_spec.label);
  }
  gtk_widget_show_all(window);
  // The load starts only after the timeout and recovery hooks are installed, so they see it from
  // its start.
  webkit_web_view_load_uri(view, uri.c_str());
  return WindowRef(core, window_spec.label);
}

}  // namespace corv::shell
