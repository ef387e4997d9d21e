/*
 * Keeps two listener registries. Native listeners are stored by id under native_mutex_; delivery
 * copies the matching callbacks before calling them, so a listener can register or unregister
 * without deadlocking. Page listeners are kept per web view as handler-id sets grouped by event,
 * take no lock, and have their byte cost charged against kMaxPageListenerBytes. page_listeners
 * collects, for one event, each view's handler ids.
 */
#include "platform/shell/page_events.hpp"

#include <algorithm>

namespace corv::shell {

namespace {

// Example: "app:ready" (9 characters) costs 9 + 8 = 17 bytes for each handler id listening to it.
size_t listener_cost(std::string_view event) { return event.size() + sizeof(uint64_t); }

}  // namespace

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  // Only ASCII letters, digits and "-", "/", ":", "_" are allowed; any other byte, non-ASCII ones
  // included, makes the name invalid.
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

ListenerId PageEvents::listen_native(std::string event, NativeEventListener listener) {
  std::lock_guard lock(native_mutex_);
  // The id comes from next_id_ under the same lock, so concurrent calls get different ids.
  ListenerId id = next_id_++;
  native_.emplace(id, std::make_pair(std::move(event), std::move(listener)));
  return id;
}

void PageEvents::unlisten_native(ListenerId id) {
  std::lock_guard lock(native_mutex_);
  native_.erase(id);
}

void PageEvents::deliver_native(std::string_view event, std::string_view payload_json) const {
  // Copy the matching listeners so that none runs under the lock.
  std::vector<NativeEventListener> matching;
  {
    std::lock_guard lock(native_mutex_);
    for (const auto& [id, entry] : native_) {
      if (entry.first == event) matching.push_back(entry.second);
    }
  }
  for (const auto& listener : matching) listener(payload_json);
}

bool PageEvents::listen_page(WebKitWebView* view, std::string event, uint64_t handler_id) {
  // An unknown view gets an empty entry here, even when the call is then refused.
  PageListeners& page = pages_[view];
  auto entry = page.by_event.find(event);
  // Registering the same handler again succeeds without being charged a second time.
  if (entry != page.by_event.end() && entry->second.contains(handler_id)) return true;
  size_t cost = listener_cost(event);
  // When the limit would be exceeded, nothing is added and the caller gets false.
  if (page.bytes + cost > kMaxPageListenerBytes) return false;
  if (entry == page.by_event.end()) entry = page.by_event.try_emplace(std::move(event)).first;
  entry->second.insert(handler_id);
  page.bytes += cost;
  return true;
}

void PageEvents::unlisten_page(WebKitWebView* view, std::string_view event, uint64_t handler_id) {
  auto page = pages_.find(view);
  if (page == pages_.end()) return;
  auto entry = page->second.by_event.find(event);
  if (entry == page->second.by_event.end()) return;
  // erase returns 0 or 1, so the byte count goes down only when the id was actually registered.
  page->second.bytes -= entry->second.erase(handler_id) * listener_cost(event);
  // An event left with no handlers is dropped, but the view's entry stays until forget_view.
  if (entry->second.empty()) page->second.by_event.erase(entry);
}

void PageEvents::forget_view(WebKitWebView* view) { pages_.erase(view); }

std::vector<std::pair<WebKitWebView*, std::vector<uint64_t>>> PageEvents::page_listeners(
    std::string_view event) const {
  std::vector<std::pair<WebKitWebView*, std::vector<uint64_t>>> out;
  for (const auto& [view, page] : pages_) {
    auto entry = page.by_event.find(event);
    if (entry != page.by_event.end() && !entry->second.empty()) {
      // The ids are copied out, so the caller can still use them after the registry changes.
      out.emplace_back(view, std::vector<uint64_t>(entry->second.begin(), entry->second.end()));
    }
  }
  return out;
}

}  // namespace corv::shell
