#include <gtest/gtest.h>

#include "platform/common/text.hpp"
#include "platform/url/url.hpp"

namespace corv::url {
namespace {

// Text in, text out.
struct TextCase {
  std::string input;
  const char* output;
};

struct FailureCase {
  const char* input;
  ParseError error;
};

TEST(UrlParse, EachFailureHasItsName) {
  const FailureCase cases[] = {
      {"", ParseError::RelativeUrlWithoutBase},
      {"  \t\n ", ParseError::RelativeUrlWithoutBase},
      {"app.corvantile.com", ParseError::RelativeUrlWithoutBase},
      {"https://", ParseError::EmptyHost},
      {"https://user@/x", ParseError::EmptyHost},
      {"http://:80/", ParseError::EmptyHost},
      {"https://host:65536/", ParseError::InvalidPort},
      {"https://host:12a/", ParseError::InvalidPort},
      {"https://1.2.3.256/", ParseError::InvalidIpv4Address},
      {"https://0x100000000/", ParseError::InvalidIpv4Address},
      {"https://1.2.3.4.5/", ParseError::InvalidIpv4Address},
      {"https://[::1/", ParseError::InvalidIpv6Address},
      {"https://[1:2:3:4:5:6:7:8:9]/", ParseError::InvalidIpv6Address},
      {"https://ho^st/", ParseError::InvalidDomainCharacter},
      {"https://exa%25mple.com/", ParseError::InvalidDomainCharacter},
      {"foo://ho<st/", ParseError::InvalidDomainCharacter},
      {"https://\xE2\x80\x8D.example/", ParseError::IdnaError},
      {"https://xn--tešla/", ParseError::IdnaError},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = parse(c.input);
    ASSERT_FALSE(url.ok()) << url->href();
    EXPECT_EQ(url.error(), c.error) << error_name(url.error());
  }
}

TEST(UrlParse, RelativeAgainstOpaqueBase) {
  auto base = parse("mailto:someone@example.com");
  ASSERT_TRUE(base.ok());
  auto url = parse("other", &base.value());
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error(), ParseError::RelativeUrlWithCannotBeABaseBase);
  auto fragment = parse("#top", &base.value());
  ASSERT_TRUE(fragment.ok());
  EXPECT_EQ(fragment->href(), "mailto:someone@example.com#top");
}

TEST(UrlParse, ErrorNamesAreTheEnumeratorNames) {
  EXPECT_EQ(error_name(ParseError::EmptyHost), "EmptyHost");
  EXPECT_EQ(error_name(ParseError::IdnaError), "IdnaError");
  EXPECT_EQ(error_name(ParseError::InvalidPort), "InvalidPort");
  EXPECT_EQ(error_name(ParseError::InvalidIpv4Address), "InvalidIpv4Address");
  EXPECT_EQ(error_name(ParseError::InvalidIpv6Address), "InvalidIpv6Address");
  EXPECT_EQ(error_name(ParseError::InvalidDomainCharacter), "InvalidDomainCharacter");
  EXPECT_EQ(error_name(ParseError::RelativeUrlWithoutBase), "RelativeUrlWithoutBase");
  EXPECT_EQ(error_name(ParseError::RelativeUrlWithCannotBeABaseBase),
            "RelativeUrlWithCannotBeABaseBase");
}

// How many `c`s make up `text`, or npos when something else is in it; keeps failures of the
// test below from printing megabytes.
size_t run_of(std::string_view text, char c) {
  return text.find_first_not_of(c) == std::string_view::npos ? text.size() : std::string::npos;
}

// Offsets are as wide as the text: components far into a long URL are found where they are,
// whether parsed alone or resolved against a base.
TEST(UrlParse, LongInputsKeepEveryComponent) {
  constexpr size_t kPath = 20 << 20, kQuery = 4 << 20, kFragment = 1 << 20;
  const std::string query_and_fragment =
      "?" + std::string(kQuery, 'q') + "#" + std::string(kFragment, 'f');
  auto base =
      parse("https://user:pass@app.example:8443/" + std::string(kPath, 'p') + query_and_fragment);
  ASSERT_TRUE(base.ok());
  auto relative = parse(query_and_fragment + "f", &base.value());
  ASSERT_TRUE(relative.ok());
  for (const Url* url : {&base.value(), &relative.value()}) {
    EXPECT_EQ(url->username(), "user");
    EXPECT_EQ(url->password(), "pass");
    EXPECT_EQ(url->hostname(), "app.example");
    EXPECT_EQ(url->port(), "8443");
    EXPECT_EQ(url->pathname().substr(0, 1), "/");
    EXPECT_EQ(run_of(url->pathname().substr(1), 'p'), kPath);
    EXPECT_EQ(run_of(url->query().value_or("?"), 'q'), kQuery);
  }
  EXPECT_EQ(run_of(base->fragment().value_or("?"), 'f'), kFragment);
  EXPECT_EQ(run_of(relative->fragment().value_or("?"), 'f'), kFragment + 1);
}

// A host-less path starting with "//" gets "/." in front so that it does not read back as a
// host; the query and fragment after it stay where they belong.
TEST(UrlParse, HostlessPathStartingWithSlashesKeepsItsComponents) {
  struct Case {
    const char* input;
    const char* href;
    const char* search;
    const char* hash;
  };
  const Case cases[] = {
      {"web+demo:/..//not-a-host/p?q=1#top", "web+demo:/.//not-a-host/p?q=1#top", "?q=1", "#top"},
      {"web+demo:/a/..//h?#f", "web+demo:/.//h?#f", "", "#f"},
      {"web+demo:/.//h#", "web+demo:/.//h#", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = parse(c.input);
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url->href(), c.href);
    EXPECT_FALSE(url->has_host());
    EXPECT_EQ(url->pathname().substr(0, 2), "//");
    EXPECT_EQ(url->search(), c.search);
    EXPECT_EQ(url->hash(), c.hash);
    auto again = parse(url->href());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->pathname(), url->pathname());
  }
}

