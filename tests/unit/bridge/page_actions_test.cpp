// What a page message asks for: the notice (title and body cut in scalar values, sound
// names, attention for calls), the external URL, or nothing.
#include <gtest/gtest.h>

#include "src/page_messages.hpp"

namespace corv {
namespace {

// Appends count copies of unit, so with a multi-byte unit the byte length is count times the
// unit's size. For example, 120 copies of the four-byte grin are 480 bytes but only 120 scalar
// values.
std::string repeat(std::string_view unit, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// Wraps member text in an object whose kind is "notify": notify(R"("title":"T")") gives
// {"kind":"notify","title":"T"}, so fields must be JSON members with no leading comma.
std::string notify(std::string_view fields) {
  return std::string(R"({"kind":"notify",)") + std::string(fields) + "}";
}

// The table fixes the notice rules. A sound of "call" maps to phone-incoming-call and requests
// attention, and "message" maps to message-new-instant without attention. Any other sound value
// (wrong case, "none", a number) gives no sound, a non-string body reads as empty, and unknown
// members are ignored. The title is cut at 120 scalar values and the body at 300: 121 grins come
// back as 120, which is 480 bytes, so the cut counts scalar values, not bytes. Whitespace around
// the JSON is accepted.
TEST(DecideWebToNative, NotifyMessages) {
  struct Case {
    std::string message;
    std::string title;
    std::string body;
    std::optional<std::string> sound;
    bool attention;
  };
  const std::string grin = "\xf0\x9f\x98\x80";  // four bytes, one scalar value
  const Case cases[] = {
      {notify(R"("title":"Call","body":"Ann","sound":"call")"), "Call", "Ann",
       "phone-incoming-call", true},
      {notify(R"("title":"Msg","body":"Hi","sound":"message")"), "Msg", "Hi", "message-new-instant",
       false},
      {notify(R"("title":"T")"), "T", "", std::nullopt, false},
      {notify(R"("title":"T","sound":"Call")"), "T", "", std::nullopt, false},
      {notify(R"("title":"T","sound":"none")"), "T", "", std::nullopt, false},
      {notify(R"("title":"T","sound":7,"body":false)"), "T", "", std::nullopt, false},
      {notify(R"("title":"T","extra":{"x":1})"), "T", "", std::nullopt, false},
      {notify(R"("title":")" + repeat("a", 120) + "b\""), repeat("a", 120), "", std::nullopt,
       false},
      {notify(R"("title":")" + repeat(grin, 120) + "\""), repeat(grin, 120), "", std::nullopt,
       false},
      {notify(R"("title":")" + repeat(grin, 121) + R"(","body":")" + repeat(grin, 301) + "\""),
       repeat(grin, 120), repeat(grin, 300), std::nullopt, false},
      {" \n" + notify(R"("title":"spaced")") + " ", "spaced", "", std::nullopt, false},
      // Half of a cut emoji, as JSON.stringify writes it, reads as U+FFFD.
      {notify(R"("title":"Ann \udc00","body":"cut emoji \ud83d")"), "Ann \xef\xbf\xbd",
       "cut emoji \xef\xbf\xbd", std::nullopt, false},
  };
  for (const Case& c : cases) {
    // The trace keeps only the first 80 bytes, so the cases with hundreds of repeated characters
    // stay readable.
    SCOPED_TRACE(c.message.substr(0, 80));
    auto action = decide_web_to_native(c.message);
    // An ASSERT failure returns from the whole test, so a case that gives no action, or an action
    // of another kind, also stops every case after it.
    ASSERT_TRUE(action.has_value());
    auto* notice = std::get_if<NotifyAction>(&*action);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->notice.title, c.title);
    EXPECT_EQ(notice->notice.body, c.body);
    EXPECT_EQ(notice->notice.sound, c.sound);
    EXPECT_EQ(notice->request_attention, c.attention);
  }
}

// Every message here must give no action. An empty, missing or non-string title drops a notify
// even when it asks for the call sound. The kind must be a string and is matched case-sensitively.
// An open-external needs a string URL with an allowed scheme, so tel: fails. Non-object JSON,
// empty input, truncated JSON and text after the object are refused as well.
TEST(DecideWebToNative, DroppedMessages) {
  const std::string cases[] = {
      notify(R"("title":"")"),
      notify(R"("title":"","sound":"call")"),
      notify(R"("body":"no title","sound":"call")"),
      notify(R"("title":5)"),
      notify(R"("title":null)"),
      R"({"kind":"Notify","title":"T"})",
      R"({"title":"T"})",
      R"({"kind":5,"title":"T"})",
      R"({"kind":"unknown","title":"T"})",
      R"({"kind":"open-external"})",
      R"({"kind":"open-external","url":5})",
      R"({"kind":"open-external","url":"tel:123"})",
      R"(["notify"])",
      R"("notify")",
      "null",
      "",
      R"({"kind":"notify","title":"T")",
      R"({"kind":"notify","title":"T"} x)",
  };
  for (const std::string& message : cases) {
    SCOPED_TRACE(message);
    EXPECT_FALSE(decide_web_to_native(message).has_value());
  }
}

// The action's URL is byte for byte the one in the message, letter case included. "http:x" and
// "https:" pass without any host, so only the scheme prefix is checked.
TEST(DecideWebToNative, OpenExternalPassesTheUrlUnchanged) {
  // Each entry is copied into a std::string so it can be joined into the message with operator+.
  for (std::string url : {"HTTPS://Example.com/A?b=1", "http:x", "https:", "MAILTO:a@b.c"}) {
    SCOPED_TRACE(url);
    auto action = decide_web_to_native(R"({"kind":"open-external","url":")" + url + "\"}");
    ASSERT_TRUE(action.has_value());
    ASSERT_TRUE(std::holds_alternative<OpenExternalAction>(*action));
    EXPECT_EQ(std::get<OpenExternalAction>(*action).url, url);
  }
}

// Only ASCII letters are lower-cased before the prefix test against http:, https: and mailto:. The
// colon is required, so "http" and "mailto" fail. Nothing may come before the scheme, so a leading
// space or tab fails, and a longer scheme such as httpx: fails.
TEST(IsAllowedExternalUrl, PrefixesAfterAsciiLowerCasing) {
  struct Case {
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {"http://example.com", true},
      {"https://example.com", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"Http:", true},
      {"http:x", true},
      {"https:", true},
      {"mailto:a@b.c", true},
      {"MAILTO:", true},
      {"", false},
      {"http", false},
      {"https", false},
      {" https://example.com", false},
      {"\thttp://x", false},
      {"tel:123", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com", false},
      {"httpx://example.com", false},
      {"mailto", false},
      {"\xc4\xb0http:", false},  // non-ASCII stays as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(is_allowed_external_url(c.url), c.allowed);
  }
}

}  // namespace
}  // namespace corv
