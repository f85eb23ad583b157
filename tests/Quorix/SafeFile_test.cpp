/*
 * Tests locking in two layers: a lock file beside the target, holding its owner's process id, and
 * a kernel flock() on the opened file. Contention comes from real processes: Holder forks a child
 * that keeps a lock until told to let go, and other tests fork waiters or workers of their own.
 * Children forked here leave through _exit(), so they run neither the rest of the test nor
 * destructors inherited from the parent. Many tests finish by listing the directory to show that
 * no lock file or temporary name stayed behind.
 */
#include "Quorix/SafeFile.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <stdexcept>
#include <thread>

#include "Quorix/Exception.hpp"
#include "Quorix/FileTestSupport.hpp"
#include "Quorix/Umask.hpp"
#include "support/Planted.hpp"

namespace {

namespace SafeFile = Quorix::SafeFile;
using Quorix::FileHandle;
using quorix_test::FileTest;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A child process that holds the lock of a path (and, when asked, the kernel lock of the file)
// until release() or its destruction.
class Holder {
 public:
  // Two pipes keep parent and child in step: over up the child reports whether it got the lock,
  // and over down it waits for the word to let go. The parent's read returns after the attempt, so
  // held() is settled when the constructor ends.
  Holder(const std::string& path, bool flock_too) {
    int up[2], down[2];
    EXPECT_EQ(::pipe(up), 0);
    EXPECT_EQ(::pipe(down), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      FileHandle fh;
      SafeFile::Lock lock = SafeFile::safesysopen(fh, path, O_RDWR | O_CREAT, 0600);
      // The lock file stays while the kernel lock goes, which gives a live holder whose target is
      // not locked in the kernel.
      if (!flock_too && fh.is_open()) ::flock(fh.fileno(), LOCK_UN);
      char c = lock ? '1' : '0';
      ::write(up[1], &c, 1);
      ::read(down[0], &c, 1);
      SafeFile::safeclose(fh, lock);
      ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    down_ = down[1];
    // Zero stays in c if the child dies before it reports, and held() is then false.
    char c = 0;
    ::read(up[0], &c, 1);
    ::close(up[0]);
    held_ = c == '1';
  }
  ~Holder() { release(); }
  bool held() const { return held_; }
  pid_t pid() const { return pid_; }
  void release() {
    // down_ turns negative on the first call, so the destructor may follow an explicit release.
    // The first call returns after the child has ended, with its locks already given up.
    if (down_ < 0) return;
    ::write(down_, "x", 1);
    ::close(down_);
    down_ = -1;
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  int down_ = -1;
  bool held_ = false;
};

class SafeFileTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    target_ = at("target");
    lockfile_ = target_ + ".lock";
  }
  std::string target_, lockfile_;
};

TEST(SafeFileNames, LockFileNameStaysWithinTheLimits) {
  // 1 + 278 + 1 + 20 = 300 characters: the whole path may pass 255, because the limit concerns the
  // last component, here 20 + 5 with the suffix. A component of 230 gets a short name instead, and
  // the directory is kept.
  std::string dir300 = "/" + std::string(278, 'd') + "/";
  std::string comp20(20, 'c'), comp230(230, 'c');
  EXPECT_EQ(SafeFile::_calculate_lockfile(dir300 + comp20), dir300 + comp20 + ".lock");
  std::string hashed = SafeFile::_calculate_lockfile("/tmp/" + comp230);
  EXPECT_EQ(hashed.rfind("/tmp/", 0), 0u);
  EXPECT_LT(hashed.size(), 60u);
  EXPECT_EQ(hashed.find('/', 5), std::string::npos);
  EXPECT_NE(hashed, SafeFile::_calculate_lockfile("/tmp/" + std::string(230, 'e')));
  std::string bare = SafeFile::_calculate_lockfile(comp230);
  EXPECT_EQ(bare.find('/'), std::string::npos);
  EXPECT_LT(bare.size(), 60u);
  EXPECT_EQ(SafeFile::_calculate_lockfile(">>/var/log/x"), "/var/log/x.lock");
  EXPECT_EQ(SafeFile::_calculate_lockfile("/var/log/x"), "/var/log/x.lock");

  // The temporary names made beside a lock file fit one file-system name for every length.
  for (std::size_t n = 1; n <= 255; ++n) {
    std::string lock = SafeFile::_calculate_lockfile("/d/" + std::string(n, 'n'));
    std::string tmp = SafeFile::_temp_name_for(lock);
    EXPECT_LE(tmp.size() - tmp.rfind('/') - 1, 255u) << n;
    std::string copy = SafeFile::_temp_name_for("/d/" + std::string(n, 'n'));
    EXPECT_LE(copy.size() - 3, 255u) << n;
  }
}

TEST(SafeFileNames, DirectoryAndForbiddenCharacters) {
  EXPECT_EQ(SafeFile::_getdir("/var//quorix/x.lock"), "/var/quorix");
  EXPECT_EQ(SafeFile::_getdir("x.lock"), ".");
  EXPECT_EQ(SafeFile::_getdir("/x.lock"), "/");
  // The NUL case needs the explicit length, as a plain literal would end after the a.
  for (std::string bad : {std::string("a\nb"), std::string("a\0b", 3), std::string("a\rb"), std::string("\x1b")})
    EXPECT_TRUE(SafeFile::_has_forbidden_character(bad));
  // The bytes of é are above 0x7F, negative where char is signed, and must not pass for control
  // characters.
  EXPECT_FALSE(SafeFile::_has_forbidden_character("/var/quorix/état ok.json"));
}

TEST(SafeFilePids, OnlyPositiveLiveIdsAreAlive) {
  struct Case {
    std::optional<std::string> pid;
    bool alive;
  } cases[] = {
      {std::nullopt, false},
      {"", false},
      {"0", false},
      {"00", false},
      {"-1", false},
      {"abc", false},
      {"99999999999999999999", false},
      {std::to_string(::getpid()), true},
      {"1", true},
  };
  // Zero, negative numbers and numbers beyond any process id must not reach kill() as they are:
  // kill(0, 0) addresses the caller's own process group and kill(-1, 0) every process it may
  // signal, so both could succeed without naming a holder.
  for (const auto& c : cases) EXPECT_EQ(SafeFile::_pid_is_alive(c.pid), c.alive) << c.pid.value_or("(none)");
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  // The child is reaped before the check, because an ended process that nobody has waited for
  // still answers kill() with signal 0.
  EXPECT_FALSE(SafeFile::_pid_is_alive(std::to_string(dead)));
}

TEST_F(SafeFileTest, WaitTimeGrowsWithTheTargetsSize) {
  // A size of -1 stands for a missing target, which gets the same 196 as an empty one; the step
  // from 2,500,000 to 5,000,000 bytes adds 150.
  struct Case {
    off_t size;
    int wait;
  } cases[] = {{-1, 196}, {0, 196}, {2500000, 250}, {5000000, 400}};
  for (const auto& c : cases) {
    std::filesystem::remove(target_);
    if (c.size >= 0) {
      quorix_test::spew(target_, "");
      ::truncate(target_.c_str(), c.size);
    }
    EXPECT_EQ(SafeFile::_calculate_waittime_for_file(target_), c.wait) << c.size;
  }
  // The target still has 5,000,000 bytes, so 7 in place of 400 shows that the set wait time
  // overrides the computed one.
  SafeFile::Local<int> wait(SafeFile::LOCK_WAIT_TIME, 7);
  EXPECT_EQ(SafeFile::_calculate_waittime_for_file(target_), 7);
}

TEST_F(SafeFileTest, LockAndUnlockLeaveNothingBehind) {
  auto lock = SafeFile::safelock(target_);
  ASSERT_TRUE(lock);
  EXPECT_TRUE(std::filesystem::exists(lockfile_));
  auto c = Quorix::SafeFileLock::fetch_lock_contents_if_exists(lockfile_);
  EXPECT_EQ(c->pid, std::to_string(::getpid()));
  EXPECT_TRUE(SafeFile::is_locked(target_));
  EXPECT_EQ(::fcntl(lock->get_filehandle().fileno(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_TRUE(SafeFile::safeunlock(*lock));
  EXPECT_FALSE(SafeFile::is_locked(target_));
  // The lock's temporary name lives as long as the lock object, so the object goes before the
  // directory is listed.
  lock.reset();
  EXPECT_TRUE(names().empty()) << *names().begin();
}

TEST_F(SafeFileTest, InvalidPathsAreRefusedWithoutCreatingAnything) {
  for (std::string bad : {std::string(""), at("a\nb"), at("a") + std::string("\0b", 2), at("tab\there")}) {
    EXPECT_FALSE(SafeFile::safelock(bad));
    FileHandle fh;
    EXPECT_FALSE(SafeFile::safesysopen(fh, bad, O_RDWR | O_CREAT, 0600));
  }
  EXPECT_TRUE(names().empty());
}

TEST_F(SafeFileTest, StaleLockFilesAreTakenOverAtOnce) {
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  // An empty file, a dead holder, and ids that name no process (kill(0, 0) would say yes).
  for (std::string content : {std::string(""), std::to_string(dead) + "\nold\n", std::string("0\nx\n"),
                              std::string("\nx\n"), std::string("-7\nx\n")}) {
    quorix_test::spew(lockfile_, content);
    auto start = Clock::now();
    auto lock = SafeFile::safelock(target_);
    ASSERT_TRUE(lock) << content;
    // The computed wait for a missing target is 196, so finishing within 1.5 seconds means that
    // the recorded holder was not waited for.
    EXPECT_LT(seconds_since(start), 1.5) << content;
    EXPECT_EQ(Quorix::SafeFileLock::fetch_lock_contents_if_exists(lockfile_)->pid, std::to_string(::getpid()));
    EXPECT_TRUE(SafeFile::safeunlock(*lock));
  }
}

TEST_F(SafeFileTest, ALockThisProcessHoldsIsRefusedNotWaitedFor) {
  auto first = SafeFile::safelock(target_);
  ASSERT_TRUE(first);
  auto start = Clock::now();
  // Nobody else would release this lock, so waiting would just run into the timeout; both calls
  // return no lock at once and the log says why.
  EXPECT_FALSE(SafeFile::safelock(target_));
  FileHandle fh;
  EXPECT_FALSE(SafeFile::safesysopen(fh, target_, O_RDWR | O_CREAT, 0600));
  EXPECT_LT(seconds_since(start), 1.0);
  EXPECT_NE(quorix_test::log_text().find("already holds the lock"), std::string::npos);
  EXPECT_TRUE(SafeFile::safeunlock(*first));
}

TEST_F(SafeFileTest, ALiveHolderIsWaitedForAndTheReleaseNoticedAtOnce) {
  Holder holder(target_, true);
  ASSERT_TRUE(holder.held());
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    holder.release();
  });
  auto start = Clock::now();
  FileHandle fh;
  SafeFile::Lock lock = SafeFile::safesysopen(fh, target_, O_RDWR | O_CREAT, 0600);
  double waited = seconds_since(start);
  // The join comes before the assertion, since ASSERT_TRUE returns from the test on failure and
  // destroying a joinable thread ends the program.
  releaser.join();
  ASSERT_TRUE(lock);
  EXPECT_GE(waited, 0.7);
  EXPECT_LT(waited, 1.3) << "the change notification should end the wait, not the next check";
  EXPECT_TRUE(SafeFile::safeclose(fh, lock));
  EXPECT_EQ(names(), std::set<std::string>{"target"});
}

TEST_F(SafeFileTest, WaitingEndsInATimeoutWhileTheHolderKeepsTheFileLocked) {
  Holder holder(target_, true);
  ASSERT_TRUE(holder.held());
  SafeFile::Local<int> wait(SafeFile::LOCK_WAIT_TIME, 1);
  auto start = Clock::now();
  // The holder still has the kernel lock on the target, which rules out a take-over after the wait
  // and turns it into a Timeout; with that lock dropped, the next test gets the lock.
  EXPECT_THROW(SafeFile::safelock(target_), Quorix::Exception::Timeout);
  EXPECT_LT(seconds_since(start), 3.5);
  EXPECT_TRUE(std::filesystem::exists(lockfile_)) << "the holder's lock file stays";
}

TEST_F(SafeFileTest, AfterTheWaitAnUnlockedFilesLockIsTakenOver) {
  Holder holder(target_, false);
  ASSERT_TRUE(holder.held());
  SafeFile::Local<int> wait(SafeFile::LOCK_WAIT_TIME, 1);
  auto lock = SafeFile::safelock(target_);
  ASSERT_TRUE(lock);
  EXPECT_NE(quorix_test::log_text().find("the lock is taken over"), std::string::npos);
  // The holder's release finds a lock file that is no longer its own and leaves it in place.
  holder.release();
  // The lock file now belongs to this process, so the old holder removing it would have opened the
  // target to a third process.
  EXPECT_TRUE(std::filesystem::exists(lockfile_));
  EXPECT_NE(quorix_test::log_text().find("it is left in place"), std::string::npos);
  EXPECT_TRUE(SafeFile::safeunlock(*lock));
}

TEST_F(SafeFileTest, UnlockByNameAndOfAVanishedLock) {
  // Process 1 is alive, yet unlocking by name removes the file: this form does not insist that the
  // caller owns it.
  quorix_test::spew(lockfile_, "1\ninit\n");
  EXPECT_TRUE(SafeFile::safeunlock(lockfile_));
  EXPECT_FALSE(std::filesystem::exists(lockfile_));
  EXPECT_THROW(SafeFile::safeunlock(lockfile_), std::runtime_error);

  auto lock = SafeFile::safelock(target_);
  ASSERT_TRUE(lock);
  std::filesystem::remove(lockfile_);
  // A lock object whose file has gone reports false and logs the loss, while the call by name
  // above throws.
  EXPECT_FALSE(SafeFile::safeunlock(*lock));
  EXPECT_NE(quorix_test::log_text().find("Lock lost for"), std::string::npos);
}

TEST_F(SafeFileTest, WaitingWorksWithDescriptorsAbove1024) {
  rlimit rl{4096, 4096};
  // The limit has to be set first, as the common default of 1024 open files would stop the loop
  // below from reaching 1100. The new limit stays for the rest of the process.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &rl), 0);
  std::vector<int> filler;
  while (true) {
    int fd = ::open("/dev/null", O_RDONLY);
    filler.push_back(fd);
    // open() hands out the lowest free number, so once 1100 is reached later descriptors lie above
    // it, beyond the 1024 that fit a select() set.
    if (fd >= 1100) break;
  }
  Holder holder(target_, true);
  ASSERT_TRUE(holder.held());
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    holder.release();
  });
  FileHandle fh;
  SafeFile::Lock lock = SafeFile::safesysopen(fh, target_, O_RDWR | O_CREAT, 0600);
  releaser.join();
  ASSERT_TRUE(lock);
  EXPECT_GT(fh.fileno(), 1024);
  EXPECT_TRUE(SafeFile::safeclose(fh, lock));
  for (int fd : filler) ::close(fd);
}

