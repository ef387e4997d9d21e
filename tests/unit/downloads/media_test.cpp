/*
 * Tests media::allows_user_media, which answers yes only while the URL the web view shows has the
 * start URL's http(s) origin: same scheme, host and port, with a default port equal to none given.
 * A null, empty or unparsable current URL refuses. So do other schemes such as about: or the local
 * page scheme, and any start that is not http(s).
 */
#include <gtest/gtest.h>

#include <string>

#include "src/media.hpp"

namespace corv {
namespace {

TEST(AllowsUserMedia, OnlyWhileThePageShownHasTheStartOrigin) {
  struct Case {
    const char* start;
    const char* current;  // null: the web view shows nothing
    bool allowed;
  };
  const Case cases[] = {
      {"https://h.example", "https://h.example/call/42", true},
      {"https://h.example", "https://h.example:443/", true},
      {"https://h.example", "http://h.example/", false},
      {"https://h.example", "https://other-host.example/", false},
      {"https://h.example", "https://sub.h.example/", false},
      {"https://h.example", "about:blank", false},
      {"https://h.example", "corvantile-local://localhost/index.html", false},
      {"https://h.example", nullptr, false},
      {"https://h.example", "", false},
      {"https://h.example", "not a url", false},
      {"http://localhost:3000/", "http://localhost:3000/meet", true},
      {"http://localhost:3000/", "http://localhost:4000/meet", false},
      {"localhost:3000", "localhost:3000", false},
      {"file:///app/index.html", "file:///app/index.html", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " / " + (c.current ? c.current : "(none)"));
    // Only the start is parsed here; the current URL goes in as raw text, so null, empty and
    // unparsable values reach the function unchanged.
    auto start = url::parse(c.start);
    ASSERT_TRUE(start);
    EXPECT_EQ(media::allows_user_media(c.current, *start), c.allowed);
  }
}

}  // namespace
}  // namespace corv
