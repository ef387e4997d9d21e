/*
 * Tests PageEvents, which keeps two kinds of listener: page listeners keyed by web view, document
 * id, event name and handler id, and native callbacks added by listen_native and run by
 * deliver_native. page_listeners reports one entry per view and document for an event, and
 * forget_view drops all of a view's entries; each page's table is bounded. Native callbacks run on
 * the thread that delivers, and one may remove itself while it runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/shell/events/page_events.hpp"

namespace corv::shell {
namespace {

// The four marks accepted are '_', '-', '/' and ':'; spaces, dots, control bytes, NUL, non-ASCII
// bytes and other punctuation are refused.
TEST(EventName, LettersDigitsAndFourMarksOnly) {
  struct Case {
    std::string name;
    bool valid;
  };
  const Case cases[] = {
      {"shell://to-native", true},
      {"shell://to-web", true},
      {"window://close-requested", true},
      {"a", true},
      {"Z9_-/:", true},
      {"deep-link://new-url", true},
      {"", false},
      {"has space", false},
      {"dot.name", false},
      {"star*", false},
      {"tab\t", false},
      {"new\nline", false},
      {std::string("nul\0x", 5), false},
      {"caf\xC3\xA9", false},
      {"quote\"", false},
      {"semi;colon", false},
      {"at@", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_valid_event_name(c.name), c.valid);
  }
}

// Distinct addresses that point at no real view; the tests use them only as keys.
auto* const kViewA = reinterpret_cast<WebKitWebView*>(0x1000);
auto* const kViewB = reinterpret_cast<WebKitWebView*>(0x2000);

TEST(PageListeners, ByEventViewAndDocumentUntilThePageIsReplaced) {
  PageEvents events;
  EXPECT_TRUE(events.listen_page(kViewA, "d1", "e", 1));
  EXPECT_TRUE(events.listen_page(kViewA, "d1", "e", 1));  // the same handler twice counts once
  EXPECT_TRUE(events.listen_page(kViewA, "d1", "e", 2));
  // A late call of the document before: its own listener, never one of the next document.
  EXPECT_TRUE(events.listen_page(kViewA, "d0", "e", 1));
  EXPECT_TRUE(events.listen_page(kViewB, "d2", "e", 1));
  EXPECT_TRUE(events.listen_page(kViewB, "d2", "f", 3));
  // Entries come ordered by view, then document, and each handler id appears once within an entry.
  EXPECT_EQ(
      events.page_listeners("e"),
      (std::vector<PageTarget>{{kViewA, "d0", {1}}, {kViewA, "d1", {1, 2}}, {kViewB, "d2", {1}}}));

  // Removes handler 1 only; the three calls after it name an unknown handler, event or document
  // and change nothing.
  events.unlisten_page(kViewA, "d1", "e", 1);
  events.unlisten_page(kViewA, "d1", "e", 99);
  events.unlisten_page(kViewA, "d1", "missing", 1);
  events.unlisten_page(kViewA, "d9", "e", 2);
  EXPECT_EQ(events.page_listeners("e")[1], (PageTarget{kViewA, "d1", {2}}));
  EXPECT_TRUE(events.has_page_listener(kViewB, "f"));
  EXPECT_FALSE(events.has_page_listener(kViewA, "f"));

  // forget_view drops kViewB from every event, not only from "e".
  events.forget_view(kViewB);
  EXPECT_EQ(events.page_listeners("e").size(), 2u);
  EXPECT_TRUE(events.page_listeners("f").empty());
  EXPECT_FALSE(events.has_page_listener(kViewB, "f"));
  EXPECT_TRUE(events.page_listeners("nobody").empty());
}

TEST(PageListeners, APageCannotGrowTheTableWithoutBound) {
  PageEvents events;
  uint64_t id = 0;
  while (events.listen_page(kViewA, "d", "flood", ++id)) ASSERT_LT(id, 1'000'000u);
  // The per-page limit is above a thousand listeners.
  EXPECT_GT(id, 1000u);
  // Another page is not affected; unlistening makes room again.
  EXPECT_TRUE(events.listen_page(kViewB, "d", "flood", 1));
  events.unlisten_page(kViewA, "d", "flood", 1);
  // After one unlisten, the id that was refused before is accepted.
  EXPECT_TRUE(events.listen_page(kViewA, "d", "flood", id));
  EXPECT_FALSE(events.listen_page(kViewA, "d", std::string(kMaxPageListenerBytes, 'x'), 1));
  // A replaced page starts empty.
  events.forget_view(kViewA);
  // A forgotten view starts with an empty table.
  EXPECT_TRUE(events.listen_page(kViewA, "d", "flood", 1));
}

TEST(NativeListeners, CalledOnTheEmittingThreadWithThePayload) {
  PageEvents events;
  std::thread::id called_on;
  std::string got;
  ListenerId id = events.listen_native("shell://to-native", [&](std::string_view payload) {
    called_on = std::this_thread::get_id();
    got = payload;
  });
  events.listen_native("other", [&](std::string_view) { ADD_FAILURE() << "wrong event"; });
  // Delivery runs on its own thread; join comes before reading called_on and got, so the
  // callback's writes are visible.
  std::thread emitter([&] { events.deliver_native("shell://to-native", R"("hi")"); });
  std::thread::id emitter_id = emitter.get_id();
  emitter.join();
  EXPECT_EQ(called_on, emitter_id);
  EXPECT_EQ(got, R"("hi")");

  events.unlisten_native(id);
  got.clear();
  // After unlisten_native, delivery reaches no callback.
  events.deliver_native("shell://to-native", "1");
  EXPECT_EQ(got, "");
}

TEST(NativeListeners, AListenerMayUnlistenItselfWhileCalled) {
  PageEvents events;
  int calls = 0;
  ListenerId id = 0;
  // The lambda captures id by reference, so it sees the value assigned once listen_native returns.
  id = events.listen_native("e", [&](std::string_view) {
    ++calls;
    events.unlisten_native(id);
  });
  events.deliver_native("e", "null");
  events.deliver_native("e", "null");
  // The second delivery finds no listener, so removing itself during a call takes effect at once.
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace corv::shell
