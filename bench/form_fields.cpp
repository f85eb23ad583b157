// Forms of many fields through Quorix::Form::parseform.
//
// BM_SameNameBesideDistinct: multipart bodies of 40,000 value fields (about 2 MB each), all of
// one name or all of distinct names, parsed in turn in each iteration; the time is the same-name
// body's, the counters give the distinct body's (distinct_ms) and the ratio (same_vs_distinct).
//
//   scripts/sandbox --stage build/stage -- build/bench_form_fields
//
// The bodies live in a fresh directory below /dev/shm (tmpfs), removed at the end; it needs about
// 5 MB of free memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/dev/shm/quorix-bench-fields.XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  work_dir() = tmpl;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(work_dir());
  return 0;
}