TEST(UrlEncode, ComponentEncodingLeavesOnlyUnreservedCharacters) {
  const TextCase cases[] = {
      {"", ""},
      {"AZaz09-._~!'()*", "AZaz09-._~!'()*"},
      {"https://h/a b?x=1&y=2#f", "https%3A%2F%2Fh%2Fa%20b%3Fx%3D1%26y%3D2%23f"},
      {"$+,;@[]\\^`{|}\"<>%", "%24%2B%2C%3B%40%5B%5D%5C%5E%60%7B%7C%7D%22%3C%3E%25"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      // Bytes go out as they are: no replacement of ill-formed UTF-8, NUL and DEL escaped.
      {std::string("\xFF\0\x7F", 3), "%FF%00%7F"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(percent_encode_component(c.input), c.output) << c.input;
    EXPECT_EQ(percent_decode(c.output), c.input);
  }
}

TEST(UrlParse, StripsControlsAndSpacesAndRemovesTabsAndNewlines) {
  auto url = parse("\x01 \thttps://app.\ncorvantile\r.com/a\tb \x1f");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->href(), "https://app.corvantile.com/ab");
}

TEST(UrlParse, InvalidUtf8IsReplacedNotRejected) {
  const TextCase cases[] = {
      {"https://h/\xFF", "https://h/%EF%BF%BD"},
      // A truncated three-byte sequence is one replacement; the byte after it stays.
      {"https://h/\xE2\x82z", "https://h/%EF%BF%BDz"},
      // Surrogates encoded in UTF-8 are ill-formed byte by byte.
      {"https://h/?\xED\xA0\x80", "https://h/?%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {std::string("https://h/#a\0b", 14), "https://h/#a%00b"},
      // Decoding comes before tabs and newlines go: the tab ends the sequence it interrupts.
      {"https://h/\xE2\t\x82", "https://h/%EF%BF%BD%EF%BF%BD"},
  };
  for (const TextCase& c : cases) {
    auto url = parse(c.input);
    ASSERT_TRUE(url.ok()) << c.output;
    EXPECT_EQ(url->href(), c.output);
  }
  // A replacement character is never a valid domain.
  auto host = parse("https://exa\xFFmple.com/");
  ASSERT_FALSE(host.ok());
  EXPECT_EQ(host.error(), ParseError::IdnaError);
}

TEST(UrlOrigin, TupleOriginsCompareSchemeHostAndPort) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"https://app.corvantile.com/", "https://app.corvantile.com:443/x?y#z", true},
      {"https://APP.corvantile.com", "https://app.corvantile.com", true},
      {"http://localhost:3000/a", "http://localhost:3000/b", true},
      {"http://example.com/", "http://example.com:80/", true},
      {"https://app.corvantile.com/", "http://app.corvantile.com/", false},
      {"https://app.corvantile.com/", "https://app.corvantile.com:8443/", false},
      {"https://app.corvantile.com/", "https://x.app.corvantile.com/", false},
      {"http://localhost:3000/", "http://localhost:3001/", false},
      {"https://user:pw@example.com/", "https://example.com/", true},
      {"blob:https://example.com/uuid", "https://example.com/", true},
      {"file:///tmp/a", "file:///tmp/a", false},
      {"about:blank", "about:blank", false},
      {"foo://host/", "foo://host/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    auto a = parse(c.a);
    auto b = parse(c.b);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(same_origin(a.value(), b.value()), c.same);
    EXPECT_EQ(same_origin(b.value(), a.value()), c.same);
  }
}

TEST(UrlOrigin, OpaqueOriginEqualsNothingNotEvenItsCopy) {
  auto url = parse("data:text/plain,hi");
  ASSERT_TRUE(url.ok());
  const Origin origin = url->origin_record();
  const Origin copy = origin;
  EXPECT_TRUE(origin.is_opaque());
  EXPECT_EQ(origin.serialize(), "null");
  EXPECT_FALSE(origin == origin);
  EXPECT_FALSE(origin == copy);
  EXPECT_FALSE(same_origin(url.value(), url.value()));

  const Origin tuple = Origin::tuple("https", "example.com", std::nullopt);
  EXPECT_FALSE(tuple == origin);
  EXPECT_TRUE(tuple == Origin::tuple("https", "example.com", std::nullopt));
  EXPECT_EQ(Origin::tuple("http", "h", 8080).serialize(), "http://h:8080");
}

}  // namespace
}  // namespace corv::url
