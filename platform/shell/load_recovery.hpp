// A window's web view brings its page back by itself: after its web process ended
// unexpectedly, and while a top-level load fails for a reason that can go away.
#pragma once

#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace corv::shell {

// `start_uri` is loaded when the view crashed before it showed any page; `fallback_uri`
// when its page keeps crashing. Main thread; lives as long as the view.
void install_load_recovery(WebKitWebView* view, std::string start_uri, std::string fallback_uri);

}  // namespace corv::shell
