#include <glib.h>

#include <cctype>

#include "platform/acl/command_authority.hpp"
#include "platform/common/json_text.hpp"
#include "platform/shell/app/shell_parts.hpp"
#include "platform/shell/channel/page_channel.hpp"
#include "platform/shell/local_pages/local_page_scheme.hpp"

namespace corv::shell {

namespace {

// Deeper JSON is refused: copying, printing and comparing nlohmann values recurse, and
// a page could otherwise overflow a thread's stack with a few megabytes of "[".
constexpr size_t kMaxJsonDepth = 128;

bool nested_too_deeply(std::string_view text) {
  size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// The number after a leading `{"id":`, as the page's own call function writes it; lets
// a request that is refused unparsed still be answered under its id.
nlohmann::json leading_id(std::string_view text) {
  size_t i = 0;
  auto skip_space = [&] {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  };
  auto take = [&](std::string_view word) {
    skip_space();
    if (text.substr(i, word.size()) != word) return false;
    i += word.size();
    return true;
  };
  if (!take("{") || !take("\"id\"") || !take(":")) return nullptr;
  skip_space();
  size_t start = i;
  while (i < text.size() && i - start < 32 &&
         (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '-' || text[i] == '.' ||
          text[i] == 'e' || text[i] == 'E' || text[i] == '+')) {
    ++i;
  }
  nlohmann::json id = nlohmann::json::parse(text.substr(start, i - start), nullptr, false);
  return id.is_number() ? id : nlohmann::json();
}

ChannelRequest malformed(nlohmann::json id, std::string error) {
  ChannelRequest request;
  request.id = std::move(id);
  request.error = std::move(error);
  return request;
}

}  // namespace

ChannelRequest decode_channel_request(std::string_view text) {
  if (text.size() > kMaxRequestBytes) return malformed(leading_id(text), "request too large");
  if (nested_too_deeply(text)) {
    return malformed(leading_id(text), "malformed request: nested too deeply");
  }
  nlohmann::json parsed = parse_js_json(text);
  if (parsed.is_discarded()) return malformed(leading_id(text), "malformed request: not JSON");
  if (!parsed.is_object()) return malformed(nullptr, "malformed request: not an object");
  auto id = parsed.find("id");
  if (id == parsed.end() || !id->is_number()) {
    return malformed(nullptr, "malformed request: `id` must be a number");
  }
  auto cmd = parsed.find("cmd");
  if (cmd == parsed.end() || !cmd->is_string()) {
    return malformed(*id, "malformed request: `cmd` must be a string");
  }
  ChannelRequest request;
  request.id = *id;
  request.command = cmd->get<std::string>();
  auto args = parsed.find("args");
  request.args = args == parsed.end() ? nlohmann::json::object() : std::move(*args);
  return request;
}

std::optional<acl::CallingPage> CallerPage::view() const {
  if (local) return acl::CallingPage::local();
  if (url) return acl::CallingPage::remote(*url);
  return std::nullopt;
}

CallerPage caller_page(std::string_view committed_uri, std::string_view sender_url) {
  CallerPage page;
  auto sender = url::parse(sender_url);
  if (!sender) return page;
  if (committed_uri.starts_with(std::string(kLocalScheme) + ":")) {
    page.local = sender->scheme() == kLocalScheme;
    return page;
  }
  auto committed = url::parse(committed_uri);
  if (committed && same_origin(*committed, *sender)) page.url = std::move(committed).value();
  return page;
}

namespace {

CommandOutcome run_guarded(const PluginCommand& command, const ShellHandle& app,
                           const CommandCall& call) {
  try {
    return command.run(app, call);
  } catch (const std::exception& error) {
    return fail(std::string("command failed: ") + error.what());
  } catch (...) {
    return fail(std::string("command failed"));
  }
}

// Posts the answer back to the main thread, where reply objects may be used. Ahead of
// the loop's ordinary work: an answer is small, the page waits for it (about a sixth of
// a worker call's round trip went to waiting here), and at most kMaxPendingCalls per web
// view can queue up, so redraws and input are not starved.
void finish_on_main(std::function<void()> fn) {
  struct Task {
    std::function<void()> fn;
  };
  g_idle_add_full(
      G_PRIORITY_HIGH,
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
  if (!core->begin_worker_call(call.window_label, kMaxPendingCalls)) {
    done(fail(std::string("too many pending calls")));
    return;
  }
  call.webview = nullptr;  // GTK objects stay on the main thread
  // `done` holds the page's reply, which must be used and released on the main thread
  // only: it moves into the answer task and never stays behind on the worker.
  core->run_on_worker(
      [core, app, &command, call = std::move(call), done = std::move(done)]() mutable {
        CommandOutcome outcome = run_guarded(command, app, call);
        finish_on_main([core, label = std::move(call.window_label), outcome = std::move(outcome),
                        done = std::move(done)] {
          core->end_worker_call(label);
          done(outcome);
        });
      });
}

}  // namespace corv::shell
