// A URL-encoded body of 1 MiB holding 10,000 fields (percent escapes, "+" blanks, repeated
// names), parsed by Quorix::Form::parseform from a file descriptor, beside Python's
// urllib.parse.parse_qsl on the same body in the same run (counters python_ms and
// python_vs_parseform, its time divided by parseform's). BM_LegacyParse is the query-string
// parser alone on the text in memory.
//
//   scripts/sandbox --stage build/stage -- build/bench_form_urlencoded
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Quorix/Form.hpp"
#include "Quorix/HTTP/QueryString/Legacy.hpp"

namespace {

// 10,000 fields of 103 or 104 bytes and the "&" between them: 1,048,576 bytes.
const std::string& body() {
  static const std::string text = [] {
    std::string s;
    for (int i = 0; i < 10000; ++i) {
      if (i) s += '&';
      std::string piece = "field" + std::to_string(i % 9000) + "=value+of+field+" + std::to_string(i) +
                          "%20with%2Fescapes%3D%26and%20more+text";
      piece.resize(i < 8577 ? 104 : 103, 'x');
      s += piece;
    }
    return s;
  }();
  return text;
}

std::string body_file() {
  static const std::string path = [] {
    char tmpl[] = "/tmp/quorix-bench-urlencoded.XXXXXX";
    int fd = ::mkstemp(tmpl);
    (void)!::write(fd, body().data(), body().size());
    ::close(fd);
    return std::string(tmpl);
  }();
  return path;
}

std::size_t field_count() {
  std::size_t n = 1;
  for (char c : body()) n += c == '&';
  return n;
}

// Seconds per parse_qsl of the body, measured by Python's timeit.
double python_seconds() {
  static const double seconds = [] {
    std::string cmd = "python3 -c \"import timeit,urllib.parse;b=open('" + body_file() +
                      "').read();n=20;print(min(timeit.repeat(lambda: urllib.parse.parse_qsl(b, "
                      "keep_blank_values=True),number=n,repeat=5))/n)\"";
    FILE* p = ::popen(cmd.c_str(), "r");
    double s = 0;
    if (p && std::fscanf(p, "%lf", &s) != 1) s = 0;
    if (p) ::pclose(p);
    return s;
  }();
  return seconds;
}

void BM_ParseformUrlEncoded(benchmark::State& state) {
  int fd = ::open(body_file().c_str(), O_RDONLY);
  ::setenv("CONTENT_LENGTH", std::to_string(body().size()).c_str(), 1);
  ::unsetenv("QUERY_STRING");
  std::size_t fields = 0;
  for (auto _ : state) {
    ::lseek(fd, 0, SEEK_SET);
    auto r = Quorix::Form::parseform({.fh = fd});
    fields = r.form->size();
    benchmark::DoNotOptimize(r);
  }
  ::close(fd);
  double python = python_seconds();
  state.counters["fields"] = static_cast<double>(fields);
  state.counters["python_ms"] = python * 1000;
  state.counters["python_vs_parseform"] =
      benchmark::Counter(python * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body().size()));
  if (field_count() != 10000 || fields != 10000) state.SkipWithError("the body does not hold 10,000 fields");
}
BENCHMARK(BM_ParseformUrlEncoded)->Unit(benchmark::kMillisecond);

void BM_LegacyParse(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(Quorix::HTTP::QueryString::Legacy::legacy_parse_query_string_sr(body()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body().size()));
}
BENCHMARK(BM_LegacyParse)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ::unlink(body_file().c_str());
  return 0;
}