// Kept out of line so that its own frame, and with it its name, shows in the trace the test looks
// for. An empty result means that no runtime_error was thrown.
[[gnu::noinline]] std::string reopen_error(FileHandle& fh, const std::string& path) {
  try {
    SafeFile::safereopen(fh, "<", path);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

// A reopen without an open handle is the caller's fault: the error shows where it was called.
TEST_F(SafeFileTest, SafereopenWithoutAnOpenHandleThrowsWithATrace) {
  quorix_test::spew(target_, "x");
  FileHandle never_opened;
  FileHandle closed(::open(target_.c_str(), O_RDONLY));
  ASSERT_TRUE(closed.close());
  for (FileHandle* fh : {&never_opened, &closed}) {
    std::string e = reopen_error(*fh, target_);
    EXPECT_EQ(e.rfind("safereopen needs an open file handle.\n\t", 0), 0u) << e;
    EXPECT_NE(e.find("reopen_error"), std::string::npos) << e;
  }
  EXPECT_EQ(names(), std::set<std::string>{"target"});
}

TEST_F(SafeFileTest, SafeopenModes) {
  quorix_test::spew(target_, "old\n");
  FileHandle fh;
  EXPECT_FALSE(SafeFile::safeopen(fh, "|/bin/cat " + target_));
  EXPECT_FALSE(SafeFile::safeopen(fh, "<<", target_));
  EXPECT_FALSE(SafeFile::safeopen(fh, "<", ""));
  EXPECT_EQ(names(), std::set<std::string>{"target"});

  SafeFile::Lock lock = SafeFile::safeopen(fh, target_);  // no mode: read
  ASSERT_TRUE(lock);
  EXPECT_EQ(::fcntl(fh.fileno(), F_GETFL) & O_ACCMODE, O_RDONLY);
  EXPECT_EQ(::fcntl(fh.fileno(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  // A read mode takes a shared kernel lock: another reader may share it, a writer may not.
  FileHandle other(::open(target_.c_str(), O_RDONLY));
  EXPECT_EQ(::flock(other.fileno(), LOCK_SH | LOCK_NB), 0);
  EXPECT_EQ(::flock(other.fileno(), LOCK_EX | LOCK_NB), -1);
  ::flock(other.fileno(), LOCK_UN);
  EXPECT_TRUE(SafeFile::safeclose(fh, lock));

  // other gave up its lock before this, since the exclusive lock wanted here cannot coexist with
  // it.
  lock = SafeFile::safeopen(fh, ">>" + target_);
  ASSERT_TRUE(lock);
  EXPECT_EQ(::flock(other.fileno(), LOCK_SH | LOCK_NB), -1) << "a write mode locks exclusively";
  ::write(fh.fileno(), "new\n", 4);
  ASSERT_TRUE(SafeFile::safereopen(fh, "<", target_));
  char buf[16] = {};
  // The reopened handle reads from the start: "old" and "new" with their line ends, 4 + 4 = 8
  // bytes. The lock taken for >> covers both opens.
  EXPECT_EQ(::read(fh.fileno(), buf, sizeof buf), 8);
  EXPECT_TRUE(SafeFile::safeclose(fh, lock));
  EXPECT_EQ(quorix_test::slurp(target_), "old\nnew\n");
  EXPECT_EQ(names(), std::set<std::string>{"target"});
}

TEST_F(SafeFileTest, SafesysopenPermissionsFlagsAndMask) {
  Quorix::Umask mask{0077};
  FileHandle fh;
  SafeFile::Lock lock = SafeFile::safesysopen(fh, target_, O_RDWR | O_CREAT | O_CLOEXEC | O_DIRECTORY, 0640);
  ASSERT_TRUE(lock) << "flags outside the kept set are dropped";
  EXPECT_EQ(quorix_test::mode_of(target_), 0640u);
  EXPECT_EQ(::umask(0077), 0077u);
  EXPECT_TRUE(SafeFile::safeclose(fh, lock));

  // No directory for the lock file: that is an error, not a missing lock.
  EXPECT_THROW(SafeFile::safesysopen(fh, at("no/such/dir/file"), O_RDWR | O_CREAT, 0640), Quorix::Exception::IO);
  EXPECT_EQ(::umask(0077), 0077u) << "the mask is back after a failed open too";
  ASSERT_EQ(::mkdir(at("ro").c_str(), 0500), 0);
  EXPECT_FALSE(SafeFile::safesysopen(fh, at("ro"), O_RDWR, 0640));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(::umask(0077), 0077u);
  // Cleared because errno may still hold the error of the directory open above, so that ENOENT can
  // be put down to this call.
  errno = 0;
  EXPECT_FALSE(SafeFile::safesysopen_no_warn_on_fail(fh, at("missing"), O_RDWR, 0640));
  EXPECT_EQ(errno, ENOENT) << "the caller sees the open's error";

  // Without permissions a new file gets 0666 under the caller's mask.
  lock = SafeFile::safesysopen(fh, at("masked"), O_RDWR | O_CREAT);
  ASSERT_TRUE(lock);
  // 0666 & ~0077 = 0600, unlike the explicit 0640 above, which was applied past the mask.
  EXPECT_EQ(quorix_test::mode_of(at("masked")), 0600u);
  EXPECT_TRUE(SafeFile::safeclose(fh, lock));
  EXPECT_EQ(names(), (std::set<std::string>{"masked", "ro", "target"}));
}

TEST_F(SafeFileTest, KernelLockConflictTimesOutAndLeavesNoLockFile) {
  quorix_test::spew(target_, "");
  FileHandle other(::open(target_.c_str(), O_RDONLY));
  // other locks through its own open file description, so the conflict arises within one process.
  // Giving up must also undo the lock file, hence the listing at the end.
  ASSERT_EQ(::flock(other.fileno(), LOCK_EX), 0);
  SafeFile::Local<double> wait(SafeFile::MAX_FLOCK_WAIT, 0.3);
  FileHandle fh;
  auto start = Clock::now();
  EXPECT_THROW(SafeFile::safesysopen(fh, target_, O_RDWR, 0600), Quorix::Exception::Timeout);
  EXPECT_GE(seconds_since(start), 0.3);
  EXPECT_EQ(names(), std::set<std::string>{"target"});
}

TEST_F(SafeFileTest, SafecloseOfAClosedHandleStillReleasesTheLockFile) {
  FileHandle fh;
  SafeFile::Lock lock = SafeFile::safesysopen(fh, target_, O_RDWR | O_CREAT, 0600);
  ASSERT_TRUE(lock);
  fh.close();
  bool ran = false;
  EXPECT_TRUE(SafeFile::safeclose(fh, lock, [&] { ran = std::filesystem::exists(lockfile_); }));
  EXPECT_TRUE(ran) << "the callable runs while the lock is held";
  EXPECT_FALSE(std::filesystem::exists(lockfile_));
}

TEST_F(SafeFileTest, NoPermissionBesideTheTarget) {
  std::filesystem::create_directories(at("ro"));
  std::string file = at("ro/file");
  // The file is given to user 65534, while its directory keeps its owner and has mode 0755: that
  // user can then open the file for writing but not create a lock file beside it.
  quorix_test::spew(file, "data");
  ::chown(file.c_str(), 65534, 65534);
  ::chmod(at("ro").c_str(), 0755);
  ::chmod(dir_.c_str(), 0755);
  // The numbers returned tell the failing step apart; 0 means that the skipping call opened the
  // file and the plain one failed with EACCES.
  EXPECT_EQ(quorix_test::as_nobody([&] {
              FileHandle fh;
              // Allowed to skip the lock file: opens without one.
              SafeFile::Lock lock = SafeFile::safesysopen_skip_dotlock_if_not_root(fh, file, O_RDWR, 0600);
              if (!lock || !lock.is_skipped() || !fh.is_open()) return 1;
              if (!SafeFile::safeclose(fh, lock)) return 2;
              // Not allowed: the lock cannot be made, which is an error.
              try {
                SafeFile::safesysopen(fh, file, O_RDWR, 0600);
                return 3;
              } catch (const Quorix::Exception::IO& e) {
                return e.get("errno") == EACCES ? 0 : 4;
              }
            }),
            0);
}

// Holders that die with the lock held are taken over while others wait; through all the races
// of take-over, at most one process is ever inside.
TEST_F(SafeFileTest, TakeOverRacesNeverLetTwoProcessesIn) {
  const std::string inside = at("inside"), counter = at("counter");
  quorix_test::spew(counter, "0");
  constexpr int kProcs = 10, kRounds = 30;
  auto worker = [&](int id) {
    for (int i = 0; i < kRounds; ++i) {
      auto lock = SafeFile::safelock(target_);
      if (!lock) return 2;
      // O_EXCL makes this a detector: if two processes were inside, the second would find the file
      // and return 3.
      int fd = ::open(inside.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (fd < 0) return 3;  // someone else is inside
      ::close(fd);
      // Reading and rewriting the counter is not atomic, so an overlap could also lose an
      // increment and leave the total short.
      int n = std::stoi(quorix_test::slurp(counter));
      quorix_test::spew(counter, std::to_string(n + 1));
      ::unlink(inside.c_str());
      // Every seventh round of some workers ends the process with the lock still held.
      if (id % 2 == 0 && i % 7 == 6) ::_exit(10 + i);
      SafeFile::safeunlock(*lock);
    }
    return 0;
  };
  std::map<pid_t, std::pair<int, int>> running;  // pid -> (worker id, rounds already done)
  auto start = [&](int id, int done) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(worker(id));
    running[pid] = {id, done};
  };
  for (int id = 0; id < kProcs; ++id) start(id, 0);
  // expected is built from exit codes alone. Each of the 5 even workers dies in its seventh round,
  // as do its three replacements, which makes 4 * 7 = 28; the 5 odd ones finish 30 each. That is
  // 140 + 150 = 290 if nothing goes wrong.
  int expected = 0, bad = 0;
  while (!running.empty()) {
    int status = 0;
    pid_t pid = ::wait(&status);
    auto [id, done] = running[pid];
    running.erase(pid);
    // A child ended by a signal becomes 100, outside the range 10 to 39, and counts as bad.
    int rc = WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    if (rc == 0) {
      expected += kRounds;
    } else if (rc >= 10 && rc < 10 + kRounds) {
      // Code 10 + i says that rounds 0 to i were counted: dying at i = 6 gives 16, and 16 - 10 + 1
      // = 7.
      expected += rc - 10 + 1;
      // A replacement starts at round 0 again; what is handed on is the number of restarts, which
      // ends the chain at the fourth process.
      if (done < 3) start(id, done + 1);  // a replacement carries on, up to three times
    } else {
      ++bad;
    }
  }
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(std::stoi(quorix_test::slurp(counter)), expected);
}

// A lock file the waiter cannot read (a root holder's, mode 0600) is waited for, not polled in a
// busy loop.
TEST_F(SafeFileTest, AnUnreadableLockFileIsWaitedForWithoutSpinning) {
  ::chmod(dir_.c_str(), 0777);
  Holder holder(target_, true);
  ASSERT_TRUE(holder.held());
  // 0044 are the read bits for group and others; with both clear, the waiter below cannot learn
  // the holder's process id from the file.
  ASSERT_EQ(quorix_test::mode_of(lockfile_) & 0044, 0u);
  EXPECT_EQ(quorix_test::as_nobody([&] {
              SafeFile::Local<int> wait(SafeFile::LOCK_WAIT_TIME, 1);
              // The waiter may not examine the target either, so after the wait it takes the
              // lock over; what matters here is how it waited.
              auto lock = SafeFile::safelock(target_);
              if (!lock) return 1;
              rusage ru{};
              ::getrusage(RUSAGE_SELF, &ru);
              double cpu = ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
              std::fprintf(stderr, "cpu %.3f s\n", cpu);
              // About a second of waiting costs next to no processor time when asleep, whereas
              // polling without a pause would burn close to a full second; 0.5 separates the two.
              return cpu < 0.5 ? 0 : 2;
            }),
            0);
}

// Whatever is planted at the path to open: no link followed (its target neither truncated nor
// made), nothing waited on, no lock handed out and no lock file left.
TEST_F(SafeFileTest, APlantedTargetIsNeitherFollowedNorWaitedOn) {
  using quorix_test::Plant;
  struct Open {
    const char* what;
    std::function<SafeFile::Lock(FileHandle&, const std::string&)> open;
  };
  const Open opens[] = {
      {"safeopen <", [](FileHandle& fh, const std::string& p) { return SafeFile::safeopen(fh, "<", p); }},
      {"safeopen >", [](FileHandle& fh, const std::string& p) { return SafeFile::safeopen(fh, ">", p); }},
      {"safeopen +>>", [](FileHandle& fh, const std::string& p) { return SafeFile::safeopen(fh, "+>>", p); }},
      {"safesysopen",
       [](FileHandle& fh, const std::string& p) { return SafeFile::safesysopen(fh, p, O_RDWR | O_CREAT, 0600); }},
  };
  const std::string elsewhere = at("elsewhere");
  for (Plant plant : quorix_test::kPlants)
    for (const auto& o : opens) {
      quorix_test::plant(plant, target_, elsewhere);
      int rc = quorix_test::within_seconds(5, [&] {
        FileHandle fh;
        SafeFile::Lock lock = o.open(fh, target_);
        return lock || fh.is_open() ? 1 : 0;
      });
      EXPECT_EQ(rc, 0) << o.what << " on a " << name_of(plant);
      EXPECT_TRUE(quorix_test::target_untouched(plant, elsewhere)) << o.what << " on a " << name_of(plant);
      for (const auto& name : names())
        EXPECT_TRUE(name == "target" || name == "elsewhere") << name << " left by " << o.what;
    }
  EXPECT_NE(quorix_test::log_text().find("not a regular file"), std::string::npos);
}

// Something planted at the lock file's own name can never be released by a holder: it is
// refused at once (not waited for until the timeout) and left where it is.
TEST_F(SafeFileTest, ALockFileThatIsNotARegularFileIsRefusedAtOnce) {
  using quorix_test::Plant;
  const std::string elsewhere = at("elsewhere");
  for (Plant plant : quorix_test::kPlants) {
    quorix_test::plant(plant, lockfile_, elsewhere);
    int rc = quorix_test::within_seconds(5, [&] {
      try {
        auto lock = SafeFile::safelock(target_);
        return lock ? 1 : 2;
      } catch (const Quorix::Exception::IO& e) {
        std::string text = Quorix::Exception::get_string(e);
        std::fprintf(stderr, "%s\n", text.c_str());
        // 1 means that a lock was handed out, 2 a refusal without an error, 3 an error text that
        // lacks the cause or the path.
        return text.find("not a regular file") != std::string::npos && text.find(lockfile_) != std::string::npos ? 0
                                                                                                                 : 3;
      }
    });
    EXPECT_EQ(rc, 0) << name_of(plant);
    struct stat st;
    EXPECT_EQ(::lstat(lockfile_.c_str(), &st), 0) << name_of(plant) << ": what was planted stays";
    EXPECT_TRUE(quorix_test::target_untouched(plant, elsewhere)) << name_of(plant);
    std::filesystem::remove_all(lockfile_);
    for (const auto& name : names()) EXPECT_EQ(name.find("target.lock-"), std::string::npos) << name;
  }
}

// The temporary names a waiter makes carry its process id (reversed, last): once the waiter is
// gone, the next holder of the lock removes them, and nothing that merely looks alike.
TEST_F(SafeFileTest, TheNextHolderRemovesTheTemporaryNamesOfEndedProcesses) {
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  // The id is written backwards in these names: 1234 would appear as 4321.
  auto rev = [](pid_t pid) {
    std::string s = std::to_string(pid);
    std::reverse(s.begin(), s.end());
    return s;
  };
  const std::string gone = rev(dead), alive = rev(::getpid());
  struct Name {
    std::string name;
    bool removed;
  } cases[] = {
      {"target.lock-8270135547362281-6584087671-" + gone, true},
      {"target.lock-1-2-" + gone, true},
      {"target.lock-8270135547362281-6584087671-" + alive, false},  // its owner still waits
      {"target.lock-1-" + gone, false},
      {"target.lock-1-2-3-" + gone, false},
      {"target.lock-1x-2-" + gone, false},
      {"target.lock--2-" + gone, false},
      {"target-1-2-" + gone, false},  // a new copy of the target during a save: not a lock's
      {"other.lock-1-2-" + gone, false},
      {"target.lock.lock-1-2-" + gone, false},
  };
  // To be removed, a name needs the lock file's own name, exactly two numbers and the reversed id
  // of an ended process. The rows that stay break one of these: too few or too many numbers, 1x,
  // an empty number, another file's name, or an id still alive.
  for (const auto& c : cases) quorix_test::spew(at(c.name), "");
  std::filesystem::create_directory(at("target.lock-3-4-" + gone));  // only files are removed
  auto lock = SafeFile::safelock(target_);
  ASSERT_TRUE(lock);
  // Listed while the lock is held, since the clearing belongs to taking the lock, not to releasing
  // it.
  auto left = names();
  for (const auto& c : cases) EXPECT_EQ(left.count(c.name), c.removed ? 0u : 1u) << c.name;
  EXPECT_EQ(left.count("target.lock-3-4-" + gone), 1u);
  EXPECT_TRUE(SafeFile::safeunlock(*lock));
}

// Waiters killed while they wait leave their temporary names; the next process that takes the
// lock clears them, so that they do not pile up beside a busy file.
TEST_F(SafeFileTest, KilledWaitersLeaveNoTemporaryNamesBehindTheNextHolder) {
  auto temporary_names = [&] {
    std::size_t n = 0;
    for (const auto& name : names()) n += name.rfind("target.lock-", 0) == 0;
    return n;
  };
  std::vector<pid_t> waiters;
  {
    // The holder outlives the waiters inside this block: they are killed before its destructor
    // frees the lock, so none of them can take it and clean up.
    Holder holder(target_, true);
    ASSERT_TRUE(holder.held());
    for (int i = 0; i < 6; ++i) {
      pid_t w = ::fork();
      if (w == 0) {
        // The _exit() after this matters: leaving the block normally would run the copied Holder's
        // destructor, which tells the real holder to let go.
        SafeFile::safelock(target_);
        ::_exit(0);
      }
      waiters.push_back(w);
    }
    for (int i = 0; i < 100 && temporary_names() < 7; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(temporary_names(), 7u) << "the holder's name and one of each waiter";
    for (pid_t w : waiters) ::kill(w, SIGKILL);
    // Reaped too, because a killed process that nobody has waited for still exists for kill(), and
    // its name could then be taken for a live waiter's.
    for (pid_t w : waiters) ::waitpid(w, nullptr, 0);
  }
  ASSERT_EQ(temporary_names(), 6u) << "the killed waiters' names are still there";
  auto lock = SafeFile::safelock(target_);
  ASSERT_TRUE(lock);
  EXPECT_EQ(temporary_names(), 1u) << "only this holder's own";
  EXPECT_TRUE(SafeFile::safeunlock(*lock));
  lock.reset();
  EXPECT_EQ(names(), std::set<std::string>{"target"});
}

}  // namespace
