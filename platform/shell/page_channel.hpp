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
#include "platform/shell/shell_app.hpp"

namespace corv::shell {

struct AppCore;

// Larger requests are refused before they are parsed.
inline constexpr size_t kMaxRequestBytes = 4 * 1024 * 1024;
// Calls of one web view still running; more are refused so a flood cannot grow memory.
inline constexpr size_t kMaxPendingCalls = 256;

struct ChannelRequest {
  nlohmann::json id;  // echoed in the answer; null when the request has none
  std::string command;
  nlohmann::json args;
  std::string error;  // not empty: the request is malformed and gets this answer
};

// {"id": <number>, "cmd": <string>, "args": <any, default {}>}
ChannelRequest decode_channel_request(std::string_view text);

// The calling page as the router judges it: local when the local page scheme served
// it, otherwise its URL as it committed. A URL that does not parse is neither.
struct CallerPage {
  bool local = false;
  std::optional<url::Url> url;
  std::optional<acl::CallingPage> view() const;
};
CallerPage caller_page(bool committed_local, std::string_view committed_uri);

using CommandDone = std::function<void(const CommandOutcome&)>;

// Admits or refuses the call and runs it; `done` is called on the main thread. Main thread.
void dispatch_command(const std::shared_ptr<AppCore>& core, CommandCall call,
                      const CallerPage& page, CommandDone done);

}  // namespace corv::shell
