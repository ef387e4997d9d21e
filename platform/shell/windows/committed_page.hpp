// The URI of the page a web view shows, as it committed: one record per view, which the
// page channel judges calls by and the recovery reads. webkit_web_view_get_uri changes as
// soon as a new load starts, while the old page still runs and sends messages: judging
// calls by it would mislabel them.
#pragma once

#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace corv::shell {

// Keeps the record of `view` from now on. Call it before anything else connects to the
// view's "load-changed": handlers run in the order they were connected, so every handler
// of a commit connected later sees the new URI. Main thread; lives as long as the view.
void install_committed_page(WebKitWebView* view);

// Whether `view` has its record: what reads it when a page commits is installed after it.
bool records_committed_page(WebKitWebView* view);

// The URI `view` committed last; empty before its first commit. Main thread.
const std::string& committed_uri(WebKitWebView* view);

}  // namespace corv::shell
