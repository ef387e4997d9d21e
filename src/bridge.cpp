#include "src/bridge.hpp"

#include <nlohmann/json.hpp>

#include "src/page_messages.hpp"

namespace corv {

// The event names here must match kToNativeEvent and kToWebEvent; non-string payloads are dropped.
const char* const BRIDGE_SCRIPT = R"JS(
(function () {
  var SHELL_EVENT = "corvantile:shell-message";
  window.CorvantileNative = {
    postMessage: function (json) {
      window.__CORVANTILE__.event.emit("shell://to-native", json);
    }
  };
  window.__CORVANTILE__.event.listen("shell://to-web", function (e) {
    if (typeof e.payload === "string") {
      window.dispatchEvent(new CustomEvent(SHELL_EVENT, { detail: e.payload }));
    }
  });
})();
)JS";

std::string features_script() {
  return "window.CorvantileShell = { features: " + nlohmann::json(SHELL_FEATURES).dump() + " };";
}

// Builds the JSON object by hand. Bytes at or above 0x20 are copied unchanged, so UTF-8 text
// passes through as is.
std::string native_to_web_message(std::string_view argument) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = R"({"kind":"deep-link","url":")";
  for (char c : argument) {
    switch (c) {
      case '\\':
        text += "\\\\";
        break;
      case '"':
        text += "\\\"";
        break;
      // Control characters are escaped too, or the text would not be the JSON it claims.
      case '\b':
        text += "\\b";
        break;
      case '\f':
        text += "\\f";
        break;
      case '\n':
        text += "\\n";
        break;
      case '\r':
        text += "\\r";
        break;
      case '\t':
        text += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          text += "\\u00";
          text += kHex[(c >> 4) & 0xF];
          text += kHex[c & 0xF];
        } else {
          text += c;
        }
    }
  }
  text += R"("})";
  return text;
}

std::optional<std::string> unwrap_page_message(std::string_view payload_json) {
  // Parsing with exceptions off marks invalid JSON as discarded instead of throwing.
  nlohmann::json payload = nlohmann::json::parse(payload_json, nullptr, false);
  if (payload.is_discarded() || !payload.is_string()) return std::nullopt;
  return payload.get<std::string>();
}

void on_page_message(const shell::ShellHandle& app, std::string_view payload_json) {
  if (auto text = unwrap_page_message(payload_json)) handle_web_to_native(app, *text);
}

std::vector<std::string> deep_link_payloads(const std::vector<std::string>& args) {
  std::vector<std::string> payloads;
  for (const std::string& argument : args) {
    if (!argument.starts_with(kDeepLinkPrefix)) continue;
    // Arguments are valid text already (shell::argument_texts); a writer that cannot fail all
    // the same.
    payloads.push_back(nlohmann::json(native_to_web_message(argument))
                           .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  return payloads;
}

void forward_deep_link(const shell::ShellHandle& app, const std::vector<std::string>& args) {
  for (const std::string& payload : deep_link_payloads(args)) {
    (void)app.emit_page_event(kToWebEvent, payload);
  }
}

}  // namespace corv
