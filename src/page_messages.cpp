/*
 * Turns a page's JSON message text into a desktop action and carries it out. decide_web_to_native
 * checks and shapes the message into a NotifyAction or an OpenExternalAction without side effects.
 * handle_web_to_native then performs the chosen action, so only it touches the shell. A message
 * that fails any check is dropped silently.
 */
#include "src/page_messages.hpp"

#include <nlohmann/json.hpp>

#include "context/permissions/grant_constants.hpp"
#include "platform/common/json_text.hpp"
#include "platform/common/text.hpp"

namespace corv {

namespace {

// A member that is missing or not a string counts as absent.
std::optional<std::string> string_member(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::optional<PageAction> decide_web_to_native(std::string_view text) {
  nlohmann::json message = parse_js_json(text);
  // Text that does not parse, and JSON that is not an object (an array or a bare string), are
  // dropped.
  if (message.is_discarded() || !message.is_object()) return std::nullopt;
  auto kind = string_member(message, "kind");
  if (!kind) return std::nullopt;

  if (*kind == "notify") {
    auto title = string_member(message, "title");
    // Emptiness is checked before truncation, so any title with at least one character passes.
    if (!title || title->empty()) return std::nullopt;
    std::string body = string_member(message, "body").value_or("");
    std::string sound = string_member(message, "sound").value_or("none");
    NotifyAction action;
    // A 500-character body keeps its first 300 scalar values, and a title keeps at most 120.
    action.notice.title = std::string(first_scalar_values(*title, kTitleLimit));
    action.notice.body = std::string(first_scalar_values(body, kBodyLimit));
    // Sound names other than "message" and "call", the default "none" included, leave notice.sound
    // as DesktopNotice sets it.
    if (sound == "message") action.notice.sound = "message-new-instant";
    if (sound == "call") {
      action.notice.sound = "phone-incoming-call";
      action.request_attention = true;
    }
    return action;
  }
  if (*kind == "open-external") {
    auto url = string_member(message, "url");
    if (!url || !is_allowed_external_url(*url)) return std::nullopt;
    return OpenExternalAction{*url};
  }
  return std::nullopt;
}

void handle_web_to_native(const shell::ShellHandle& app, std::string_view text) {
  auto action = decide_web_to_native(text);
  if (!action) return;
  if (auto* notify = std::get_if<NotifyAction>(&*action)) {
    shell::show_notification(app, notify->notice);
    if (notify->request_attention) {
      if (auto window = app.find_window(context::kMainWindowLabel)) {
        (void)window->request_attention(shell::AttentionKind::Critical);
      }
    }
    return;
  }
  // The variant has only these two alternatives, so once the notify branch has returned, this
  // std::get always finds OpenExternalAction.
  shell::open_with_default_handler(std::get<OpenExternalAction>(*action).url);
}

bool is_allowed_external_url(std::string_view text) {
  std::string lowered(text.substr(0, 7));
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered.starts_with("http:") || lowered.starts_with("https:") ||
         lowered.starts_with("mailto:");
}

}  // namespace corv
