// The access-right set-up and the token store lookups run once in every request; these measure
// what they cost. The store benchmarks write under the product's fixed paths, so they run only
// inside the sandbox (a tmpfs over /var/quorix):
//   scripts/sandbox build/bench_acls
#include <benchmark/benchmark.h>
#include <linux/magic.h>
#include <sys/vfs.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Brelmont/ACLS.hpp"
#include "Brelmont/ACLS/Data.hpp"
#include "Quorix/IP/Network.hpp"
#include "Quorix/Security/Authn/APITokens.hpp"

namespace {

using Quorix::Value;
using Quorix::Security::Authn::APITokens;

bool in_sandbox() {
  struct statfs fs;
  return ::statfs("/var/quorix", &fs) == 0 && fs.f_type == TMPFS_MAGIC;
}

// A store of 20 tokens for root, one of them restricted by name and address.
void write_store() {
  Value tokens = Value::object();
  for (int i = 0; i < 20; ++i) {
    Value rec = {{"name", "token" + std::to_string(i)}, {"create_time", 1700000000}, {"expires_at", nullptr}};
    if (i == 7) {
      rec["acls"] = {"list-accts", "ssl"};
      rec["whitelist_ips"] = {"10.0.0.0/8", "192.168.0.0/16", "2001:db8::/32"};
    }
    tokens[APITokens::token_hash("secret" + std::to_string(i))] = rec;
  }
  std::filesystem::create_directories("/var/quorix/authn/api_tokens_v2/brelmont");
  std::ofstream("/var/quorix/authn/api_tokens_v2/brelmont/root.json") << Value{{"tokens", tokens}}.dump();
}

void BM_Catalogue(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Brelmont::ACLS::Data::ACLS());
}
BENCHMARK(BM_Catalogue);

void BM_InitAclsSuperuser(benchmark::State& state) {
  ::setenv("REMOTE_USER", "root", 1);
  ::unsetenv("BMT_API_TOKEN_NAME");
  for (auto _ : state) {
    Brelmont::ACLS::clear_acls();
    Brelmont::ACLS::init_acls();
    benchmark::DoNotOptimize(Brelmont::ACLS::hasroot());
  }
}
BENCHMARK(BM_InitAclsSuperuser);

void BM_InitAclsThroughToken(benchmark::State& state) {
  if (!in_sandbox()) return state.SkipWithError("run inside scripts/sandbox");
  write_store();
  ::setenv("REMOTE_USER", "root", 1);
  ::setenv("BMT_API_TOKEN_NAME", "token7", 1);
  for (auto _ : state) {
    Brelmont::ACLS::clear_acls();
    Brelmont::ACLS::init_acls();
    benchmark::DoNotOptimize(Brelmont::ACLS::checkacl("ssl"));
  }
  ::unsetenv("BMT_API_TOKEN_NAME");
}
BENCHMARK(BM_InitAclsThroughToken);

void BM_VerifyToken(benchmark::State& state) {
  if (!in_sandbox()) return state.SkipWithError("run inside scripts/sandbox");
  write_store();
  ::setenv("REMOTE_ADDR", "192.168.4.5", 1);
  for (auto _ : state) {
    APITokens::brelmont store(Value{{"user", "root"}});
    benchmark::DoNotOptimize(store.verify_token("secret7"));
  }
}
BENCHMARK(BM_VerifyToken);

void BM_WhitelistMatch(benchmark::State& state) {
  const std::optional<std::vector<std::string>> list =
      std::vector<std::string>{"10.0.0.0/8", "192.168.0.0/16", "2001:db8::/32", "203.0.113.7"};
  for (auto _ : state) benchmark::DoNotOptimize(APITokens::_remote_ip_allowed("203.0.113.7", list));
}
BENCHMARK(BM_WhitelistMatch);

}  // namespace

BENCHMARK_MAIN();
