/*
 * Builds the pages a window shows in place of a page it could not load, and the URLs that name
 * them. A page's URL carries its kind, as the table's path, and its target; read_status_page_url
 * takes such a URL apart again. status_page_html fills one shared template with the kind's texts
 * and the target's host. The page's button loads the target in place of itself, and the window
 * calls the page's try-failed function to undo the button's busy state.
 */
#include "platform/shell/recovery/status_pages.hpp"

#include <algorithm>
#include <array>
#include <map>

#include <nlohmann/json.hpp>

#include "platform/common/text.hpp"
#include "platform/url/url.hpp"

namespace corv::shell {

namespace {

struct KindText {
  StatusKind kind;
  std::string_view path;
  // The path also names the kind in the page's URL, and read_status_page_url matches it exactly.
  std::string_view heading;  // "@NAME@" is the program's name
  std::string_view text;     // markup; "@HOST@" is where the page is from
  std::string_view button;
  std::string_view busy;  // the button while its try is under way
};

constexpr std::array<KindText, 5> kKinds = {{
    {StatusKind::Unreachable, "unreachable", "Can\xE2\x80\x99t reach @NAME@",
     "There is no connection to <strong>@HOST@</strong> right now. This window keeps trying "
     "and loads the page as soon as it can be reached.",
     "Try again", "Trying\xE2\x80\xA6"},
    {StatusKind::Insecure, "insecure", "This connection is not secure",
     "The page at <strong>@HOST@</strong> was not loaded: the site\xE2\x80\x99s certificate is "
     "not trusted, so others could read or change what you see and send.",
     "Try again", "Trying\xE2\x80\xA6"},
    {StatusKind::RedirectLoop, "redirect-loop", "This page isn\xE2\x80\x99t working",
     "<strong>@HOST@</strong> keeps sending this window from one address to another, so the "
     "page never loads. The site may work again later.",
     "Try again", "Trying\xE2\x80\xA6"},
    {StatusKind::Failed, "failed", "Can\xE2\x80\x99t open this page",
     "The page at <strong>@HOST@</strong> could not be loaded.", "Try again", "Trying\xE2\x80\xA6"},
    {StatusKind::Stopped, "stopped", "This page stopped working",
     "The page stopped working several times in a row, so this window no longer reloads it "
     "by itself.",
     "Reload", "Reloading\xE2\x80\xA6"},
}};

// A kind missing from the table gets the last entry's texts and path.
const KindText& text_of(StatusKind kind) {
  for (const KindText& entry : kKinds) {
    if (entry.kind == kind) return entry;
  }
  return kKinds.back();
}

// The button loads the page's target in place of the page, so the history keeps no entry
// of it. The window calls the try-failed function when that load failed.
constexpr std::string_view kTemplate = R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'">
<title>@HEADING@</title>
<style>
  :root { color-scheme: light dark; font-family: system-ui, sans-serif; }
  body { margin: 0; min-height: 100vh; display: grid; place-items: center;
         background: Canvas; color: CanvasText; }
  main { max-width: 30rem; padding: 2rem; text-align: center; }
  h1 { font-size: 1.35rem; font-weight: 600; margin: 0 0 0.75rem; }
  p { margin: 0 0 1.5rem; line-height: 1.5; opacity: 0.8; }
  #note { margin: 1rem 0 0; min-height: 1.5em; }
  button { font: inherit; padding: 0.5rem 1.6rem; border-radius: 0.4rem; cursor: pointer;
           border: 1px solid currentColor; background: transparent; color: inherit; }
  button:disabled { cursor: progress; opacity: 0.6; }
  button:focus-visible { outline: 3px solid Highlight; outline-offset: 2px; }
</style>
</head>
<body>
<main>
<h1>@HEADING@</h1>
<p>@TEXT@</p>
<button id="retry" type="button" autofocus>@BUTTON@</button>
<p id="note" role="status"></p>
</main>
<script>
(function () {
  var target = @TARGET@;
  var button = document.getElementById("retry");
  var note = document.getElementById("note");
  button.addEventListener("click", function () {
    button.disabled = true;
    button.textContent = @BUSY@;
    note.textContent = "";
    location.replace(target);
  });
  window.@TRY_FAILED@ = function () {
    if (!button.disabled) return;
    button.disabled = false;
    button.textContent = @BUTTON_TEXT@;
    note.textContent = "That did not work. You can try again.";
    button.focus();
  };
})();
</script>
</body>
</html>
)HTML";

// A JSON string that can stand in a script element: no "<", ">" or "&" in it.
std::string script_string(std::string_view text) {
  std::string json =
      nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  std::string out;
  for (char c : json) {
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else {
      out += c;
    }
  }
  return out;
}

// Replaces each "@MARK@" of `text` once, left to right: inserted values are not read again.
std::string fill(std::string_view text, const std::map<std::string_view, std::string>& values) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t open = text.find('@', at);
    size_t close = open == std::string_view::npos ? open : text.find('@', open + 1);
    if (close == std::string_view::npos) break;
    auto found = values.find(text.substr(open + 1, close - open - 1));
    if (found == values.end()) {
      out.append(text.substr(at, open + 1 - at));
      at = open + 1;
      continue;
    }
    out.append(text.substr(at, open - at)).append(found->second);
    at = close + 1;
  }
  // Whatever follows the last mark, or the whole text when it has none, is kept unchanged.
  out.append(text.substr(std::min(at, text.size())));
  return out;
}

