// "pattern\nurl": compile the pattern (as a constructor string and as a remote origin) and
// match it against the URL; compile errors are fine, crashes and hangs are not.
#include <cstdint>
#include <string_view>

#include "platform/url/url_pattern.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const size_t split = all.find('\n');
  const std::string_view pattern_text = all.substr(0, split);
  const std::string_view url_text =
      split == std::string_view::npos ? std::string_view() : all.substr(split + 1);
  auto url = corv::url::parse(url_text);
  for (auto pattern : {corv::url::UrlPattern::compile(pattern_text),
                       corv::url::UrlPattern::compile_origin(pattern_text)}) {
    if (!pattern.ok() || !url.ok()) continue;
    (void)pattern->matches(url.value());
    (void)pattern->exec(url_text, std::string_view("https://base.example/dir/"));
  }
  return 0;
}
