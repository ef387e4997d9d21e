// The URI of the page a web view shows, as it committed: one record per view, which the
// page channel judges calls by and the recovery reads. webkit_web_view_get_uri changes as
// soon as a new load starts, while the old page still runs and sends messages: judging
// calls by it would mislabel them.
#pragma once

#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace corv::shell {

// Keeps the record of `view` from now on. Call it before anything else connects to the
// view's "load-changed": its handler runs first, so every other handler of a commit sees
// the new URI. Main thread; the record lives as long as the view.
void install_committed_page(WebKitWebView* view);

// The URI `view` committed last; empty before its first commit. Main thread.
const std::string& committed_uri(WebKitWebView* view);

}  // namespace corv::shell