constexpr std::string_view kUrlPrefix = "://localhost/";
constexpr std::string_view kTargetQuery = "?url=";

}  // namespace

// The target is percent-encoded, so the URL is "<scheme>://localhost/unreachable?url=" followed by
// the encoded target for an Unreachable page.
std::string status_page_url(const StatusPage& page) {
  return std::string(kStatusScheme) + std::string(kUrlPrefix) +
         std::string(text_of(page.kind).path) + std::string(kTargetQuery) +
         url::percent_encode_component(page.target);
}

// Reverses status_page_url. A URL with another prefix, an unknown path, no "?url=" or an empty
// target names no page.
std::optional<StatusPage> read_status_page_url(std::string_view url) {
  std::string prefix = std::string(kStatusScheme) + std::string(kUrlPrefix);
  if (!url.starts_with(prefix)) return std::nullopt;
  url.remove_prefix(prefix.size());
  size_t query = url.find(kTargetQuery);
  if (query == std::string_view::npos) return std::nullopt;
  for (const KindText& entry : kKinds) {
    if (url.substr(0, query) == entry.path) {
      std::string target = percent_decode(url.substr(query + kTargetQuery.size()));
      if (target.empty()) return std::nullopt;
      // Decoding can yield any bytes, so invalid UTF-8 is replaced before the target is used as
      // text.
      return StatusPage{entry.kind, replace_invalid_utf8(target)};
    }
  }
  return std::nullopt;
}

std::string status_page_html(const StatusPage& page, const std::optional<std::string>& app_name) {
  const KindText& text = text_of(page.kind);
  // An empty name counts as none, so the heading reads "the service".
  bool named = app_name && !app_name->empty();
  auto target = url::parse(page.target);
  // A target that does not parse, or has no host, is called "this address".
  std::string host = target ? std::string(target->host()) : std::string();
  std::map<std::string_view, std::string> words = {
      {"NAME", named ? *app_name : std::string("the service")},
      {"HOST", host.empty() ? std::string("this address") : host},
  };
  // Each value is escaped for where it lands. The heading is plain text and is escaped after
  // filling. The kind's text is markup, so only the host is escaped before it goes in. The button
  // label appears once as HTML and once as a script string, because the try-failed function sets
  // it again. The try-failed function's name goes in unescaped.
  std::map<std::string_view, std::string> values = {
      {"HEADING", escape_markup(fill(text.heading, words))},
      {"TEXT", fill(text.text, {{"HOST", escape_markup(words.at("HOST"))}})},
      {"BUTTON", escape_markup(text.button)},
      {"BUTTON_TEXT", script_string(text.button)},
      {"BUSY", script_string(text.busy)},
      {"TARGET", script_string(page.target)},
      {"TRY_FAILED", kTryFailedFunction},
  };
  // Values are not read again, so a host that contains "@TEXT@" stays literal.
  return fill(kTemplate, values);
}

}  // namespace corv::shell
