/*
 * Serves two custom URI schemes to WebKit. register_local_page_schemes gives each handler heap
 * data that the context deletes through its destroy callback: a weak pointer to the embedded pages
 * for the local scheme, and the product name for the status scheme. Each request ends in
 * finish_request, which either fails it with a not-found error or answers with the bytes wrapped
 * in a memory stream. The local scheme is registered as secure and the status scheme as
 * display-isolated.
 */
#include "platform/shell/local_pages/local_page_scheme.hpp"

#include <webkit2/webkit2.h>

#include <optional>
#include <vector>

#include "platform/shell/recovery/status_pages.hpp"

namespace corv::shell {

std::string local_page_url(std::string_view path) {
  std::string url = std::string(kLocalScheme) + "://localhost";
  if (!path.starts_with('/')) url += '/';
  url += path;
  return url;
}

namespace {

// Every request is finished, failures included, or WebKit leaves the load hanging.
void finish_request(WebKitURISchemeRequest* request, std::optional<std::vector<uint8_t>> page,
                    std::string_view media_type) {
  if (!page) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // Every missing page gets the same not-found error, carrying the request URI ("" when it has
    // none); the error is freed here once the request has been finished with it.
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page for %s", uri ? uri : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The vector is moved to the heap so the GBytes can point at its data without copying. The free
  // function deletes it when the last reference to the bytes goes, which can be after this
  // function returns, because the stream keeps one.
  auto* bytes_vector = new std::vector<uint8_t>(std::move(*page));
  GBytes* bytes = g_bytes_new_with_free_func(
      bytes_vector->data(), bytes_vector->size(),
      [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); }, bytes_vector);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // A string_view need not end in a NUL, so the type is copied before it is passed on as a C
  // string.
  std::string type(media_type);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)),
                                   type.c_str());
  // Only this function's references are dropped; the stream and its bytes stay alive for as long
  // as WebKit holds them.
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void serve_local_page(WebKitURISchemeRequest* request, gpointer data) {
  // Once the pages are destroyed the lock yields null, and every request is answered with
  // not-found instead of reading the old table.
  auto pages = static_cast<std::weak_ptr<const EmbeddedPages>*>(data)->lock();
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<LocalPage> page;
  // A request without a path is looked up as "", which resolves like the root, to "index.html".
  if (pages) page = resolve_local_page(*pages, path ? path : "");
  if (!page) return finish_request(request, std::nullopt, "");
  finish_request(request, std::move(page->bytes), media_type_for(page->key));
}

// The window's own pages, made from their URL; only the window loads them.
void serve_status_page(WebKitURISchemeRequest* request, gpointer data) {
  const auto& product_name = *static_cast<std::optional<std::string>*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // Only URLs that read_status_page_url accepts produce a page; any other URL of the scheme gets
  // not-found.
  auto page = uri ? read_status_page_url(uri) : std::nullopt;
  if (!page) return finish_request(request, std::nullopt, "");
  std::string html = status_page_html(*page, product_name);
  // The HTML is copied into a byte vector and always served as text/html.
  finish_request(request, std::vector<uint8_t>(html.begin(), html.end()), "text/html");
}

}  // namespace

void register_local_page_schemes(WebKitWebContext* context,
                                 std::weak_ptr<const EmbeddedPages> pages,
                                 std::optional<std::string> product_name) {
  webkit_web_context_register_uri_scheme(
      context, kLocalScheme, serve_local_page,
      new std::weak_ptr<const EmbeddedPages>(std::move(pages)),
      [](gpointer p) { delete static_cast<std::weak_ptr<const EmbeddedPages>*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // WebKit treats the local scheme as a secure origin, like https.
  webkit_security_manager_register_uri_scheme_as_secure(security, kLocalScheme);
  webkit_web_context_register_uri_scheme(
      context, kStatusScheme, serve_status_page,
      new std::optional<std::string>(std::move(product_name)),
      [](gpointer p) { delete static_cast<std::optional<std::string>*>(p); });
  // Web pages can neither navigate to the window's own pages nor embed them.
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, kStatusScheme);
}

}  // namespace corv::shell
