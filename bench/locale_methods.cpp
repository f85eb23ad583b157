// The number, list and date bracket methods in a request: one cached phrase that calls numf,
// quant, format_bytes, list_and and datetime, beside the same texts made by direct ICU calls
// (formatters made once, as a program calling ICU itself would keep them); and building a
// handle for a new language with and without its first formatted phrase.
#include <benchmark/benchmark.h>
#include <unicode/listformatter.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>
#include <unicode/smpdtfmt.h>

#include <chrono>
#include <cstdio>

#include "Quorix/DateTime.hpp"
#include "Quorix/Locale.hpp"

namespace {

using Quorix::Value;

const char* const PHRASE =
    "[numf,_1] · [quant,_2,Datei,Dateien] · [format_bytes,_3] · [list_and,_4] · [datetime,_5,yMMMd]";
const std::vector<Value>& args() {
  static const std::vector<Value> a{1234567.891, 3, 1536000, Value::array({"alpha", "beta", "gamma"}),
                                    "1709208000:Europe/Berlin"};
  return a;
}

void BM_MethodsPhraseCached(benchmark::State& state) {
  auto lh = Quorix::Locale::get_handle({"de"});
  lh->maketext(PHRASE, args());
  for (auto _ : state) benchmark::DoNotOptimize(lh->maketext(PHRASE, args()));
}

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

void BM_MethodsDirectIcu(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale de("de");
  const auto numbers = icu::number::NumberFormatter::withLocale(de).precision(icu::number::Precision::maxFraction(3));
  const auto bytes = icu::number::NumberFormatter::withLocale(de).precision(icu::number::Precision::maxFraction(2));
  std::unique_ptr<icu::PluralRules> plural(icu::PluralRules::forLocale(de, status));
  std::unique_ptr<icu::ListFormatter> list(icu::ListFormatter::createInstance(de, status));
  icu::SimpleDateFormat date(icu::UnicodeString("d. MMM y"), de, status);
  date.adoptTimeZone(icu::TimeZone::createTimeZone("Europe/Berlin"));
  const icu::UnicodeString items[] = {"alpha", "beta", "gamma"};
  const char* const forms[] = {"Datei", "Dateien"};
  for (auto _ : state) {
    std::string out = utf8(numbers.formatDouble(1234567.891, status).toString(status));
    out += " · ";
    auto n = numbers.formatInt(3, status);
    out += utf8(n.toString(status)) + " " + forms[plural->select(n, status) == "one" ? 0 : 1];
    out += " · ";
    out += utf8(bytes.formatDouble(1536000.0 / 1048576, status).toString(status)) + "\xC2\xA0MB";
    out += " · ";
    icu::UnicodeString l;
    list->format(items, 3, l, status);
    out += utf8(l);
    out += " · ";
    icu::UnicodeString d;
    date.format(1709208000.0 * 1000, d);
    out += utf8(d);
    benchmark::DoNotOptimize(out);
  }
}

void BM_BuildHandle(benchmark::State& state) {
  for (auto _ : state) {
    Quorix::Locale::_reset_singleton_stash();
    benchmark::DoNotOptimize(Quorix::Locale::get_handle({"de"}));
  }
}

void BM_BuildHandleAndFirstMethodsPhrase(benchmark::State& state) {
  for (auto _ : state) {
    Quorix::Locale::_reset_singleton_stash();
    benchmark::DoNotOptimize(Quorix::Locale::get_handle({"de"})->maketext(PHRASE, args()));
  }
}

BENCHMARK(BM_MethodsPhraseCached);
BENCHMARK(BM_MethodsDirectIcu);
BENCHMARK(BM_BuildHandle);
BENCHMARK(BM_BuildHandleAndFirstMethodsPhrase);

// One-time costs of a process (each happens once per request): the first look-up in the zone
// database and the first formatted methods phrase of a new handle. Timed once, before the
// repeated benchmarks warm everything up.
void first_use_costs() {
  using clock = std::chrono::steady_clock;
  auto t0 = clock::now();
  Quorix::DateTime::check_zone("Europe/Berlin");
  auto t1 = clock::now();
  Quorix::Locale::get_handle({"de"})->maketext(PHRASE, args());
  auto t2 = clock::now();
  auto us = [](auto d) { return std::chrono::duration_cast<std::chrono::microseconds>(d).count(); };
  std::fprintf(stderr, "first zone look-up in the process: %lld us\nfirst methods phrase in the process: %lld us\n",
               static_cast<long long>(us(t1 - t0)), static_cast<long long>(us(t2 - t1)));
}

}  // namespace

int main(int argc, char** argv) {
  first_use_costs();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
