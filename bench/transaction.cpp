// Cost of one read-modify-write of a 4 KiB JSON state file on tmpfs through
// Quorix::Transaction::File::JSON, beside the bare system-call sequence the same work needs
// (lock file made and linked, flock, read, a temporary copy written, fsync, rename, lock file
// removed), with and without the JSON decoding and encoding of the document; and the cost per
// transaction when 8 processes contend for one file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "Quorix/JSON.hpp"
#include "Quorix/Transaction/File/JSON.hpp"

namespace {

const std::string& dir() {
  static const std::string d = [] {
    std::string p = "/dev/shm/quorix-bench-" + std::to_string(::getpid());
    std::filesystem::create_directories(p);
    return p;
  }();
  return d;
}

Quorix::Value document() {
  Quorix::Value v = Quorix::Value::object();
  v["count"] = 0;
  for (int i = 0; v.dump().size() < 4096; ++i) v["key" + std::to_string(i)] = std::string(40, 'a' + i % 26);
  return v;
}

void seed(const std::string& path) {
  std::string text = Quorix::JSON::Dump(document());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  ::close(fd);
}

void increment(const std::string& path) {
  Quorix::Transaction::File::JSON txn({.path = path});
  Quorix::Value& d = txn.get_data();
  d["count"] = d["count"].get<long>() + 1;
  txn.save_and_close_or_die();
}

void BM_TransactionJSON_rmw_4KiB(benchmark::State& state) {
  std::string path = dir() + "/txn.json";
  seed(path);
  for (auto _ : state) increment(path);
}
BENCHMARK(BM_TransactionJSON_rmw_4KiB);

// The same beside 1000 other files (a token store of many users): what taking the lock costs
// when the directory is looked through for temporary names left by ended processes.
void BM_TransactionJSON_rmw_4KiB_among_1000_files(benchmark::State& state) {
  std::string crowd = dir() + "/crowd";
  std::filesystem::create_directories(crowd);
  for (int i = 0; i < 1000; ++i) seed(crowd + "/user" + std::to_string(i) + ".json");
  std::string path = crowd + "/txn.json";
  seed(path);
  for (auto _ : state) increment(path);
}
BENCHMARK(BM_TransactionJSON_rmw_4KiB_among_1000_files);

// The bare sequence; with_codec adds the JSON decoding and encoding of the document.
void bare(const std::string& path, bool with_codec) {
  std::string lock = path + ".lock", tmp_lock = lock + "-tmp", tmp = path + "-tmp";
  int lfd = ::open(tmp_lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  std::string who = std::to_string(::getpid()) + "\nbench\n";
  if (::write(lfd, who.data(), who.size()) < 0 || ::link(tmp_lock.c_str(), lock.c_str()) != 0) std::abort();
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ::flock(fd, LOCK_EX | LOCK_NB);
  char buf[16384];
  ssize_t n = ::read(fd, buf, sizeof buf);
  std::string text(buf, n > 0 ? n : 0);
  if (with_codec) {
    Quorix::Value d = Quorix::JSON::Load(text);
    d["count"] = d["count"].get<long>() + 1;
    text = Quorix::JSON::Dump(d);
  }
  int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (::write(out, text.data(), text.size()) < 0 || ::fsync(out) != 0) std::abort();
  ::rename(tmp.c_str(), path.c_str());
  ::close(out);
  ::close(fd);
  ::unlink(lock.c_str());
  ::unlink(tmp_lock.c_str());
  ::close(lfd);
}

void BM_bare_syscalls_4KiB(benchmark::State& state) {
  std::string path = dir() + "/bare.json";
  seed(path);
  for (auto _ : state) bare(path, false);
}
BENCHMARK(BM_bare_syscalls_4KiB);

void BM_bare_syscalls_and_codec_4KiB(benchmark::State& state) {
  std::string path = dir() + "/bare_codec.json";
  seed(path);
  for (auto _ : state) bare(path, true);
}
BENCHMARK(BM_bare_syscalls_and_codec_4KiB);

// 8 processes each make the same number of increments; the time is per transaction.
void BM_TransactionJSON_8_processes(benchmark::State& state) {
  std::string path = dir() + "/contended.json";
  seed(path);
  constexpr int kProcs = 8, kEach = 100;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    pid_t kids[kProcs];
    for (pid_t& k : kids) {
      k = ::fork();
      if (k == 0) {
        for (int i = 0; i < kEach; ++i) increment(path);
        ::_exit(0);
      }
    }
    for (pid_t k : kids) ::waitpid(k, nullptr, 0);
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed / (kProcs * kEach));
  }
}
BENCHMARK(BM_TransactionJSON_8_processes)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
