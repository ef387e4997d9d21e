/*
 * Turns a page's JSON call into a request, maps the calling page to the view the command authority
 * checks, and runs admitted calls through the registered plugin command. dispatch_command answers
 * unadmitted or unknown commands at once, runs main-thread commands inline, and sends the rest to
 * a worker, counting them in the window's pending_calls. The worker posts its outcome back through
 * the GLib main loop, which lowers that count and calls done. run_guarded turns a thrown
 * std::exception into a failure outcome.
 */
#include <glib.h>

#include "platform/acl/command_authority.hpp"
#include "platform/shell/page_channel.hpp"
#include "platform/shell/web_view_setup.hpp"

namespace corv::shell {

ChannelRequest decode_channel_request(std::string_view text) {
  ChannelRequest request;
  if (text.size() > kMaxRequestBytes) {
    request.error = "request too large";
    return request;
  }
  // With exceptions off, invalid JSON gives a discarded value instead of throwing.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    request.error = "malformed request";
    return request;
  }
  auto id = parsed.find("id");
  // A string or missing id stays null, which the next check refuses as malformed.
  if (id != parsed.end() && id->is_number()) request.id = *id;
  auto cmd = parsed.find("cmd");
  if (request.id.is_null() || cmd == parsed.end() || !cmd->is_string()) {
    request.error = "malformed request";
    return request;
  }
  request.command = cmd->get<std::string>();
  auto args = parsed.find("args");
  // Missing args become {}; present args of any type, null included, are kept as sent.
  request.args = args == parsed.end() ? nlohmann::json::object() : std::move(*args);
  return request;
}

std::optional<acl::CallingPage> CallerPage::view() const {
  // Local takes precedence over a URL; a page with neither yields nullopt, which dispatch_command
  // refuses.
  if (local) return acl::CallingPage::local();
  if (url) return acl::CallingPage::remote(*url);
  return std::nullopt;
}

CallerPage caller_page(bool committed_local, std::string_view committed_uri) {
  CallerPage page;
  if (committed_local) {
    page.local = true;
    return page;
  }
  auto parsed = url::parse(committed_uri);
  // An unparsable URI leaves url empty, so the page is neither local nor remote.
  if (parsed.ok()) page.url = std::move(parsed).value();
  return page;
}

namespace {

CommandOutcome run_guarded(const PluginCommand& command, const ShellHandle& app,
                           const CommandCall& call) {
  try {
    return command.run(app, call);
  } catch (const std::exception& error) {
    return fail(std::string("command failed: ") + error.what());
  }
}

// Posts the answer back to the main thread, where reply objects may be used.
void finish_on_main(std::function<void()> fn) {
  struct Task {
    std::function<void()> fn;
  };
  // The idle source owns the Task; it runs once and the destroy notify then deletes it.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        static_cast<Task*>(p)->fn();
        return G_SOURCE_REMOVE;
      },
      new Task{std::move(fn)}, [](gpointer p) { delete static_cast<Task*>(p); });
}

}  // namespace

void dispatch_command(const std::shared_ptr<AppCore>& core, CommandCall call,
                      const CallerPage& page, CommandDone done) {
  auto calling = page.view();
  const auto& authority = core->context.command_authority;
  // A page of neither kind, a missing authority and a refusal all get the same refusal message.
  if (!calling || !authority ||
      !authority->admits(call.command, call.window_label, call.webview_label, *calling)) {
    done(fail(acl::refusal_message(call.command)));
    return;
  }
  auto found = core->commands.find(call.command);
  if (found == core->commands.end()) {
    done(fail("Command " + call.command + " is not provided by this program"));
    return;
  }
  const PluginCommand& command = found->second;
  ShellHandle app(core);
  if (command.thread == CommandThread::Main) {
    done(run_guarded(command, app, call));
    return;
  }
  WindowState* state = core->window(call.window_label);
  // A window that cannot be found is refused like a full one.
  if (!state || state->pending_calls >= kMaxPendingCalls) {
    done(fail(std::string("too many pending calls")));
    return;
  }
  ++state->pending_calls;
  call.webview = nullptr;  // GTK objects stay on the main thread
  // The captured core shared pointer keeps AppCore alive until the posted answer has run.
  core->run_on_worker([core, app, &command, call = std::move(call), done = std::move(done)] {
    CommandOutcome outcome = run_guarded(command, app, call);
    finish_on_main([core, label = call.window_label, outcome = std::move(outcome), done] {
      // The window may have closed meanwhile; done is still called, only the count is skipped.
      if (WindowState* w = core->window(label)) --w->pending_calls;
      done(outcome);
    });
  });
}

}  // namespace corv::shell
