// State of the running app shared by the shell's modules. Not part of the public API:
// only platform/shell sources include it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/shell/app/shell_app.hpp"
#include "platform/shell/events/page_events.hpp"
#include "platform/shell/sandbox/web_sandbox.hpp"
#include "platform/shell/support/gobject_ptr.hpp"
#include "platform/shell/windows/web_window.hpp"
#include "platform/shell/windows/window_activation.hpp"

namespace corv::shell {

// One window and its web view; touched on the main thread only.
struct WindowState {
  std::string label;
  std::string webview_label;
  GtkWidget* window = nullptr;    // owned by GTK's toplevel list
  WebKitWebView* view = nullptr;  // owned by the window
  std::optional<DownloadHandler> download_handler;
  size_t pending_calls = 0;  // worker calls not yet answered
};

struct AppCore {
  AppContext context;
  std::vector<std::unique_ptr<ShellPlugin>> plugins;
  std::map<std::string, PluginCommand, std::less<>> commands;  // by "plugin:<p>|<c>"
  std::vector<std::string> plugin_scripts;
  std::thread::id main_thread;
  LaunchTokens launch;  // this start's own; a later start hands them over

  // Main thread only.
  // The launch tokens of the later start whose hand-over is being served: its window
  // requests focus with them.
  std::optional<LaunchTokens> handed_over_launch;

  std::map<std::string, std::unique_ptr<WindowState>, std::less<>> windows;
  WebKitWebContext* web_context = nullptr;
  std::optional<SandboxTrial> sandbox_trial;  // until the first web view settles it
  std::vector<GRef<GObject>> trays;           // registered until the program ends

  // Labels of live windows, readable from any thread.
  mutable std::mutex labels_mutex;
  std::set<std::string, std::less<>> labels;

  PageEvents events;

  GThreadPool* workers = nullptr;
  std::atomic<int> exit_status{0};

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }
  void run_on_worker(std::function<void()> task);
  WindowState* window(std::string_view label);
  WindowState* window_of(WebKitWebView* view);

  // The changes the shell's other rooms make to this state go through these.
  // Adds the page command "plugin:<plugin>|<command.name>", replacing one of that name.
  void add_command(std::string_view plugin, PluginCommand command);
  // Keeps the tray host's registration `tray` (a reference taken over) until the program ends.
  void keep_tray(GObject* tray);
  // Counts a worker call of the window `label` as pending until end_worker_call. False,
  // counting nothing, when the window is gone or already has `limit` calls pending.
  bool begin_worker_call(std::string_view label, size_t limit);
  void end_worker_call(std::string_view label);
};

}  // namespace corv::shell
