// Forms of many fields through Quorix::Form::parseform.
//
// BM_SameNameBesideDistinct: multipart bodies of 40,000 value fields (about 2 MB each), all of
// one name or all of distinct names, parsed in turn in each iteration; the time is the same-name
// body's, the counters give the distinct body's (distinct_ms) and the ratio (same_vs_distinct).
//
// BM_PeakMemory: whole processes that parse a body from standard input, as a CGI program does:
// 200 MB of tiny URL-encoded fields ("ab=cd&" again and again), 200 MB of tiny multipart value
// fields of distinct names, and one 1 GiB upload; the counter peak_rss_kb is each process's peak
// resident memory (its VmHWM, which the process reads itself: the figure that wait4 gives keeps
// the size of the benchmark before the exec).
//
//   scripts/sandbox --stage build/stage -- build/bench_form_fields
//
// The bodies live in a fresh directory below /dev/shm (tmpfs), removed at the end; it needs about
// 1.5 GB of free memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Quorix/Form.hpp"
#include "Quorix/PwCache.hpp"

namespace {

namespace fs = std::filesystem;
constexpr const char* BOUNDARY = "----quorixBenchBoundary0123456789";

fs::path& work_dir() {
  static fs::path dir;
  return dir;
}

// Writes a body made by `next` (which appends to its text and returns false after the last
// piece) to a file, a few MB at a time.
template <typename Next>
std::string write_body(const std::string& name, Next next) {
  fs::path path = work_dir() / name;
  if (fs::exists(path)) return path.string();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string chunk;
  for (bool more = true; more;) {
    chunk.clear();
    while (more && chunk.size() < (4 << 20)) more = next(chunk);
    (void)!::write(fd, chunk.data(), chunk.size());
  }
  ::close(fd);
  return path.string();
}

std::string part(const std::string& name, const std::string& value) {
  return std::string("--") + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
         "\r\n";
}
std::string closing() { return std::string("--") + BOUNDARY + "--\r\n"; }

// 40,000 multipart value fields: one name, or distinct names of the same length.
std::string fields_body(bool same) {
  int i = 0;
  return write_body(same ? "same-name" : "distinct-names", [&, same](std::string& out) {
    out += part(same ? "field_00000" : "field_" + std::to_string(10000 + i), "value of the field");
    if (++i < 40000) return true;
    out += closing();
    return false;
  });
}

double parse_seconds(const std::string& body) {
  int fd = ::open(body.c_str(), O_RDONLY);
  ::setenv("CONTENT_LENGTH", std::to_string(fs::file_size(body)).c_str(), 1);
  auto start = std::chrono::steady_clock::now();
  auto r = Quorix::Form::parseform({.fh = fd});
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(fd);
  if (r.form->size() != 40000) std::abort();
  return s;
}

void BM_SameNameBesideDistinct(benchmark::State& state) {
  std::string same = fields_body(true), distinct = fields_body(false);
  ::unsetenv("QUERY_STRING");
  Quorix::homedir() = work_dir().string();
  double same_total = 0, distinct_total = 0;
  bool same_first = true;
  for (auto _ : state) {
    double s, d;
    if (same_first) {
      s = parse_seconds(same);
      d = parse_seconds(distinct);
    } else {
      d = parse_seconds(distinct);
      s = parse_seconds(same);
    }
    same_first = !same_first;  // the machine's load falls on both alike
    state.SetIterationTime(s);
    same_total += s;
    distinct_total += d;
  }
  state.counters["distinct_ms"] = distinct_total * 1000 / static_cast<double>(state.iterations());
  state.counters["same_vs_distinct"] = same_total / distinct_total;
}
BENCHMARK(BM_SameNameBesideDistinct)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

constexpr std::size_t BIG = 200 * 1000 * 1000;

std::string body_of(int kind) {
  if (kind == 0) {
    std::size_t size = 0;
    return write_body("urlencoded-200MB", [&](std::string& out) {
      out += "ab=cd&";
      return (size += 6) < BIG;
    });
  }
  if (kind == 1) {
    std::size_t size = 0;
    int i = 0;
    return write_body("multipart-200MB", [&](std::string& out) {
      std::string p = part("f" + std::to_string(i++), "v");
      out += p;
      if ((size += p.size()) < BIG) return true;
      out += closing();
      return false;
    });
  }
  std::size_t done = 0;
  std::uint64_t x = 88172645463325252ull;
  return write_body("upload-1GiB", [&](std::string& out) {
    if (done == 0)
      out += std::string("--") + BOUNDARY +
             "\r\nContent-Disposition: form-data; name=\"up\"; filename=\"big.bin\"\r\n"
             "Content-Type: application/octet-stream\r\n\r\n";
    for (int i = 0; i < 8192; ++i) {  // 64 KiB of random bytes
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      out.append(reinterpret_cast<const char*>(&x), sizeof x);
    }
    if ((done += 65536) < (std::size_t{1} << 30)) return true;
    out += "\r\n" + closing();
    return false;
  });
}

void BM_PeakMemory(benchmark::State& state) {
  static const char* names[] = {"urlencoded_200MB_tiny_fields", "multipart_200MB_tiny_fields", "upload_1GiB"};
  state.SetLabel(names[state.range(0)]);
  std::string body = body_of(static_cast<int>(state.range(0)));
  std::string home = (work_dir() / "home").string();
  fs::create_directories(home);
  std::string report = (work_dir() / "peak").string();
  long rss = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
      int in = ::open(body.c_str(), O_RDONLY);
      ::dup2(in, 0);
      int out = ::open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      ::setenv("CONTENT_LENGTH", std::to_string(fs::file_size(body)).c_str(), 1);
      ::unsetenv("QUERY_STRING");
      ::execl("/proc/self/exe", "bench_form_fields", "--parse-child", home.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the parsing process failed");
    std::ifstream peak(report);
    long kb = 0;
    peak >> kb;
    rss = std::max(rss, kb);
    fs::remove_all(home + "/tmp");
  }
  state.counters["peak_rss_kb"] = static_cast<double>(rss);
}
BENCHMARK(BM_PeakMemory)->DenseRange(0, 2)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The child: parses standard input as a CGI program would, uploads below home/tmp.
int parse_child(const char* home) {
  Quorix::homedir() = home;
  auto r = Quorix::Form::parseform();
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) std::printf("%ld\n", std::strtol(line.c_str() + 6, nullptr, 10));
  return r.form->size() > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--parse-child") return parse_child(argv[2]);
  char tmpl[] = "/dev/shm/quorix-bench-fields.XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  work_dir() = tmpl;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(work_dir());
  return 0;
}
