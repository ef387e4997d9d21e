// A top-level load whose response has not begun in time fails as timed out. WebKit sets no
// timeout of its own: a server that accepts and never answers leaves the view blank for good.
#pragma once

typedef struct _WebKitWebView WebKitWebView;

namespace corv::shell {

// A top-level load of `view` that has not committed within 30 seconds of its start or of
// its last redirect is stopped, and the view's "load-failed" reports it with
// G_IO_ERROR_TIMED_OUT in place of the cancellation, so that its other handlers treat it
// like any other failed load. Install it before any other "load-failed" handler of the
// view: none of them then sees the cancellation. Main thread; lives as long as the view.
void install_load_timeout(WebKitWebView* view);

}  // namespace corv::shell
