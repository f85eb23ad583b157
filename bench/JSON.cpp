// Load and Dump of a 64 KiB document (nested maps and lists, non-ASCII strings) beside the bare
// library's parse and dump of the same text, so that the codec's own cost shows as a ratio.
#include <benchmark/benchmark.h>

#include <string>

#include "Quorix/JSON.hpp"

namespace {

const std::string& document() {
  static const std::string doc = [] {
    Quorix::Value root = Quorix::Value::object();
    for (int i = 0; root.dump().size() < 64 * 1024; ++i) {
      std::string k = "server-" + std::to_string(i);
      root[k] = {
          {"name", "Überprüfung café №" + std::to_string(i) + " – 東京 😀"},
          {"tokens", {"a1b2c3d4e5", "ñandú", i, i * 2.5, true, nullptr}},
          {"acls", {{"all", 1}, {"list-accts", 0}, {"nested", {{"deep", {1, 2, {{"x", "ÿ"}}}}}}}},
          {"expires", 1767225600 + i},
      };
    }
    return root.dump();
  }();
  return doc;
}

void BM_CodecLoad(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) benchmark::DoNotOptimize(Quorix::JSON::Load(doc));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_BareParse(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(doc));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_CodecDump(benchmark::State& state) {
  Quorix::Value v = nlohmann::json::parse(document());
  for (auto _ : state) benchmark::DoNotOptimize(Quorix::JSON::Dump(v));
}

void BM_BareDump(benchmark::State& state) {
  Quorix::Value v = nlohmann::json::parse(document());
  for (auto _ : state) benchmark::DoNotOptimize(v.dump());
}

BENCHMARK(BM_CodecLoad);
BENCHMARK(BM_BareParse);
BENCHMARK(BM_CodecDump);
BENCHMARK(BM_BareDump);

}  // namespace

BENCHMARK_MAIN();
