/*
 * Keeps two listener registries. Native listeners are keyed by increasing id under a mutex and are
 * called outside it, on the thread that delivers. Page listeners nest view, document identity,
 * event name and a set of handler ids, and each document carries a byte count held under
 * kMaxPageListenerBytes. unlisten_page returns a listener's cost and forget_view drops every
 * document of a view at once.
 */
#include "platform/shell/events/page_events.hpp"

#include <algorithm>

namespace corv::shell {

namespace {

// A listener is charged its name bytes plus 8 for its id; "click" costs 13.
size_t listener_cost(std::string_view event) { return event.size() + sizeof(uint64_t); }

}  // namespace

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

ListenerId PageEvents::listen_native(std::string event, NativeEventListener listener) {
  std::lock_guard lock(native_mutex_);
  // Ids start at 1 and are taken under the lock, so concurrent callers never share one.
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
  // Running outside the lock lets a listener listen or unlisten without deadlock; one removed
  // after the copy may still run once.
  for (const auto& listener : matching) listener(payload_json);
}

bool PageEvents::listen_page(WebKitWebView* view, std::string_view document, std::string event,
                             uint64_t handler_id) {
  // The view's document map is created on first use.
  auto& documents = pages_[view];
  auto page = documents.find(document);
  if (page == documents.end()) page = documents.try_emplace(std::string(document)).first;
  auto entry = page->second.by_event.find(event);
  // A repeated registration succeeds without being charged again.
  if (entry != page->second.by_event.end() && entry->second.contains(handler_id)) return true;
  size_t cost = listener_cost(event);
  // A refused listener adds no event entry, though the document entry may already exist.
  if (page->second.bytes + cost > kMaxPageListenerBytes) return false;
  if (entry == page->second.by_event.end()) {
    entry = page->second.by_event.try_emplace(std::move(event)).first;
  }
  entry->second.insert(handler_id);
  page->second.bytes += cost;
  return true;
}

void PageEvents::unlisten_page(WebKitWebView* view, std::string_view document,
                               std::string_view event, uint64_t handler_id) {
  auto documents = pages_.find(view);
  if (documents == pages_.end()) return;
  auto page = documents->second.find(document);
  if (page == documents->second.end()) return;
  auto entry = page->second.by_event.find(event);
  if (entry == page->second.by_event.end()) return;
  // erase returns 0 or 1, so bytes fall only when the id was registered.
  page->second.bytes -= entry->second.erase(handler_id) * listener_cost(event);
  // Empty handler sets are removed so by_event holds only names still listened to.
  if (entry->second.empty()) page->second.by_event.erase(entry);
}

void PageEvents::forget_view(WebKitWebView* view) { pages_.erase(view); }

bool PageEvents::has_page_listener(WebKitWebView* view, std::string_view event) const {
  auto documents = pages_.find(view);
  if (documents == pages_.end()) return false;
  for (const auto& [document, page] : documents->second) {
    auto entry = page.by_event.find(event);
    if (entry != page.by_event.end() && !entry->second.empty()) return true;
  }
  return false;
}

std::vector<PageTarget> PageEvents::page_listeners(std::string_view event) const {
  std::vector<PageTarget> out;
  for (const auto& [view, documents] : pages_) {
    for (const auto& [document, page] : documents) {
      auto entry = page.by_event.find(event);
      if (entry != page.by_event.end() && !entry->second.empty()) {
        // Handler ids come out in ascending order, as the set holds them.
        out.push_back({view, document, {entry->second.begin(), entry->second.end()}});
      }
    }
  }
  return out;
}

}  // namespace corv::shell
