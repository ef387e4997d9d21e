// Notice bodies for servers that render markup: escaped so that they show the text as written.
#include <gtest/gtest.h>

#include "platform/common/text.hpp"

namespace corv::shell {
namespace {

TEST(EscapeMarkup, MarkupCharactersBecomeEntities) {
  struct Case {
    std::string_view text;
    std::string_view markup;
  };
  const Case cases[] = {
      {"I <3 you & me", "I &lt;3 you &amp; me"},
      {"<b>not bold</b>", "&lt;b&gt;not bold&lt;/b&gt;"},
      {"say \"hi\" isn't", "say &quot;hi&quot; isn&apos;t"},
      {"&amp; stays as typed", "&amp;amp; stays as typed"},
      {"a & b.txt is in your Downloads folder.", "a &amp; b.txt is in your Downloads folder."},
      {"plain text, \xF0\x9F\x98\x80 and \xE2\x80\xAE",
       "plain text, \xF0\x9F\x98\x80 and \xE2\x80\xAE"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_markup(c.text), c.markup) << c.text;
}

}  // namespace
}  // namespace corv::shell
