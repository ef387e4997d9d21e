// The pages a window shows of its own when its page cannot be shown: a load that failed, or
// a page that kept crashing. They come from a scheme of their own, not the local page
// scheme: web pages can neither show nor embed them, and their origin is opaque, so they
// have no native access. Each page's one button only navigates, to the URL it stands for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corv::shell {

inline constexpr const char* kStatusScheme = "corvantile-status";

enum class StatusKind {
  Unreachable,   // a failure that can go away: the window retries meanwhile
  Insecure,      // the server's certificate is not trusted
  RedirectLoop,  // the server keeps sending the load on
  Failed,        // any other failure
  Stopped,       // the page kept crashing and is no longer reloaded by itself
};

struct StatusPage {
  StatusKind kind;
  std::string target;  // the URL that failed, or the page to load again
};

// The page's URL, which names it exactly: the window tells its pages apart by URL.
std::string status_page_url(const StatusPage& page);

// The page a URL of status_page_url names; nothing for any other URL.
std::optional<StatusPage> read_status_page_url(std::string_view url);

// The page's HTML; `app_name` names what cannot be reached, when the program has a name.
std::string status_page_html(const StatusPage& page, const std::optional<std::string>& app_name);

// Main-world function of a status page that the window calls when a try of the page's
// button failed: the page then shows so and can be tried again.
inline constexpr const char* kTryFailedFunction = "statusPageTryFailed";

}  // namespace corv::shell
