// What creating the dashboard's API token costs in a request: the checks of a creation, one
// writer cycle (lock, read, new secret, digest, save by rename, release) on a store of 0 and 50
// tokens, the whole administration API call (rights check, accounting log, information line,
// notification) and, beside it, the bare SHA-512 digest and random draw. The store benchmarks
// write under the product's fixed paths, so they run only inside the sandbox (a tmpfs over
// /var/quorix):
//   scripts/sandbox --stage build/stage -- build/bench_api_tokens
#include <benchmark/benchmark.h>
#include <linux/magic.h>
#include <sys/vfs.h>

#include <cstdlib>
#include <filesystem>

#include "Brelmont/ACLS.hpp"
#include "Brelmont/API/V1/Tokens.hpp"
#include "Quorix/Rand/Get.hpp"
#include "Quorix/Security/Authn/APITokens.hpp"
#include "Quorix/Security/Authn/APITokens/Validate/brelmont.hpp"
#include "Quorix/Security/Authn/APITokens/Write.hpp"

namespace {

using Quorix::Value;
using Quorix::Security::Authn::APITokens;
using Writer = APITokens::Write::brelmont;

const std::string TOKEN_FILE = "/var/quorix/authn/api_tokens_v2/brelmont/root.json";

bool in_sandbox() {
  struct statfs fs;
  return ::statfs("/var/quorix", &fs) == 0 && fs.f_type == TMPFS_MAGIC;
}

void fill_store(int tokens) {
  std::filesystem::remove(TOKEN_FILE);
  Writer w(Value{{"user", "root"}});
  for (int i = 0; i < tokens; ++i)
    w.create_token({{"name", "t" + std::to_string(i)}, {"acls", {"list-accts"}}, {"whitelist_ips", {"10.0.0.1"}}});
  w.save_changes_to_disk();
}

void BM_ValidateCreation(benchmark::State& state) {
  const Value options = {{"name", "wp_dashboard_link"}, {"acls", {"list-accts", "create-acct"}}};
  for (auto _ : state) APITokens::Validate::brelmont::instance().validate_creation(options);
}
BENCHMARK(BM_ValidateCreation);

void BM_WriterCreateAndRevoke(benchmark::State& state) {
  if (!in_sandbox()) return state.SkipWithError("run inside scripts/sandbox: the store has a fixed path");
  fill_store(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    {
      Writer w(Value{{"user", "root"}});
      benchmark::DoNotOptimize(w.create_token({{"name", "wp_dashboard_link"}}));
      w.save_changes_to_disk();
    }
    state.PauseTiming();
    {
      Writer w(Value{{"user", "root"}});
      w.revoke_token("wp_dashboard_link");
      w.save_changes_to_disk();
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WriterCreateAndRevoke)->Arg(0)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_ApiCreateUnguarded(benchmark::State& state) {
  if (!in_sandbox()) return state.SkipWithError("run inside scripts/sandbox: the store has a fixed path");
  ::setenv("REMOTE_USER", "root", 1);
  std::filesystem::create_directories("/usr/local/quorix/logs");
  Brelmont::ACLS::init_acls();
  fill_store(0);
  const Value args = {{"token_name", "wp_dashboard_link"}, {"acl-0", "list-accts"}, {"acl-1", "create-acct"}};
  for (auto _ : state) {
    Value meta = Value::object();
    benchmark::DoNotOptimize(Brelmont::API::V1::Tokens::create_token_unguarded(args, meta));
    state.PauseTiming();
    if (meta["result"] != 1) state.SkipWithError("creation failed");
    Value m2 = Value::object();
    Brelmont::API::V1::Tokens::api_token_revoke({{"token_name", "wp_dashboard_link"}}, m2);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ApiCreateUnguarded)->Unit(benchmark::kMicrosecond);

void BM_BareDigestAndSecret(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(APITokens::token_hash(
        Quorix::Rand::Get::getranddata(Writer::TOKEN_LENGTH, Quorix::Rand::Get::Alphabet(Writer::TOKEN_ALPHABET()))));
}
BENCHMARK(BM_BareDigestAndSecret);

}  // namespace

BENCHMARK_MAIN();
