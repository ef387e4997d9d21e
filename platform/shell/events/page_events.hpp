// events: named events between pages and native code, with one JSON text as payload, and
// who listens to each in which document.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;

namespace corv::shell {

// A page event listener living in native code; called on the thread that emits.
using NativeEventListener = std::function<void(std::string_view payload_json)>;
using ListenerId = uint64_t;

// What the listeners of one page may hold (event names and ids), so that a page cannot
// grow the listener table without bound.
inline constexpr size_t kMaxPageListenerBytes = 256 * 1024;

// Letters, digits, "-", "/", ":" and "_"; not empty.
bool is_valid_event_name(std::string_view name);

// The listeners of one event in one document of a web view. `document` is the identity
// that document's channel relay made for itself at document start: a delivery carries it,
// and the relay drops a delivery whose identity is not its own, so a payload never
// reaches a later document of the view, whatever the timing.
struct PageTarget {
  WebKitWebView* view = nullptr;
  std::string document;
  std::vector<uint64_t> handler_ids;
  bool operator==(const PageTarget&) const = default;
};

class PageEvents {
 public:
  // Native listeners: any thread.
  ListenerId listen_native(std::string event, NativeEventListener listener);
  void unlisten_native(ListenerId id);
  // Calls every native listener of `event` on the calling thread.
  void deliver_native(std::string_view event, std::string_view payload_json) const;

  // Page listeners, each a handler id inside one document of a web view. Main thread only.
  // False when the document's listeners would exceed kMaxPageListenerBytes.
  bool listen_page(WebKitWebView* view, std::string_view document, std::string event,
                   uint64_t handler_id);
  void unlisten_page(WebKitWebView* view, std::string_view document, std::string_view event,
                     uint64_t handler_id);
  // A new page keeps none of the old page's listeners.
  void forget_view(WebKitWebView* view);
  bool has_page_listener(WebKitWebView* view, std::string_view event) const;
  // The documents listening to `event`, each with its handler ids. Main thread only.
  std::vector<PageTarget> page_listeners(std::string_view event) const;

 private:
  mutable std::mutex native_mutex_;
  std::map<ListenerId, std::pair<std::string, NativeEventListener>> native_;
  ListenerId next_id_ = 1;
  struct PageListeners {
    std::map<std::string, std::set<uint64_t>, std::less<>> by_event;
    size_t bytes = 0;
  };
  std::map<WebKitWebView*, std::map<std::string, PageListeners, std::less<>>> pages_;
};

}  // namespace corv::shell
