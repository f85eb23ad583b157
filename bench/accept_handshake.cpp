// A successful acceptance, side by side with curl making the same two HTTPS requests:
//
//   BM_Acceptance   one whole request of accept.cgi (and the accept_verify it hands over to):
//                   the key-set GET, token verification, the challenge, the token creation,
//                   the call-back POST and the link state written, until the redirect
//   BM_CurlSameRequests  one curl process: GET of the key set, then POST of a call-back body
//   BM_SideBySide   both in turn within each iteration (which goes first alternates), so that
//                   the load of a shared machine falls on both alike; reports the medians
//                   (acceptance_ms, curl_ms) and their ratio (acceptance / curl)
//
//   tests/e2e/sandbox-e2e --stage build/stage -- build/bench_accept_handshake
//
// It starts the simulated dashboard service (node) itself and needs the e2e sandbox (the test CA
// in the system bundle, dashboard.example.net on loopback); it refuses to run elsewhere. Between
// iterations (not timed) a new challenge is stored and signed, and the link and token removed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* PROGRAM = "/usr/local/quorix/brelmont/docroot/cgi/wp_dashboard/accept.cgi";

std::string run(const std::vector<std::string>& argv, const std::vector<std::string>* env = nullptr) {
  int out[2];
  if (pipe(out) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (env) {
      for (auto& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
      execve(args[0], args.data(), envp.data());
    } else {
      execvp(args[0], args.data());
    }
    _exit(127);
  }
  close(out[1]);
  std::string r;
  char buf[8192];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) r.append(buf, static_cast<size_t>(n));
  close(out[0]);
  waitpid(pid, nullptr, 0);
  return r;
}

struct Dashboard {
  pid_t pid = -1;
  bool ready = false;
  Dashboard() {
    const char* pki = std::getenv("QUORIX_E2E_PKI");
    if (!pki) return;
    pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      std::string script = std::string(QUORIX_SOURCE_DIR) + "/tests/e2e/dashboard.mjs";
      std::string cert = std::string(pki) + "/server.pem", key = std::string(pki) + "/server.key";
      execlp("node", "node", script.c_str(), "--cert", cert.c_str(), "--key", key.c_str(), (char*)nullptr);
      _exit(127);
    }
    for (int i = 0; i < 300 && !ready; ++i) {
      ready = run({"curl", "-s", "http://127.0.0.1:8081/ready"}).find("ready") != std::string::npos;
      if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~Dashboard() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

Dashboard& dashboard() {
  static Dashboard d;
  return d;
}

std::string signed_token(const std::string& challenge) {
  std::string body = R"({"claims":{"sub":"bench-guid","callback_url":"https://dashboard.example.net/callback/connect",)"
                     R"("challenge":"dash-challenge","control_panel_challenge":")" +
                     challenge + R"(","scope":["all"]}})";
  return run({"curl", "-s", "-X", "POST", "--data-binary", body, "http://127.0.0.1:8081/sign"});
}

void fresh_state(const std::string& challenge) {
  fs::remove("/var/quorix/wp_dashboard/connection.json");
  fs::remove("/var/quorix/authn/api_tokens_v2/brelmont/root.json");
  fs::create_directories("/var/quorix/wp_dashboard");
  fs::permissions("/var/quorix/wp_dashboard", fs::perms::owner_all);
  std::ofstream("/var/quorix/wp_dashboard/challenge.json", std::ios::trunc)
      << R"({"challenge":")" << challenge << R"(","expires":)" << std::time(nullptr) + 300 << "}";
}

void BM_Acceptance(benchmark::State& state) {
  if (!dashboard().ready) {
    state.SkipWithError("run in tests/e2e/sandbox-e2e: the simulated dashboard service did not start");
    return;
  }
  fs::create_directories("/usr/local/quorix/logs");
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string challenge = "bench-" + std::to_string(++n);
    fresh_state(challenge);
    std::vector<std::string> env = {"REMOTE_USER=root", "QUERY_STRING=jwt=" + signed_token(challenge),
                                    "qu_security_token=/qusess1"};
    state.ResumeTiming();
    std::string answer = run({PROGRAM}, &env);
    state.PauseTiming();
    if (answer.rfind("Status: 302", 0) != 0) {
      state.SkipWithError(("the acceptance failed: " + answer.substr(0, 200)).c_str());
      break;
    }
    state.ResumeTiming();
  }
}

void curl_same_requests() {
  static const std::string body =
      R"({"api_key":"root:0123456789ABCDEFGHIJKLMNOPQRSTUV","token_name":"wp_dashboard_link","scope":["all"]})";
  run({"curl",
       "-s",
       "-o",
       "/dev/null",
       "-H",
       "Accept: application/json",
       "https://dashboard.example.net/.well-known/jwks.json",
       "--next",
       "-s",
       "-o",
       "/dev/null",
       "-X",
       "POST",
       "-H",
       "Content-Type: application/json",
       "-H",
       "Accept: application/json",
       "--data-binary",
       body,
       "https://dashboard.example.net/callback/connect?challenge=dash-challenge"});
}

void BM_CurlSameRequests(benchmark::State& state) {
  if (!dashboard().ready) {
    state.SkipWithError("run in tests/e2e/sandbox-e2e: the simulated dashboard service did not start");
    return;
  }
  for (auto _ : state) curl_same_requests();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void BM_SideBySide(benchmark::State& state) {
  if (!dashboard().ready) {
    state.SkipWithError("run in tests/e2e/sandbox-e2e: the simulated dashboard service did not start");
    return;
  }
  fs::create_directories("/usr/local/quorix/logs");
  using Clock = std::chrono::steady_clock;
  auto seconds = [](auto&& f) {
    auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  std::vector<double> acceptance, curl;
  int n = 0;
  for (auto _ : state) {
    std::string challenge = "side-" + std::to_string(++n);
    fresh_state(challenge);
    std::vector<std::string> env = {"REMOTE_USER=root", "QUERY_STRING=jwt=" + signed_token(challenge),
                                    "qu_security_token=/qusess1"};
    std::string answer;
    auto accept = [&] { answer = run({PROGRAM}, &env); };
    if (n % 2) {
      acceptance.push_back(seconds(accept));
      curl.push_back(seconds(curl_same_requests));
    } else {
      curl.push_back(seconds(curl_same_requests));
      acceptance.push_back(seconds(accept));
    }
    if (answer.rfind("Status: 302", 0) != 0) {
      state.SkipWithError(("the acceptance failed: " + answer.substr(0, 200)).c_str());
      break;
    }
    state.SetIterationTime(acceptance.back() + curl.back());
  }
  state.counters["acceptance_ms"] = median(acceptance) * 1000;
  state.counters["curl_ms"] = median(curl) * 1000;
  state.counters["ratio"] = median(curl) > 0 ? median(acceptance) / median(curl) : 0;
}

}  // namespace

BENCHMARK(BM_Acceptance)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(3);
BENCHMARK(BM_CurlSameRequests)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(3);
BENCHMARK(BM_SideBySide)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60)->Repetitions(3);
BENCHMARK_MAIN();
