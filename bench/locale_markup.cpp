// Mark-up in phrases: a cached phrase with two mark-up methods in the html context against the
// same phrase without mark-up, and a mark-up method called directly.
//
//   scripts/sandbox --stage build/stage -- build/bench_locale_markup
#include <benchmark/benchmark.h>

#include "Quorix/Locale.hpp"

namespace {

using Quorix::Value;

Quorix::Locale::HandlePtr html_handle() {
  auto lh = Quorix::Locale::get_handle();
  lh->set_context("html");
  return lh;
}

const std::vector<Value>& args() {
  static const std::vector<Value> a{"backup_token", "https://dashboard.example.net/help"};
  return a;
}

void BM_PhraseWithoutMarkup(benchmark::State& state) {
  auto lh = html_handle();
  for (auto _ : state) benchmark::DoNotOptimize(lh->maketext("The token [_1] was made. Read [_2] first.", args()));
}

void BM_PhraseWithTwoMarkupMethods(benchmark::State& state) {
  auto lh = html_handle();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        lh->maketext("The token [output,strong,_1] was made. Read [output,url,_2,the help] first.", args()));
}

// The same with arguments encoded for the context first, as callers of outside text do.
void BM_PhraseWithTwoMarkupMethodsEncoded(benchmark::State& state) {
  auto lh = html_handle();
  for (auto _ : state)
    benchmark::DoNotOptimize(lh->maketext("The token [output,strong,_1] was made. Read [output,url,_2,the help] first.",
                                          lh->encode_args_for_context(args())));
}

void BM_DirectStrong(benchmark::State& state) {
  auto lh = html_handle();
  const Value text = "backup_token";
  for (auto _ : state) benchmark::DoNotOptimize(lh->output_strong(text));
}

BENCHMARK(BM_PhraseWithoutMarkup);
BENCHMARK(BM_PhraseWithTwoMarkupMethods);
BENCHMARK(BM_PhraseWithTwoMarkupMethodsEncoded);
BENCHMARK(BM_DirectStrong);

}  // namespace

BENCHMARK_MAIN();
