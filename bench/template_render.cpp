// The endpoint's error page rendered in a fresh process, as a request renders it: from the
// template source (parsed every time), from the compiled-template cache, and, for scale, a
// process of the same program that only writes the same bytes.
//
//   build/bench_template_render            (re-runs itself inside scripts/sandbox, which gives it
//                                           the staged installation and a private /var/quorix)
//
// Each iteration spawns one child and waits for it; the child's output goes to /dev/null.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Brelmont/Hooks.hpp"
#include "Quorix/Template.hpp"
#include "Quorix/Template/Engine/Parser.hpp"

extern char** environ;

namespace {

std::string self_path() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

Quorix::Value error_page_input() {
  return {{"template_file", "wp_dashboard/error_page.tmpl"},
          {"data",
           {{"title", "WordPress Dashboard Link"},
            {"error_message", "The system could not connect to the WordPress dashboard."}}}};
}

int child(const char* mode) {
  if (std::strcmp(mode, "write") == 0) {
    const char* page = std::getenv("BENCH_PAGE");
    const std::string text = page ? page : "";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return 0;
  }
  Quorix::Value input = error_page_input();
  if (std::strcmp(mode, "source") == 0) input["skip_template_cache"] = 1;
  Quorix::Template::process_template("brelmont", input);
  return 0;
}

void run_child(benchmark::State& state, const char* mode) {
  const std::string self = self_path();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string arg = std::string("--child=") + mode;
  char* argv[] = {const_cast<char*>(self.c_str()), arg.data(), nullptr};
  double child_cpu_us = 0;
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("spawn failed");
      break;
    }
    int status = 0;
    struct rusage ru {};
    ::wait4(pid, &status, 0, &ru);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("child failed");
      break;
    }
    child_cpu_us += 1e6 * (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
  }
  posix_spawn_file_actions_destroy(&actions);
  // CPU time of the child (user and system): steadier than wall time on a busy machine.
  state.counters["child_cpu_us"] = benchmark::Counter(child_cpu_us, benchmark::Counter::kAvgIterations);
}

void BM_BareWriter(benchmark::State& state) { run_child(state, "write"); }
void BM_ErrorPageFromSource(benchmark::State& state) { run_child(state, "source"); }
void BM_ErrorPageFromCompiledCache(benchmark::State& state) { run_child(state, "cached"); }

// In one process: what a fresh process does with the template, parsed from source or loaded from
// its compiled form.
const std::string& page_source() {
  static const std::string text = [] {
    std::FILE* f = std::fopen("/usr/local/quorix/share/templates/wp_dashboard/error_page.tmpl", "rb");
    std::string t;
    char buf[4096];
    std::size_t n;
    while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0) t.append(buf, n);
    if (f) std::fclose(f);
    return t;
  }();
  return text;
}

void BM_ParseSource(benchmark::State& state) {
  Quorix::Template::Engine::Parser parser;
  for (auto _ : state) benchmark::DoNotOptimize(parser.parse(page_source(), "error_page.tmpl"));
}

void BM_LoadCompiled(benchmark::State& state) {
  const std::string data =
      Quorix::Template::Engine::Parser().parse(page_source(), "error_page.tmpl").as_compiled_text();
  for (auto _ : state) benchmark::DoNotOptimize(Quorix::Template::Engine::Document::from_compiled_text(data));
}

// What a fresh process does after start-up: a new engine object renders the page, reading the
// source and parsing it, or loading the compiled file.
void render_with_new_engine(benchmark::State& state, bool cached) {
  Quorix::Template::install_engine_adjustments();
  Quorix::Value options = {{"INCLUDE_PATH", Quorix::Value::array({"/usr/local/quorix/share/templates"})},
                           {"ABSOLUTE", 1},
                           {"PLUGIN_BASE", "Quorix::Template::Plugin"}};
  if (cached) options["COMPILE_DIR"] = std::string(Quorix::Template::COMPILE_DIR);
  Quorix::Value vars = error_page_input();
  for (auto _ : state) {
    auto tt = Quorix::Template::Engine::Toolkit::create(options, nullptr);
    std::string page;
    if (!tt || !tt->process("wp_dashboard/error_page.tmpl", vars, &page)) {
      state.SkipWithError("render failed");
      break;
    }
    benchmark::DoNotOptimize(page);
  }
}
void BM_NewEngineFromSource(benchmark::State& state) { render_with_new_engine(state, false); }
void BM_NewEngineFromCompiledCache(benchmark::State& state) { render_with_new_engine(state, true); }

BENCHMARK(BM_ParseSource)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NewEngineFromSource)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NewEngineFromCompiledCache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadCompiled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareWriter)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ErrorPageFromSource)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ErrorPageFromCompiledCache)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The administration pages take their theme from the interface, as in accept.cgi.
  Brelmont::Hooks::install_theme();
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--child=", 8) == 0) return child(argv[i] + 8);

  if (!std::getenv("QUORIX_BENCH_SANDBOXED")) {
    // The page and its compile directory live at the product's fixed paths: run in the sandbox.
    const std::string self = self_path();
    const std::string stage = self.substr(0, self.find_last_of('/')) + "/stage";
    const std::string sandbox = std::string(QUORIX_SOURCE_DIR) + "/scripts/sandbox";
    ::setenv("QUORIX_BENCH_SANDBOXED", "1", 1);
    std::vector<char*> args = {const_cast<char*>(sandbox.c_str()), const_cast<char*>("--stage"),
                               const_cast<char*>(stage.c_str()), const_cast<char*>("--"),
                               const_cast<char*>(self.c_str())};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(sandbox.c_str(), args.data());
    std::perror("sandbox");
    return 1;
  }

  // The bare writer prints exactly the page the renderer prints.
  Quorix::Value input = error_page_input();
  input["print"] = 0;
  const auto page = Quorix::Template::process_template("brelmont", input);
  if (!page.ok()) {
    std::fprintf(stderr, "the error page does not render: %s\n", page.text.c_str());
    return 1;
  }
  ::setenv("BENCH_PAGE", page.text.c_str(), 1);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
