// channel: how a page calls native code: the relay in the page, the command router that
// holds each call against the command authority, and the shell's built-in commands.
//
// The command router: decodes a page's call, holds it against the command authority,
// and runs the owning plugin's command on the main thread or a worker.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/acl/admission.hpp"
#include "platform/shell/app/shell_app.hpp"

namespace corv::shell {

struct AppCore;

// Larger requests are refused before they are parsed (the relay refuses them before
// they leave the page's process).
inline constexpr size_t kMaxRequestBytes = 4 * 1024 * 1024;
// Calls of one page that the relay has sent and not seen answered; more are refused in
// the page, so a page cannot pile up messages in this process.
inline constexpr size_t kMaxInFlightCalls = 1024;
// Calls of one web view still running on the workers; more are refused so a flood
// cannot grow the worker queue.
inline constexpr size_t kMaxPendingCalls = 256;

struct ChannelRequest {
  nlohmann::json id;  // echoed in the answer; null when the request has none
  std::string command;
  nlohmann::json args;
  std::string error;  // not empty: the request is malformed and gets this answer
};

// {"id": <number>, "cmd": <string>, "args": <any, default {}>}. A request refused before
// or during parsing still gets the id it starts with, so its caller's promise settles.
ChannelRequest decode_channel_request(std::string_view text);

// The calling page as the router judges it: local when the local page scheme served
// it, otherwise its URL as it committed. `sender_url` is the document URL the relay saw
// when it sent the call; a call whose sender is not of the committed page's origin was
// sent by a page that has since been replaced, and is neither local nor remote.
struct CallerPage {
  bool local = false;
  std::optional<url::Url> url;
  std::optional<acl::CallingPage> view() const;
};
CallerPage caller_page(std::string_view committed_uri, std::string_view sender_url);

using CommandDone = std::function<void(const CommandOutcome&)>;

// Admits or refuses the call and runs it; `done` is called once, on the main thread.
// Main thread.
void dispatch_command(const std::shared_ptr<AppCore>& core, CommandCall call,
                      const CallerPage& page, CommandDone done);

}  // namespace corv::shell
