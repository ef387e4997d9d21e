#include "platform/shell/unreachable_page.hpp"

#include "platform/common/text.hpp"
#include "platform/shell/web_window.hpp"
#include "platform/url/text.hpp"

namespace corv::shell {

namespace {

// A name in the page: markup-escaped, and "@" too, so it cannot read as a template mark.
std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : escape_markup(text)) {
    if (c == '@') {
      out += "&#64;";
    } else {
      out += c;
    }
  }
  return out;
}

// The page reads the URL to retry from its own query and loads only http and https
// URLs, so a link to this page cannot make it run script. Its "Try again" replaces the
// page in the history, as the window's own retries do.
constexpr std::string_view kPage = R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'">
<title>@TITLE@</title>
<style>
  :root { color-scheme: light dark; font-family: system-ui, sans-serif; }
  body { margin: 0; min-height: 100vh; display: grid; place-items: center;
         background: Canvas; color: CanvasText; }
  main { max-width: 30rem; padding: 2rem; text-align: center; }
  h1 { font-size: 1.35rem; font-weight: 600; margin: 0 0 0.75rem; }
  p { margin: 0 0 1.5rem; line-height: 1.5; opacity: 0.8; }
  button { font: inherit; padding: 0.5rem 1.6rem; border-radius: 0.4rem; cursor: pointer;
           border: 1px solid currentColor; background: transparent; color: inherit; }
  button:focus-visible { outline: 3px solid Highlight; outline-offset: 2px; }
</style>
</head>
<body>
<main>
<h1>@HEADING@</h1>
<p>There is no connection to <strong id="host">the service</strong> right now. This window keeps trying and loads the page as soon as it can be reached.</p>
<button id="retry" type="button" autofocus>Try again</button>
</main>
<script>
(function () {
  var target = null;
  try {
    var url = new URL(new URLSearchParams(location.search).get("url") || "");
    if (url.protocol === "https:" || url.protocol === "http:") target = url;
  } catch (_) {}
  if (target) document.getElementById("host").textContent = target.host;
  document.getElementById("retry").addEventListener("click", function () {
    if (target) location.replace(target.href);
  });
})();
</script>
</body>
</html>
)HTML";

void replace_all(std::string& text, std::string_view mark, const std::string& value) {
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
    text.replace(at, mark.size(), value);
    at += value.size();
  }
}

}  // namespace

std::string unreachable_page_url(std::string_view failed_url) {
  return local_page_url(kUnreachablePagePath) +
         "?url=" + url::detail::percent_encode(failed_url, url::detail::EncodeSet::Component);
}

bool is_unreachable_page_url(std::string_view url) {
  return url.starts_with(local_page_url(kUnreachablePagePath) + "?url=");
}

std::string unreachable_page_html(const std::optional<std::string>& app_name) {
  bool named = app_name && !app_name->empty();
  std::string page(kPage);
  replace_all(page, "@TITLE@", named ? html_escape(*app_name) : "Not connected");
  replace_all(page, "@HEADING@",
              named ? "Can\xE2\x80\x99t reach " + html_escape(*app_name)
                    : std::string("Can\xE2\x80\x99t reach the service"));
  return page;
}

}  // namespace corv::shell
