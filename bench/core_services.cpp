// Costs of the core services on a request's path: random text (challenges, token secrets),
// random integers, temporary files, module loading checks, the host name and the ordered map.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "Quorix/IxHash.hpp"
#include "Quorix/LoadModule.hpp"
#include "Quorix/Rand.hpp"
#include "Quorix/Rand/Get.hpp"
#include "Quorix/Sys/Hostname.hpp"

namespace {

void BM_getranddata_16_default(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Quorix::Rand::Get::getranddata(16));
}
BENCHMARK(BM_getranddata_16_default);

// The first draw of a process: the pool is empty and one system call fills it.
void BM_getranddata_16_cold(benchmark::State& state) {
  for (auto _ : state) {
    Quorix::Rand::Get::clear_pool();
    benchmark::DoNotOptimize(Quorix::Rand::Get::getranddata(16));
  }
}
BENCHMARK(BM_getranddata_16_cold);

void BM_getranddata_32_token_alphabet(benchmark::State& state) {
  static const std::vector<std::string> alphabet = [] {
    std::vector<std::string> a;
    for (char c : std::string_view("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ")) a.emplace_back(1, c);
    return a;
  }();
  for (auto _ : state) benchmark::DoNotOptimize(Quorix::Rand::Get::getranddata(32, alphabet));
}
BENCHMARK(BM_getranddata_32_token_alphabet);

void BM_get_rand_int_small(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Quorix::Rand::Get::get_rand_int(std::uint64_t{6}));
}
BENCHMARK(BM_get_rand_int_small);

void BM_get_rand_int_large(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Quorix::Rand::Get::get_rand_int(std::uint64_t{1000000}));
}
BENCHMARK(BM_get_rand_int_large);

void BM_tmp_file_create_and_remove(benchmark::State& state) {
  char tmpl[] = "/tmp/bench-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  for (auto _ : state) {
    auto f = Quorix::Rand::get_tmp_file_by_name(dir + "/compiled");
    unlink(f.path.c_str());
  }
  rmdir(dir.c_str());
}
BENCHMARK(BM_tmp_file_create_and_remove);

void BM_load_code_module_already_loaded(benchmark::State& state) {
  Quorix::LoadModule::load_code_module("Quorix::Rand");
  for (auto _ : state) benchmark::DoNotOptimize(Quorix::LoadModule::load_code_module("Quorix::Rand"));
}
BENCHMARK(BM_load_code_module_already_loaded);

void BM_gethostname_cached(benchmark::State& state) {
  Quorix::Sys::Hostname::gethostname();
  for (auto _ : state) benchmark::DoNotOptimize(Quorix::Sys::Hostname::gethostname());
}
BENCHMARK(BM_gethostname_cached);

// A form of 20 fields stored and read back in order.
void BM_ixhash_form_of_20(benchmark::State& state) {
  std::vector<std::string> keys;
  for (int i = 0; i < 20; ++i) keys.push_back("field" + std::to_string(i));
  for (auto _ : state) {
    Quorix::IxHash h;
    for (const auto& k : keys) h.STORE(k, "value");
    for (auto k = h.FIRSTKEY(); k; k = h.NEXTKEY()) benchmark::DoNotOptimize(h.FETCH(*k));
  }
}
BENCHMARK(BM_ixhash_form_of_20);

}  // namespace

BENCHMARK_MAIN();
