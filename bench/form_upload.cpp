// One upload through Quorix::Form::parseform into its temporary file, beside `cat body > file`
// on the same tmpfs in the same run: a multipart body of 16 MiB and of 1 GiB (one file part of
// random bytes). Each iteration runs both as whole processes, one after the other; the time is
// parseform's, the counters give cat's time (cat_ms), the ratio (vs_cat) and the peak memory of
// each process (peak_rss_kb, cat_peak_rss_kb).
//
//   scripts/sandbox --stage build/stage -- build/bench_form_upload
//
// The bodies and the uploads live in a fresh directory below /dev/shm (tmpfs), removed at the end;
// it needs about twice the largest body in free memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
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

// A multipart body with one file part of `size` random bytes.
std::string make_body(std::size_t size) {
  fs::path path = work_dir() / ("body-" + std::to_string(size));
  if (fs::exists(path)) return path.string();
  std::string head = std::string("--") + BOUNDARY +
                     "\r\nContent-Disposition: form-data; name=\"up\"; filename=\"big.bin\"\r\n"
                     "Content-Type: application/octet-stream\r\n\r\n";
  std::string tail = std::string("\r\n--") + BOUNDARY + "--\r\n";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  (void)!::write(fd, head.data(), head.size());
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  std::uint64_t x = 88172645463325252ull;
  for (std::size_t done = 0; done < size;) {
    for (auto& w : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      w = x;
    }
    std::size_t n = std::min(size - done, block.size() * sizeof(std::uint64_t));
    (void)!::write(fd, block.data(), n);
    done += n;
  }
  (void)!::write(fd, tail.data(), tail.size());
  ::close(fd);
  return path.string();
}

struct Run {
  double seconds;
  long peak_rss_kb;
};

// Runs argv with standard input and output redirected; wall time and peak memory.
Run run(const std::vector<std::string>& argv, const std::string& in, const std::string& out,
        const std::vector<std::string>& env = {}) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    int i = ::open(in.c_str(), O_RDONLY);
    ::dup2(i, 0);
    int o = ::open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(o, 1);
    for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  return {s, ru.ru_maxrss};
}

void BM_Upload(benchmark::State& state) {
  std::size_t size = static_cast<std::size_t>(state.range(0)) << 20;
  std::string body = make_body(size);
  std::string home = (work_dir() / "home").string();
  fs::create_directories(home);
  std::string length = "CONTENT_LENGTH=" + std::to_string(fs::file_size(body));
  double cat_total = 0, parse_total = 0;
  long rss = 0, cat_rss = 0;
  for (auto _ : state) {
    Run cat = run({"/bin/cat", body}, "/dev/null", (work_dir() / "cat-copy").string());
    fs::remove(work_dir() / "cat-copy");
    Run parse = run({"/proc/self/exe", "--parse-child", home}, body, "", {length});
    fs::remove_all(home + "/tmp");
    state.SetIterationTime(parse.seconds);
    cat_total += cat.seconds;
    parse_total += parse.seconds;
    rss = std::max(rss, parse.peak_rss_kb);
    cat_rss = std::max(cat_rss, cat.peak_rss_kb);
  }
  state.counters["cat_ms"] = cat_total * 1000 / static_cast<double>(state.iterations());
  state.counters["vs_cat"] = parse_total / cat_total;
  state.counters["peak_rss_kb"] = static_cast<double>(rss);
  state.counters["cat_peak_rss_kb"] = static_cast<double>(cat_rss);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_Upload)->Arg(16)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Upload)->Arg(1024)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The child: parses standard input as a CGI program would, the upload going below home/tmp.
int parse_child(const char* home) {
  Quorix::homedir() = home;
  auto r = Quorix::Form::parseform();
  return Quorix::Form::get_uploaded_files_ar(*r.form).size() == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--parse-child") return parse_child(argv[2]);
  char tmpl[] = "/dev/shm/quorix-bench-upload.XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  work_dir() = tmpl;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(work_dir());
  return 0;
}
