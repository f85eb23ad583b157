// The bracket-notation formatter: compiling and formatting 50 realistic phrases (plain text,
// arguments, quant, numf, several groups), first call (compile) against later calls (cached),
// and a cached two-argument phrase beside the same text built by string concatenation.
#include <benchmark/benchmark.h>

#include "Quorix/CPAN/Locale/Maketext/Utils.hpp"

using Quorix::Value;
using Quorix::CPAN::Locale::HandlePtr;
using Quorix::CPAN::Locale::Maketext;

namespace {

// The table of phrases serves as both lexicon and workload: bench_handle registers each text as
// its own translation, and the benchmarks then format it with the arguments stored beside it. The
// benchmarks that call maketext share one handle, and so share its cache of compiled phrases.
// Since that state carries over from one benchmark to the next, BM_FirstCall empties the cache in
// each iteration, while the cached ones make an untimed call first. The two-argument benchmarks
// all produce the same sentence, which is also in the table.
struct Phrase {
  const char* text;
  std::vector<Value> args;
};

// The arguments are built once with the table, so BM_FirstCall and BM_Cached do not pay for making
// Values. Keep the texts distinct: they are lexicon keys, and a repeated one would already be
// compiled when BM_FirstCall reaches it the second time, lowering the average.
const std::vector<Phrase>& phrases() {
  static const std::vector<Phrase> p = {
      {"The system could not verify the connection token.", {}},
      {"Your server is now linked to the dashboard.", {}},
      {"The request lacks the “jwt” parameter.", {}},
      {"Only the root administrator may link this server.", {}},
      {"The link to the dashboard failed.", {}},
      {"The challenge expired. Start the link again.", {}},
      {"The dashboard service did not answer in time.", {}},
      {"Return to the home page", {}},
      {"WordPress Dashboard", {}},
      {"Error", {}},
      {"The system failed to open the file “[_1]” because of an error: [_2]", {"/var/quorix/x.json", "No such file"}},
      {"The system failed to lock the file “[_1]” because of an error: [_2]", {"/var/quorix/x.json", "Busy"}},
      {"The “[_1]” parameter is invalid.", {"scope"}},
      {"The limit “[_1]” is not valid.", {"max_age"}},
      {"The key set request failed with status [_1] “[_2]”.", {503, "Service Unavailable"}},
      {"The token names the key “[_1]”, which the key set lacks.", {"k-2026"}},
      {"The claim “[_1]” is missing.", {"callback_url"}},
      {"The API token “[_1]” already exists.", {"wp-dashboard"}},
      {"The call-back to “[_1]” failed: [_2]", {"https://dashboard.example.net/cb", "timeout"}},
      {"Created the API token “[_1]” for “[_2]”.", {"wp-dashboard", "root"}},
      {"Hello, [_1]!", {"Anna"}},
      {"[_1] of [_2] done.", {3, 5}},
      {"Copied “[_1]” to “[_2]”.", {"a.txt", "b.txt"}},
      {"Last login: [_1] from [_2]", {"2026-12-30", "192.0.2.1"}},
      {"The account “[_1]” owns [_2].", {"bob", "example.com"}},
      {"You have [quant,_1,file,files].", {3}},
      {"[quant,_1,day,days] remain.", {1}},
      {"The lock was held for [quant,_1,second,seconds].", {12}},
      {"[quant,_1,token,tokens,No tokens] found.", {0}},
      {"[quant,_1,address,addresses] may use this token.", {2}},
      {"Deleted [quant,_1,entry,entries] from “[_2]”.", {7, "store"}},
      {"[*,_1,user,users] are online.", {42}},
      {"The disk holds [numf,_1] bytes.", {1234567890}},
      {"Used [numf,_1] of [numf,_2] inodes.", {123456, 1000000}},
      {"Transferred [#,_1] bytes in [#,_2] requests.", {9876543, 1234}},
      {"[numf,_1] percent", {99.5}},
      {"The quota is [numf,_1] MB; [numf,_2] MB are used.", {20480, 1536}},
      {"[_1]: [quant,_2,error,errors] and [quant,_3,warning,warnings].", {"Check", 2, 1}},
      {"[_1] ([_2]) has [quant,_3,domain,domains] and [quant,_4,mailbox,mailboxes].", {"bob", "reseller", 3, 12}},
      {"From [_1] to [_2]: [numf,_3] hits, [numf,_4] visitors.", {"Mon", "Sun", 120000, 4500}},
      {"[sprintf,%s has %d items,_1,_2]", {"Cart", 3}},
      {"Progress: [sprintf,%.1f,_1]%", {45.678}},
      {"Every argument: [_*]", {"a", "b", "c"}},
      {"The last one: [_-1]", {"x", "y", "z"}},
      {"Write ~[this~] with ~~ escapes, [_1].", {"please"}},
      {"Values ~[[_1]~] and ~[[_2]~]", {1, 2}},
      {"[numerate,_1,is,are] [quant,_1,item,items] in [_2].", {2, "the basket"}},
      {"Line one\nLine [_1]\n", {"two"}},
      {"The file “[_1]” is [quant,_2,byte,bytes] long ([numf,_3] blocks).", {"log", 4096, 8}},
      {"[_1] linked [_2] at [_3]; the token “[_4]” expires in [quant,_5,day,days].",
       {"root", "web1", "04:00", "wp", 30}},
  };
  return p;
}

HandlePtr bench_handle() {
  // The initialiser runs on the first call only, so the two classes are defined once however many
  // benchmarks ask for the handle.
  static HandlePtr h = [] {
    auto& base = Maketext::define_class("Bench", {std::string(Maketext::Utils::CLASS)});
    // The lexicon must exist before the loop below stores entries through this pointer.
    base.Lexicon = std::make_shared<Maketext::Lexicon>();
    for (const auto& p : phrases()) base.Lexicon->set(p.text, std::string(p.text));
    // No lexicon is filled for this class; the phrases sit in its parent, "Bench".
    Maketext::define_class("Bench::en", {"Bench"});
    HandlePtr handle = Maketext::create("Bench::en");
    handle->use_external_lex_cache = true;  // as the locale handles keep their compiled phrases
    return handle;
  }();
  return h;
}

void BM_FirstCall(benchmark::State& state) {
  HandlePtr h = bench_handle();
  for (auto _ : state) {
    // Without this, only the first iteration would compile anything. The clearing itself is timed,
    // once for every 50 phrases.
    h->_external_lex_cache.clear();
    for (const auto& p : phrases()) benchmark::DoNotOptimize(h->maketext(p.text, p.args));
  }
  // One iteration formats the whole table, so 1,000 iterations count as 50,000 items and the rate
  // is per phrase.
  state.SetItemsProcessed(state.iterations() * static_cast<long>(phrases().size()));
  state.SetLabel("per phrase: compile + format");
}
BENCHMARK(BM_FirstCall);

void BM_Cached(benchmark::State& state) {
  HandlePtr h = bench_handle();
  // This untimed pass fills the cache, so the result does not depend on whether BM_FirstCall ran
  // before, for instance when a filter selects this benchmark alone.
  for (const auto& p : phrases()) h->maketext(p.text, p.args);
  for (auto _ : state)
    for (const auto& p : phrases()) benchmark::DoNotOptimize(h->maketext(p.text, p.args));
  state.SetItemsProcessed(state.iterations() * static_cast<long>(phrases().size()));
  state.SetLabel("per phrase: cached format");
}
BENCHMARK(BM_Cached);

// The caller's side as it is written in the program: the arguments are built for the call.
void BM_TwoArgsCached(benchmark::State& state) {
  HandlePtr h = bench_handle();
  const std::string file = "/var/quorix/x.json", why = "No such file";
  const char* phrase = "The system failed to open the file “[_1]” because of an error: [_2]";
  // Compiles the phrase before timing starts, so the loop measures only cached calls.
  h->maketext(phrase, {file, why});
  for (auto _ : state) benchmark::DoNotOptimize(h->maketext(phrase, {file, why}));
}
BENCHMARK(BM_TwoArgsCached);

// The lower bound for the same sentence: no handle, no look-up and no argument list. The two
// inputs are made outside the loop, but the result is a new string each time, so its allocation is
// part of the cost.
void BM_TwoArgsConcatenation(benchmark::State& state) {
  const std::string file = "/var/quorix/x.json", why = "No such file";
  for (auto _ : state) {
    std::string s = "The system failed to open the file “" + file + "” because of an error: " + why;
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_TwoArgsConcatenation);

}  // namespace

namespace {
// Here the argument vector is made once before the loop, whereas BM_TwoArgsCached makes it from
// two strings in every iteration. The difference between the two results is roughly the cost of
// building the arguments.
void BM_TwoArgsCachedPrebuilt(benchmark::State& state) {
  HandlePtr h = bench_handle();
  const std::vector<Value> args{"/var/quorix/x.json", "No such file"};
  const char* phrase = "The system failed to open the file “[_1]” because of an error: [_2]";
  h->maketext(phrase, args);
  for (auto _ : state) benchmark::DoNotOptimize(h->maketext(phrase, args));
}
BENCHMARK(BM_TwoArgsCachedPrebuilt);
}  // namespace
BENCHMARK_MAIN();
