// What the app calls in the rooms built on its state: each is declared here and defined in
// the room named beside it, so those rooms include the app and never the other way round.
#pragma once

#include <memory>
#include <string>

#include "platform/shell/app/app_core.hpp"

namespace corv::shell {

// app/web_context.cpp: registers the local page schemes and the download signal on the
// shared web context, and starts the trial of WebKit's sandbox that the first window settles.
void prepare_web_context(const std::shared_ptr<AppCore>& core);

// app/windows.cpp: creates a window with its web view on the main thread.
ShellResult<WindowRef> create_window(const std::shared_ptr<AppCore>& core,
                                     WebWindowSpec window_spec);

// channel/page_channel.cpp: calls the page listeners of `event` in every web view, each only in the
// document that registered it. Main thread.
void deliver_to_pages(AppCore& core, const std::string& event, const std::string& payload_json,
                      const std::string* target_label = nullptr);

// channel/builtin_commands.cpp: the event commands and the other built-in commands the shell
// provides.
void install_builtin_commands(AppCore& core);

// channel/page_channel.cpp: the page-to-native channel of one web view: the isolated-world relay
// and its handler.
void attach_page_channel(const std::shared_ptr<AppCore>& core, WebKitUserContentManager* ucm,
                         const std::string& window_label);

// downloads/downloads.cpp: the web context's download signal: hands updates to the window's
// download handler.
void connect_downloads(const std::shared_ptr<AppCore>& core);

// Event the platform sends a page when the desktop asks to close its window.
inline constexpr const char* kCloseRequestedEvent = "window://close-requested";

}  // namespace corv::shell
