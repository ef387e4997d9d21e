/*
 * Checks the page store built by build_embedded_pages: it holds one brotli-compressed entry,
 * "/index.html", which lookup_page decodes into a fresh buffer on every call. resolve_local_page
 * answers every path of the local scheme with that same page as text/html. Keys match by exact
 * bytes only, page_key adds a missing leading slash, and an entry whose stream fails to decode
 * behaves as an absent key.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/embedded_assets.hpp"
#include "platform/shell/local_pages/embedded_pages.hpp"

namespace corv::shell {
namespace {

// Copies the bytes into a string so the tests can search the text.
std::string text_of(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

class StoredPage : public testing::Test {
 protected:
  EmbeddedPages pages = context::build_embedded_pages();
};

TEST_F(StoredPage, IndexDecodesToTheFallbackPage) {
  auto page = pages.lookup_page("/index.html");
  ASSERT_TRUE(page);
  std::string text = text_of(*page);
  // 645 bytes is the decoded size; the enumeration test checks that the stored entry is smaller.
  EXPECT_EQ(text.size(), 645u);
  EXPECT_TRUE(text.starts_with("<!doctype html>\n"));
  // The loading text holds a multibyte UTF-8 sequence, not ASCII dots, so decoding must keep
  // multibyte text intact.
  EXPECT_NE(text.find("<p>Loading Corvantile\xE2\x80\xA6</p>"), std::string::npos);
  EXPECT_EQ(text.find("Loading Corvantile..."), std::string::npos);
  EXPECT_TRUE(text.ends_with("</html>\n"));
}

TEST_F(StoredPage, EachLookupDecodesIntoItsOwnBuffer) {
  auto first = pages.lookup_page("/index.html");
  auto second = pages.lookup_page("/index.html");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  // Different data pointers show a copy per lookup; writing into one copy leaves the other and
  // later lookups untouched.
  EXPECT_NE(first->data(), second->data());
  (*first)[0] = 'X';
  EXPECT_EQ((*second)[0], '<');
  EXPECT_EQ((*pages.lookup_page("/index.html"))[0], '<');
}

TEST_F(StoredPage, KeysCompareExactly) {
  // Near misses by case, extension, missing or trailing slash, trailing space, empty and root all
  // fail: there is no normalising.
  for (const char* key : {"/Index.html", "/INDEX.HTML", "/index.htm", "index.html", "/index.html/",
                          "/index.html ", "", "/"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(pages.lookup_page(key));
  }
  EXPECT_EQ(page_key("index.html"), "/index.html");
  EXPECT_TRUE(pages.lookup_page(page_key("index.html")));
  EXPECT_EQ(page_key("/index.html"), "/index.html");
}

// Percent-encoded names, parent references, double slashes and asset paths all get the fallback
// page, not a file of their own.
TEST_F(StoredPage, EveryLocalRequestIsAnsweredWithTheFallbackPage) {
  auto fallback = pages.lookup_page("/index.html");
  ASSERT_TRUE(fallback);
  // The window's own pages have a scheme of their own: "/.shell/" is a path like any other.
  for (const char* path :
       {"", "/", "/index.html", "index.html", "/about", "/about/", "/app/settings/profile",
        "/assets/app.js", "/styles/site.css", "/a/b.png", "/%69ndex.html", "/%FF%FE", "/..", "//",
        "/.shell/unreachable.html", "/.shell/"}) {
    SCOPED_TRACE(path);
    auto page = resolve_local_page(pages, path);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->bytes, *fallback);
    // The media type is taken from the key the page resolved to, not from the requested path.
    EXPECT_EQ(media_type_for(page->key), "text/html");
  }
}

TEST_F(StoredPage, EnumerationYieldsTheOneCompressedEntry) {
  ASSERT_EQ(pages.pages().size(), 1u);
  EXPECT_EQ(pages.pages()[0].key, "/index.html");
  EXPECT_LT(pages.pages()[0].compressed.size(), 645u);
}

TEST(BrotliDecode, GarbageAndTruncatedStreamsGiveNothing) {
  EmbeddedPages pages = context::build_embedded_pages();
  // The real entry is decoded first, so each broken variant below differs from a good stream only
  // as its comment says.
  auto stored = pages.pages()[0].compressed;
  std::vector<uint8_t> data(stored.begin(), stored.end());
  ASSERT_TRUE(brotli_decode(data));

  std::vector<std::vector<uint8_t>> broken = {
      {},                                                                  // no stream at all
      {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},                          // not a stream
      std::vector<uint8_t>(data.begin(), data.begin() + data.size() / 2),  // cut in the middle
      std::vector<uint8_t>(data.begin(), data.end() - 1),                  // last byte missing
  };
  // One zero byte after a complete stream must also fail, so the decoder requires the stream to
  // end exactly at the end of input.
  std::vector<uint8_t> trailing = data;
  trailing.push_back(0x00);
  broken.push_back(trailing);  // bytes after the end of the stream
  for (size_t i = 0; i < broken.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(brotli_decode(broken[i]));
  }
}

// An entry that cannot be decoded is reported like a missing key, by both lookup_page and
// resolve_local_page.
TEST(BrotliDecode, UndecodableEntryIsLikeAnAbsentKey) {
  static const uint8_t garbage[] = {0x1b, 0xff, 0x00, 0x42};
  const EmbeddedPage entries[] = {{"/index.html", garbage}};
  EmbeddedPages pages(entries);
  EXPECT_FALSE(pages.lookup_page("/index.html"));
  EXPECT_FALSE(resolve_local_page(pages, "/"));
}

}  // namespace
}  // namespace corv::shell
