#include "platform/url/text.hpp"

namespace corv::url::detail {
namespace {

constexpr std::array<ByteSet, 7> kEncodedBytes = {
    encoded_bytes(EncodeSet::C0Control), encoded_bytes(EncodeSet::Fragment),
    encoded_bytes(EncodeSet::Query),     encoded_bytes(EncodeSet::SpecialQuery),
    encoded_bytes(EncodeSet::Path),      encoded_bytes(EncodeSet::Userinfo),
    encoded_bytes(EncodeSet::Component)};

}  // namespace

void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const ByteSet& encoded = kEncodedBytes[static_cast<size_t>(set)];
  // Bytes that stay as they are go out in runs.
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!encoded.contains(text[i])) continue;
    const auto b = static_cast<unsigned char>(text[i]);
    out.append(text.data() + run, i - run);
    const char escape[3] = {'%', kHex[b >> 4], kHex[b & 0xF]};
    out.append(escape, 3);
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
}

std::string percent_encode(std::string_view text, EncodeSet set) {
  std::string out;
  out.reserve(text.size());
  append_percent_encoded(out, text, set);
  return out;
}

std::string_view as_valid_utf8(std::string_view text, std::string& storage) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      if (is_valid_utf8(text)) return text;
      storage = replace_invalid_utf8(text);
      return storage;
    }
  }
  return text;
}

}  // namespace corv::url::detail
