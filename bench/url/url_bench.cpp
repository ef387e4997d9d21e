// Parse + serialise over a few thousand realistic URLs, reported per URL (items processed).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/url/url.hpp"
#include "platform/url/url_pattern.hpp"

namespace {

// A fixed mix of the URLs the program meets: its own origins, pages with paths, queries and
// fragments, IP hosts, explicit ports, percent-escapes, non-ASCII hosts and paths.
std::vector<std::string> make_urls(size_t count) {
  static const char* const kHosts[] = {
      "app.corvantile.com", "localhost",       "cdn.example.net",
      "api.example.org",    "127.0.0.1",       "[::1]",
      "bücher.example",     "WWW.Example.COM", "sub.domain.example.co.uk"};
  static const char* const kSchemes[] = {"https", "http", "https", "wss", "file", "blob:https"};
  static const char* const kPaths[] = {"",
                                       "/",
                                       "/index.html",
                                       "/a/b/c/../d",
                                       "/api/v1/items/42",
                                       "/static/app.min.js",
                                       "/search",
                                       "/caf%C3%A9/menu",
                                       "/docs/./guide/%7Euser",
                                       "/ünïcode/path"};
  static const char* const kQueries[] = {"", "?q=url+parser", "?a=1&b=2&c=3", "?redirect=%2Fhome",
                                         "?x"};
  static const char* const kFragments[] = {"", "#top", "#section-2", ""};
  std::vector<std::string> urls;
  uint32_t state = 12345;
  const auto next = [&](uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % bound;
  };
  while (urls.size() < count) {
    std::string scheme = kSchemes[next(6)];
    std::string url = scheme + "://";
    if (scheme != "file") {
      url += kHosts[next(9)];
      if (next(4) == 0) url += ":" + std::to_string(1000 + next(9000));
    }
    url += kPaths[next(10)];
    url += kQueries[next(5)];
    url += kFragments[next(4)];
    urls.push_back(std::move(url));
  }
  return urls;
}

void BM_ParseAndHref(benchmark::State& state) {
  const std::vector<std::string> urls = make_urls(4000);
  for (auto _ : state) {
    for (const std::string& text : urls) {
      auto url = corv::url::parse(text);
      if (url.ok()) benchmark::DoNotOptimize(url->href());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * urls.size()));
  // Seconds per URL (shown with an SI prefix, e.g. "2.1u" for 2.1 microseconds).
  state.counters["time_per_url"] = benchmark::Counter(
      static_cast<double>(urls.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseAndHref)->Unit(benchmark::kMicrosecond);

void BM_ParseRelative(benchmark::State& state) {
  auto base = corv::url::parse("https://app.corvantile.com/app/page?x#y");
  const std::vector<std::string> inputs = {
      "other", "../up", "/root", "?q=1", "#frag", "//cdn.example.net/lib.js", "./a/b/../c"};
  for (auto _ : state) {
    for (const std::string& text : inputs) {
      auto url = corv::url::parse(text, &base.value());
      benchmark::DoNotOptimize(url.ok());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * inputs.size()));
}
BENCHMARK(BM_ParseRelative);

void BM_RemotePatternMatch(benchmark::State& state) {
  auto pattern = corv::url::UrlPattern::compile_origin("https://app.corvantile.com");
  std::vector<corv::url::Url> urls;
  for (const std::string& text : make_urls(1000)) {
    auto url = corv::url::parse(text);
    if (url.ok()) urls.push_back(url.value());
  }
  for (auto _ : state) {
    for (const corv::url::Url& url : urls) benchmark::DoNotOptimize(pattern->matches(url));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * urls.size()));
}
BENCHMARK(BM_RemotePatternMatch);

}  // namespace

BENCHMARK_MAIN();
