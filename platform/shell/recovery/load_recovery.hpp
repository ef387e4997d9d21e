// recovery: a window brings its page back by itself after crashes and failed or stalled
// loads, showing pages of its own meanwhile (status_pages.hpp); the policy decides.
//
// A window's web view brings its page back by itself: after its web process ended
// unexpectedly, and while a top-level load fails for a reason that can go away. A load that
// fails for good, or a page that keeps crashing, gets a page of the window's own instead.
#pragma once

#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace corv::shell {

// `start_uri` is loaded when the view crashed before it showed any page. Install it after
// the view's committed page record (install_committed_page). Main thread; lives as long as
// the view.
void install_load_recovery(WebKitWebView* view, std::string start_uri);

// The window is being shown to the user: a view whose page stopped working (it kept
// crashing) loads that page again, with a fresh crash budget; any other view is left as it
// is. Main thread.
void revive_load_recovery(WebKitWebView* view);

}  // namespace corv::shell
