// accept.cgi's answers that make no network request (the refusal, the missing-token page and
// the already-linked redirect), and beside them `wp_dashboard status` (linked and not
// connected): start-to-exit time of one whole process, and its peak memory (maximum resident
// set size, reported as the counter peak_rss_kb). Side by side, each iteration also runs the
// smallest C program that prints the refusal (bench/minimal_refusal.c): its time is the counter
// minimal_ms, and ratio is the measured process's time over it.
//
//   scripts/sandbox --stage build/stage -- build/bench_accept_answers
//
// It runs the installed program at its fixed path and writes the link state file for the
// already-linked case, so it refuses to run outside a private network namespace (the sandbox).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr const char* PROGRAM = "/usr/local/quorix/brelmont/docroot/cgi/wp_dashboard/accept.cgi";
constexpr const char* WP_DASHBOARD = "/usr/local/quorix/bin/wp_dashboard";
constexpr const char* LINK_STATE = "/var/quorix/wp_dashboard/connection.json";

bool in_sandbox() {
  std::ifstream dev("/proc/self/net/dev");
  std::string line;
  int interfaces = 0;
  while (std::getline(dev, line))
    if (line.find(':') != std::string::npos) ++interfaces;
  return interfaces == 1;
}

struct Run {
  double seconds;  // from fork to reaping
  long peak_kb;
};

// One run of a program (argv[0] is its path) with the environment.
Run run_once(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return {took.count(), ru.ru_maxrss};
}

void answer(benchmark::State& state, std::vector<std::string> argv, std::vector<std::string> env, bool linked) {
  if (!in_sandbox()) {
    state.SkipWithError("run inside scripts/sandbox: the program uses the product's fixed paths");
    return;
  }
  std::filesystem::remove(LINK_STATE);
  if (linked) {
    std::filesystem::create_directories("/var/quorix/wp_dashboard");
    std::ofstream(LINK_STATE) << R"({"token_name":"x","connected_at":1,"server_guid":"g"})";
  }
  long peak = 0;
  double measured = 0, minimal = 0;
  for (auto _ : state) {
    Run yardstick = run_once({QUORIX_MINIMAL_REFUSAL}, env);
    Run run = run_once(argv, env);
    state.SetIterationTime(run.seconds);
    peak = std::max(peak, run.peak_kb);
    measured += run.seconds;
    minimal += yardstick.seconds;
  }
  state.counters["peak_rss_kb"] = static_cast<double>(peak);
  state.counters["minimal_ms"] = benchmark::Counter(minimal * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = minimal > 0 ? measured / minimal : 0;
  std::filesystem::remove(LINK_STATE);
}

void BM_Refusal(benchmark::State& state) {
  answer(state, {PROGRAM}, {"REMOTE_USER=reseller", "QUERY_STRING=jwt=x"}, false);
}
void BM_MissingToken(benchmark::State& state) {
  answer(state, {PROGRAM}, {"REMOTE_USER=root", "QUERY_STRING=a=1"}, false);
}
void BM_AlreadyLinked(benchmark::State& state) {
  answer(state, {PROGRAM}, {"REMOTE_USER=root", "QUERY_STRING=jwt=x", "qu_security_token=/qusess1"}, true);
}
// The administrator's status command, to be compared with the refusal above.
void BM_StatusLinked(benchmark::State& state) { answer(state, {WP_DASHBOARD, "status"}, {"TZ=UTC"}, true); }
void BM_StatusNotConnected(benchmark::State& state) { answer(state, {WP_DASHBOARD, "status"}, {"TZ=UTC"}, false); }

}  // namespace

// Wall-clock time of whole processes; the median over repetitions is the figure that counts.
BENCHMARK(BM_Refusal)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_MissingToken)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_AlreadyLinked)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_StatusLinked)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_StatusNotConnected)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK_MAIN();
