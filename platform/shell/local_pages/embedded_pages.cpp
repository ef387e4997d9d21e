/*
 * Finds and decodes the program's embedded pages. resolve_local_page normalises a request path,
 * turns each candidate into a key with page_key and asks EmbeddedPages::lookup_page, which scans
 * the table in order and Brotli-decodes the first exact key match. Decoding runs again on every
 * lookup, so each caller gets a buffer of its own. media_type_for then picks the type from the
 * extension of the key that was found.
 */
#include "platform/shell/local_pages/embedded_pages.hpp"

#include <brotli/decode.h>

#include <array>
#include <memory>

#include "platform/common/text.hpp"

namespace corv::shell {

// Example: "app.js" becomes "/app.js", "/app.js" is returned unchanged, and "" becomes "/".
std::string page_key(std::string_view path) {
  if (path.starts_with('/')) return std::string(path);
  std::string key;
  key.reserve(path.size() + 1);
  key += '/';
  key += path;
  return key;
}

std::optional<std::vector<uint8_t>> brotli_decode(std::span<const uint8_t> compressed) {
  // The unique_ptr frees the decoder state on every return path; a failed creation gives nothing.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::vector<uint8_t> out;
  std::array<uint8_t, 4096> chunk;
  size_t available_in = compressed.size();
  const uint8_t* next_in = compressed.data();
  // Output goes through a 4096-byte chunk. Only NEEDS_MORE_OUTPUT loops; NEEDS_MORE_INPUT after
  // the whole input was given means a truncated stream and falls through to failure.
  for (;;) {
    size_t available_out = chunk.size();
    uint8_t* next_out = chunk.data();
    BrotliDecoderResult result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                               &available_out, &next_out, nullptr);
    // Output is appended before the result is checked, so the last chunk of a successful decode is
    // kept.
    out.insert(out.end(), chunk.data(), next_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      if (available_in != 0) return std::nullopt;  // trailing garbage
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // error, or a truncated stream
  }
}

std::optional<std::vector<uint8_t>> EmbeddedPages::lookup_page(std::string_view key) const {
  for (const EmbeddedPage& page : pages_) {
    // The first equal key wins, so a later duplicate is never reached. When that page fails to
    // decode, the lookup gives nothing and no other entry is tried.
    if (page.key == key) return brotli_decode(page.compressed);
  }
  return std::nullopt;
}

std::optional<LocalPage> resolve_local_page(const EmbeddedPages& pages,
                                            std::string_view request_path) {
  // Example: "/docs/" becomes "docs", and the keys tried are "/docs", "/docs.html",
  // "/docs/index.html" and "/index.html". Only one trailing slash is dropped.
  std::string path = replace_invalid_utf8(percent_decode(request_path));
  if (path.ends_with('/')) path.pop_back();
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";
  // The last candidate means that, while "/index.html" is embedded, every path resolves to some
  // page.
  for (const std::string& candidate :
       {path, path + ".html", path + "/index.html", std::string("index.html")}) {
    std::string key = page_key(candidate);
    // The returned key is the candidate that matched, so "docs" found as "/docs.html" is served as
    // text/html.
    if (auto bytes = pages.lookup_page(key)) return LocalPage{std::move(key), std::move(*bytes)};
  }
  return std::nullopt;
}

std::string_view media_type_for(std::string_view path) {
  // Only the text after the last dot is compared, and the comparison is case-sensitive: "LOGO.PNG"
  // or a name without a dot gets application/octet-stream.
  auto dot = path.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot + 1);
  if (ext == "html" || ext == "htm") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  return "application/octet-stream";
}

}  // namespace corv::shell
