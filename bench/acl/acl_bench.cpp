// Cost of one admission check against the program's table.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

#include "context/permissions/catalog.hpp"
#include "context/permissions/command_table.hpp"
#include "platform/acl/command_authority.hpp"
#include "platform/url/url.hpp"

namespace {

// The authority is built once, on the first call, and kept in a function-local static, so building
// the catalog and table never falls inside a timed loop. If the table fails to build, its error is
// printed and the process aborts, because no benchmark can run without it.
const corv::acl::CommandAuthority& authority() {
  static const corv::acl::CommandAuthority built = [] {
    auto catalog = corv::context::build_permission_catalog();
    auto table = corv::context::build_command_access_table(catalog);
    if (!table) {
      std::cerr << table.error() << '\n';
      std::abort();
    }
    return corv::acl::create_command_authority(std::move(catalog), std::move(table).value());
  }();
  return built;
}

// Parses a fixed URL text before the loop starts. A parse failure aborts, so a bad literal cannot
// quietly turn a benchmark into a timing of the error path.
corv::url::Url page(const char* text) {
  auto parsed = corv::url::parse(text);
  if (!parsed) std::abort();
  return std::move(parsed).value();
}

void BM_AdmittedRemoteCall(benchmark::State& state) {
  const auto url = page("https://app.corvantile.com/inbox?tab=all#top");
  // The calling page is built once, before the loop, so each iteration times only the admission
  // check.
  const auto caller = corv::acl::CallingPage::remote(url);
  for (auto _ : state) {
    benchmark::DoNotOptimize(authority().admits("plugin:event|emit", "main", "main", caller));
  }
}
BENCHMARK(BM_AdmittedRemoteCall);

// Refused after every grant of the entry has been tried.
void BM_RefusedRemoteCall(benchmark::State& state) {
  const auto url = page("https://example.com/inbox");
  const auto caller = corv::acl::CallingPage::remote(url);
  for (auto _ : state) {
    benchmark::DoNotOptimize(authority().admits("plugin:event|emit", "main", "main", caller));
  }
}
BENCHMARK(BM_RefusedRemoteCall);

// The opener plugin is named by none of the granted references, so this times the check for a
// command that has no table entry.
void BM_RefusedUnknownCommand(benchmark::State& state) {
  const auto url = page("https://app.corvantile.com/inbox");
  const auto caller = corv::acl::CallingPage::remote(url);
  for (auto _ : state) {
    benchmark::DoNotOptimize(authority().admits("plugin:opener|open_url", "main", "main", caller));
  }
}
BENCHMARK(BM_RefusedUnknownCommand);

void BM_AdmittedLocalCall(benchmark::State& state) {
  // A local caller carries no URL, so only the table's local grant can apply to it.
  const auto caller = corv::acl::CallingPage::local();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        authority().admits("plugin:notification|notify", "main", "main", caller));
  }
}
BENCHMARK(BM_AdmittedLocalCall);

// The lookup that collects the admitting grants, as the router makes it.
void BM_GrantsForAdmittedRemoteCall(benchmark::State& state) {
  const auto url = page("https://app.corvantile.com/inbox?tab=all#top");
  const auto caller = corv::acl::CallingPage::remote(url);
  // Returns the grants themselves rather than a yes or no. DoNotOptimize keeps the compiler from
  // discarding the lookup.
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        authority().grants_for_call("plugin:event|emit", "main", "main", caller));
  }
}
BENCHMARK(BM_GrantsForAdmittedRemoteCall);

}  // namespace

BENCHMARK_MAIN();
