// Media-capture (user-media) permissions of window "main": camera and microphone without
// a prompt while the window shows a page of the start URL's origin, denied otherwise.
#pragma once

#include <glib.h>

#include "platform/shell/app/shell_app.hpp"
#include "platform/url/url.hpp"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitPermissionRequest WebKitPermissionRequest;

namespace corv {

namespace media {

// Whether a user-media request is allowed while the web view shows `current_uri`
// (null when it shows nothing).
bool allows_user_media(const char* current_uri, const url::Url& start_url);

// Switches media streams and WebRTC on and connects on_permission_request. Takes over
// one reference to `view`, released before it returns.
void install_linux(WebKitWebView* view, url::Url start_url);

// "permission-request" handler; `data` is the start-URL copy. FALSE leaves every request
// that is not a user-media one to the web view.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer data);

}  // namespace media

// Runs media::install_linux on the window's web view; a failure to reach it is ignored.
void install_media_support(const shell::WindowRef& window, url::Url start_url);

}  // namespace corv
