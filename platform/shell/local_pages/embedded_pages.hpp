// Pages compiled into the program, stored Brotli-compressed and decoded on each lookup.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corv::shell {

struct EmbeddedPage {
  std::string_view key;                 // "/index.html"
  std::span<const uint8_t> compressed;  // Brotli stream, in the program's constant data
};

class EmbeddedPages {
 public:
  explicit EmbeddedPages(std::span<const EmbeddedPage> pages) : pages_(pages) {}

  // Decodes the page stored under exactly `key` into a buffer of the caller's own;
  // nothing when the key is absent or the stored bytes do not decode.
  std::optional<std::vector<uint8_t>> lookup_page(std::string_view key) const;

  // Every key with its still-compressed bytes.
  std::span<const EmbeddedPage> pages() const { return pages_; }

  friend bool operator==(const EmbeddedPages& a, const EmbeddedPages& b) {
    return a.pages_.data() == b.pages_.data() && a.pages_.size() == b.pages_.size();
  }

 private:
  std::span<const EmbeddedPage> pages_;
};

// A key is the path with a "/" in front when it has none.
std::string page_key(std::string_view path);

// Brotli (RFC 7932) decoding of a whole stream; nothing when it does not decode.
std::optional<std::vector<uint8_t>> brotli_decode(std::span<const uint8_t> compressed);

// The local page scheme's lookup: percent-decode the request path (invalid UTF-8
// replaced), drop a trailing then the leading "/", "" -> "index.html"; then try the
// path, path + ".html", path + "/index.html" and last "index.html".
struct LocalPage {
  std::string key;  // the key that was found; its extension gives the media type
  std::vector<uint8_t> bytes;
};
std::optional<LocalPage> resolve_local_page(const EmbeddedPages& pages,
                                            std::string_view request_path);

// Media type of a served page, from its file name extension.
std::string_view media_type_for(std::string_view path);

}  // namespace corv::shell
