// The bridge's per-message work: deep-link texts and page-message decisions.
#include <benchmark/benchmark.h>

#include "src/bridge.hpp"
#include "src/page_messages.hpp"

namespace {

void BM_DeepLinkPayloads(benchmark::State& state) {
  // Mixes a program path and a flag with two links. One link holds quotes and a backslash in its
  // query.
  std::vector<std::string> args = {"/usr/bin/corvantile-desktop", "--flag",
                                   "corvantile://open/chat?id=12345&from=\"x\"\\y",
                                   "corvantile://second"};
  for (auto _ : state) benchmark::DoNotOptimize(corv::deep_link_payloads(args));
}
BENCHMARK(BM_DeepLinkPayloads);

void BM_DecideNotify(benchmark::State& state) {
  std::string message =
      R"({"kind":"notify","title":"Ann is calling","body":"Video call from Ann","sound":"call"})";
  // Wraps the message object again as a JSON string literal, so unwrap_page_message has one more
  // layer to decode.
  std::string payload = nlohmann::json(message).dump();
  for (auto _ : state) {
    // Unwrapping happens inside the loop, so the time covers both the unwrap and the decision.
    auto text = corv::unwrap_page_message(payload);
    benchmark::DoNotOptimize(corv::decide_web_to_native(*text));
  }
}
BENCHMARK(BM_DecideNotify);

}  // namespace

BENCHMARK_MAIN();
