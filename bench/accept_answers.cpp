// accept.cgi's answers that make no network request (the refusal, the missing-token page and
// the already-linked redirect), and beside them `wp_dashboard status` (linked and not
// connected): start-to-exit time of one whole process, and its peak memory (maximum resident
// set size, reported as the counter peak_rss_kb).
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

// One run of a program (argv[0] is its path) with the environment; its peak memory in KiB.
long run_once(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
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
  return ru.ru_maxrss;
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
  for (auto _ : state) peak = std::max(peak, run_once(argv, env));
  state.counters["peak_rss_kb"] = static_cast<double>(peak);
  std::filesystem::remove(LINK_STATE);
}

void BM_Refusal(benchmark::State& state) { answer(state, {PROGRAM}, {"REMOTE_USER=reseller", "QUERY_STRING=jwt=x"}, false); }
void BM_MissingToken(benchmark::State& state) { answer(state, {PROGRAM}, {"REMOTE_USER=root", "QUERY_STRING=a=1"}, false); }
void BM_AlreadyLinked(benchmark::State& state) {
  answer(state, {PROGRAM}, {"REMOTE_USER=root", "QUERY_STRING=jwt=x", "qu_security_token=/qusess1"}, true);
}
// The administrator's status command, to be compared with the refusal above.
void BM_StatusLinked(benchmark::State& state) { answer(state, {WP_DASHBOARD, "status"}, {"TZ=UTC"}, true); }
void BM_StatusNotConnected(benchmark::State& state) { answer(state, {WP_DASHBOARD, "status"}, {"TZ=UTC"}, false); }

}  // namespace

// Wall-clock time of whole processes; the median over repetitions is the figure that counts.
BENCHMARK(BM_Refusal)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_MissingToken)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_AlreadyLinked)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_StatusLinked)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_StatusNotConnected)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK_MAIN();
