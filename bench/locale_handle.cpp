// The locale handle's costs in a request: building a handle (tag choice, lexicon attach,
// whitelist), handing out the cached one, and a cached phrase with arguments through it.
#include <benchmark/benchmark.h>

#include "Quorix/Locale.hpp"

namespace {

using Quorix::Value;

void BM_BuildHandle(benchmark::State& state) {
  for (auto _ : state) {
    Quorix::Locale::_reset_singleton_stash();
    benchmark::DoNotOptimize(Quorix::Locale::get_handle({"de"}));
  }
}

void BM_CachedHandle(benchmark::State& state) {
  Quorix::Locale::get_handle({"de"});
  for (auto _ : state) benchmark::DoNotOptimize(Quorix::Locale::get_handle({"de"}));
}

void BM_ProcessHandle(benchmark::State& state) {
  Quorix::Locale::lh();
  for (auto _ : state) benchmark::DoNotOptimize(Quorix::Locale::lh());
}

void BM_CachedPhrase(benchmark::State& state) {
  auto lh = Quorix::Locale::get_handle({"de"});
  const std::vector<Value> args{"jwt"};
  for (auto _ : state) benchmark::DoNotOptimize(lh->maketext("The “[_1]” parameter is invalid.", args));
}

void BM_OutputInPhrase(benchmark::State& state) {
  auto lh = Quorix::Locale::get_handle();
  lh->set_context("html");
  const std::vector<Value> args{"a < b"};
  for (auto _ : state) benchmark::DoNotOptimize(lh->maketext("[output,asis,chr(38)] [_1] [output,chr,60]", args));
}

BENCHMARK(BM_BuildHandle);
BENCHMARK(BM_CachedHandle);
BENCHMARK(BM_ProcessHandle);
BENCHMARK(BM_CachedPhrase);
BENCHMARK(BM_OutputInPhrase);

}  // namespace

BENCHMARK_MAIN();
