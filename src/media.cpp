/*
 * Grants or denies camera and microphone requests of window "main" by origin.
 * install_media_support reaches the native web view and hands it to install_linux, which turns on
 * media streams and WebRTC and connects on_permission_request with a heap copy of the start URL as
 * its data. For each user-media request, allows_user_media compares the origin of the page shown
 * now with the start URL's origin.
 */
#include "src/media.hpp"

#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string_view>

namespace corv {

namespace media {

namespace {

#ifdef CORV_TEST_HOOKS
// Test builds only: fake camera and microphone, since test machines have none.
void apply_test_capture_devices(WebKitSettings* settings) {
  const char* mock = std::getenv("CORVANTILE_TEST_MOCK_CAPTURE");
  // Only the exact value "1" turns mock devices on; an unset variable or any other value leaves
  // the setting alone.
  if (mock && std::string_view(mock) == "1") {
    webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  }
}
#endif

}  // namespace

bool allows_user_media(const char* current_uri, const url::Url& start_url) {
  if (!current_uri) return false;
  auto current = url::parse(current_uri);
  // A current URI that does not parse is denied, as is any other origin.
  return current && url::same_origin(*current, start_url);
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer data) {
  if (!g_type_is_a(G_OBJECT_TYPE(request), webkit_user_media_permission_request_get_type())) {
    return FALSE;
  }
  // The page shown now decides, not the frame that asked.
  const auto& start_url = *static_cast<const url::Url*>(data);
  if (allows_user_media(webkit_web_view_get_uri(view), start_url)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

void install_linux(WebKitWebView* view, url::Url start_url) {
  if (WebKitSettings* settings = webkit_web_view_get_settings(view)) {
    // webkit_web_view_get_settings gives the caller no reference of its own; the one taken here
    // keeps the settings alive until the unref below.
    g_object_ref_sink(settings);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_webrtc(settings, TRUE);
#ifdef CORV_TEST_HOOKS
    apply_test_capture_devices(settings);
#endif
    g_object_unref(settings);
  }
  // The heap copy lives as long as the signal connection: the destroy notify deletes it when the
  // handler goes, so every request can read it.
  g_signal_connect_data(
      view, "permission-request", G_CALLBACK(on_permission_request),
      new url::Url(std::move(start_url)),
      [](gpointer p, GClosure*) { delete static_cast<url::Url*>(p); }, GConnectFlags(0));
  g_object_unref(view);
}

}  // namespace media

void install_media_support(const shell::WindowRef& window, url::Url start_url) {
  (void)window.with_native_webview([start_url = std::move(start_url)](WebKitWebView* view) {
    media::install_linux(WEBKIT_WEB_VIEW(g_object_ref(view)), start_url);
    g_object_unref(view);
  });
}

}  // namespace corv
