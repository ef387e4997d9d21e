// Any byte string, parsed alone and against a base: a URL or a ParseError, and a URL's
// serialisation parses back to itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/url/url.hpp"

namespace {

void check_round_trip(const corv::url::Url& url) {
  const std::string href = url.href();
  auto again = corv::url::parse(href);
  if (!again.ok() || again->href() != href) std::abort();
  // Every accessor must work on every record.
  (void)url.origin();
  (void)(url.protocol().size() + url.username().size() + url.password().size() + url.host().size() +
         url.port().size() + url.pathname().size() + url.search().size() + url.hash().size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  auto alone = corv::url::parse(all);
  if (alone.ok()) check_round_trip(alone.value());

  // "base\ninput": the input resolved against the base.
  const size_t split = all.find('\n');
  if (split == std::string_view::npos) return 0;
  auto base = corv::url::parse(all.substr(0, split));
  if (!base.ok()) return 0;
  auto relative = corv::url::parse(all.substr(split + 1), &base.value());
  if (relative.ok()) check_round_trip(relative.value());
  return 0;
}
