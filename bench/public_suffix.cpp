// The first public-suffix lookup of a process (what a request with a wildcard certificate
// pays): from the cache file, and from Debian's list when there is no cache (which also writes
// the cache). Each iteration forks a fresh process; BM_Fork alone is the baseline to subtract.
// The cache lives under /var/quorix, so run it in the sandbox:
//
//   scripts/sandbox -- build/bench_public_suffix
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Quorix/PublicSuffix.hpp"

namespace {

void in_fresh_process(benchmark::State& state, bool with_cache, bool lookup) {
  for (auto _ : state) {
    if (!with_cache) Quorix::PublicSuffix::clear_cache();
    pid_t pid = fork();
    if (pid == 0) {
      if (lookup) Quorix::PublicSuffix::get_io_socket_ssl_publicsuffix_handle().is_public_suffix("co.uk", false);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
}

void BM_Fork(benchmark::State& s) { in_fresh_process(s, true, false); }
void BM_FirstLookup_FromCache(benchmark::State& s) { in_fresh_process(s, true, true); }
void BM_FirstLookup_FromList(benchmark::State& s) { in_fresh_process(s, false, true); }

BENCHMARK(BM_Fork)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FirstLookup_FromCache)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FirstLookup_FromList)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
