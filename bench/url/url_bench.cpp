// URL parsing speed: parse + serialise, per URL, on two input sets (the Time column is ns per
// URL), plus relative parsing and the remote-origin pattern match.
//
//   realistic  a fixed mix of the URLs the program meets (4,000 URLs)
//   web        100,000 generated URLs that look like the real web (see web_url_generator.hpp)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/url/url.hpp"
#include "platform/url/url_pattern.hpp"
#include "web_url_generator.hpp"

namespace {

// Its own origins, pages with paths, queries and fragments, IP hosts, explicit ports,
// percent-escapes, non-ASCII hosts and paths.
std::vector<std::string> make_realistic_urls(size_t count) {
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

const std::vector<std::string>& realistic_urls() {
  static const std::vector<std::string> urls = make_realistic_urls(4000);
  return urls;
}

const std::vector<std::string>& web_urls() {
  static const std::vector<std::string> urls = corv::bench::generate_web_urls(100000, 20261212);
  return urls;
}

// One iteration parses and serialises one URL of the set, so the time shown is per URL.
void parse_and_href(benchmark::State& state, const std::vector<std::string>& urls) {
  size_t bytes = 0;
  for (const std::string& text : urls) bytes += text.size();
  size_t next = 0;
  for (auto _ : state) {
    auto url = corv::url::parse(urls[next]);
    if (url.ok()) {
      const auto& href = url->href();
      benchmark::DoNotOptimize(href.data());
      benchmark::DoNotOptimize(href.size());
    }
    if (++next == urls.size()) next = 0;
  }
  state.counters["bytes_per_url"] = static_cast<double>(bytes) / static_cast<double>(urls.size());
}

void BM_ParseAndHref_Realistic(benchmark::State& state) { parse_and_href(state, realistic_urls()); }
BENCHMARK(BM_ParseAndHref_Realistic)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ParseAndHref_Web(benchmark::State& state) { parse_and_href(state, web_urls()); }
BENCHMARK(BM_ParseAndHref_Web)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ParseRelative(benchmark::State& state) {
  auto base = corv::url::parse("https://app.corvantile.com/app/page?x#y");
  const std::vector<std::string> inputs = {
      "other", "../up", "/root", "?q=1", "#frag", "//cdn.example.net/lib.js", "./a/b/../c"};
  size_t next = 0;
  for (auto _ : state) {
    auto url = corv::url::parse(inputs[next], &base.value());
    benchmark::DoNotOptimize(url.ok());
    if (++next == inputs.size()) next = 0;
  }
}
BENCHMARK(BM_ParseRelative);

// The origin pattern of the program's own remote grants against a mix of page URLs.
void BM_RemotePatternMatch(benchmark::State& state) {
  auto pattern = corv::url::UrlPattern::compile_origin("https://app.corvantile.com");
  std::vector<corv::url::Url> urls;
  for (const std::string& text : make_realistic_urls(1000)) {
    auto url = corv::url::parse(text);
    if (url.ok()) urls.push_back(url.value());
  }
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pattern->matches(urls[next]));
    if (++next == urls.size()) next = 0;
  }
}
BENCHMARK(BM_RemotePatternMatch);

// The same pattern against the page URL of an admitted call.
void BM_RemotePatternMatchAdmitted(benchmark::State& state) {
  auto pattern = corv::url::UrlPattern::compile_origin("https://app.corvantile.com");
  auto url = corv::url::parse("https://app.corvantile.com/inbox?tab=all#top");
  for (auto _ : state) benchmark::DoNotOptimize(pattern->matches(url.value()));
}
BENCHMARK(BM_RemotePatternMatchAdmitted);

}  // namespace

BENCHMARK_MAIN();
