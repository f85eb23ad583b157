/*
 * Runs the locking JSON state file through its whole life: opening, reading, changing, saving and
 * closing, then through failures, kills and competing processes. A writer holds a lock file beside
 * the state file from its construction until it is closed or destroyed, and a reader looks at the
 * same path on its own. Most checks therefore compare the file's bytes, mode or inode and the
 * names left in the directory, not only the returned values. Forked children supply the other
 * processes. Some cases change owner or mount a file system, so they need root.
 */
#include "Quorix/Transaction/File/JSON.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <random>
#include <stdexcept>

#include "Quorix/Exception.hpp"
#include "Quorix/FileTestSupport.hpp"
#include "Quorix/Locale.hpp"
#include "Quorix/Transaction/File/JSONReader.hpp"
#include "Quorix/Umask.hpp"
#include "support/Planted.hpp"

namespace {

using Quorix::Value;
using Quorix::Transaction::File::JSON;
using Quorix::Transaction::File::JSONReader;
using Quorix::Transaction::File::SaveOptions;
using quorix_test::FileTest;
using quorix_test::mode_of;
using quorix_test::slurp;
using quorix_test::spew;
using Clock = std::chrono::steady_clock;

class TransactionJSON : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    path_ = at("state.json");
  }
  // Nothing but the state file may remain: no lock file, no temporary copy.
  void ExpectOnlyStateFile() { EXPECT_EQ(names(), std::set<std::string>{"state.json"}); }
  std::string path_;
};

// Reaches the base's save, to give it a writer of the test's own.
class ProbeJSON : public JSON {
 public:
  using JSON::JSON;
  // The options go to the base as they are, so the caller has to set write_cr; the save calls of
  // JSON are used elsewhere without it.
  bool save_with(SaveOptions o) { return _save_or_die(std::move(o)); }
};

TEST_F(TransactionJSON, NewFileIsCreatedWith0600AndSavedDurably) {
  // With an empty umask no permission bit is masked away, so the 0600 found below comes from the
  // writer and not from the environment of the test run.
  Quorix::Umask mask{0};
  {
    JSON txn({.path = path_});
    EXPECT_TRUE(txn.get_data().is_null());
    txn.set_data({{"challenge", "abc"}, {"expires", 300}});
    EXPECT_TRUE(txn.save_and_close_or_die());
    EXPECT_TRUE(txn.close_or_die()) << "a second close does nothing";
  }
  EXPECT_EQ(mode_of(path_), 0600u);
  EXPECT_EQ(Value::parse(slurp(path_)), (Value{{"challenge", "abc"}, {"expires", 300}}));
  // The writer's scope has ended, so this reads what reached the file and not data still held in
  // memory.
  JSONReader reader({.path = path_});
  EXPECT_EQ(reader.get_data()["challenge"], "abc");
  ExpectOnlyStateFile();
}

TEST_F(TransactionJSON, WriterKeepsItsLocksUntilClosedAndSavesRepeatedly) {
  JSON txn({.path = path_, .permissions = 0640});
  EXPECT_TRUE(std::filesystem::exists(path_ + ".lock"));
  for (int i = 1; i <= 3; ++i) {
    // Each round saves through the same open writer, so a save must leave it usable and still
    // locked for the next one.
    txn.set_data({{"n", i}});
    EXPECT_TRUE(txn.save_or_die());
    EXPECT_EQ(Value::parse(slurp(path_))["n"], i);
    // The mode is checked after each save, since a save that puts a new file in place has to give
    // it the mode again.
    EXPECT_EQ(mode_of(path_), 0640u);
  }
  EXPECT_TRUE(txn.close_or_die());
  // An empty path marks the writer as closed.
  EXPECT_TRUE(txn.get_path().empty());
  ExpectOnlyStateFile();
}

TEST_F(TransactionJSON, RestoreOriginalPermissionsKeepsTheFilesMode) {
  spew(path_, "{}");
  ::chmod(path_.c_str(), 0644);
  // Both ways of opening an existing file are tried, with and without the flag that may create it.
  // The mode must hold from the opening on, as well as after the save.
  for (int flags : {O_CREAT, 0}) {
    JSON txn({.path = path_, .sysopen_flags = flags, .restore_original_permissions = true});
    EXPECT_EQ(mode_of(path_), 0644u);
    txn.set_data({{"k", "v"}});
    txn.save_and_close_or_die();
    EXPECT_EQ(mode_of(path_), 0644u) << flags;
  }
  // The same 0644 file drops to 0600 on opening alone, before any save.
  JSON plain({.path = path_});
  EXPECT_EQ(mode_of(path_), 0600u) << "without the option the file gets the permissions asked for";
}

TEST_F(TransactionJSON, OptionsAreChecked) {
  EXPECT_THROW(JSON({.path = ""}), std::runtime_error);
  // The shortest lock wait accepted is 30: 29 throws and 30 passes.
  EXPECT_THROW(JSON({.path = path_, .lock_waittime = 29}), std::runtime_error);
  EXPECT_NO_THROW(JSON({.path = path_, .lock_waittime = 30}));
  // The accepted opening above created the file, so it has to go before the missing-file cases.
  std::filesystem::remove(path_);
  // Without O_CREAT a missing file is not created. open() reports this with a null pointer, while
  // the constructor, having no result to give, throws. Neither may leave a lock file, which the
  // empty directory shows.
  EXPECT_EQ(JSON::open({.path = path_, .sysopen_flags = 0}), nullptr);
  EXPECT_THROW(JSON({.path = path_, .sysopen_flags = 0}), Quorix::Exception::IO);
  EXPECT_TRUE(names().empty());
}

TEST_F(TransactionJSON, DocumentsOfEveryKindRoundTrip) {
  struct Case {
    std::string in;
    Value data;
    std::string out;
  } cases[] = {
      {"", nullptr, "null"},
      {"null", nullptr, "null"},
      {"\"a string\"", "a string", "\"a string\""},
      {"42", 42, "42"},
      {"[1,{\"b\":2,\"a\":1}]", Value::array({1, {{"a", 1}, {"b", 2}}}), "[1,{\"a\":1,\"b\":2}]"},
  };
  for (const auto& c : cases) {
    spew(path_, c.in);
    {
      // The reader has its own scope and is gone before the writer opens the same file.
      JSONReader reader({.path = path_});
      EXPECT_EQ(reader.get_data(), c.data) << c.in;
    }
    JSON txn({.path = path_});
    EXPECT_EQ(txn.get_data(), c.data) << c.in;
    // get_data has loaded the document, so this save does write: an empty file becomes "null", and
    // {"b":2,"a":1} comes back with its keys sorted.
    txn.save_canonical_or_die();
    EXPECT_EQ(slurp(path_), c.out) << c.in;
  }
  JSON txn({.path = path_});
  txn.set_data({{"z", 1}, {"a", {{"y", 2}, {"b", 3}}}});
  txn.save_pretty_canonical_or_die();
  std::string pretty = slurp(path_);
  EXPECT_NE(pretty.find('\n'), std::string::npos);
  // The keys were given as z before a and y before b, so these positions show sorting on the outer
  // and on the inner level.
  EXPECT_LT(pretty.find("\"a\""), pretty.find("\"z\""));
  EXPECT_LT(pretty.find("\"b\""), pretty.find("\"y\""));
}

TEST_F(TransactionJSON, AMissingFileReadsAsNullAndIsNotCreated) {
  JSONReader reader({.path = path_});
  EXPECT_TRUE(reader.get_data().is_null());
  EXPECT_TRUE(names().empty());
  EXPECT_THROW(JSONReader({.path = ""}), std::runtime_error);
}

// Whatever is planted at the state file's path, the writer and the reader refuse it at once
// with the path in the error: a link's target is neither read, truncated, created nor given
// the state file's mode, a FIFO is not waited on.
TEST_F(TransactionJSON, APlantedPathIsRefusedNotFollowedOrWaitedOn) {
  using quorix_test::Plant;
  const std::string elsewhere = at("elsewhere");
  for (Plant plant : quorix_test::kPlants) {
    quorix_test::plant(plant, path_, elsewhere);
    // Gives 0 when the opening throws an error that names the path, 2 when the error lacks it and
    // 1 when nothing is thrown. The time limit is for the FIFO, where a plain open waits for the
    // other end.
    auto refused = [&](const std::function<void()>& open) {
      return quorix_test::within_seconds(5, [&] {
        try {
          open();
        } catch (const Quorix::Exception& e) {
          return Quorix::Exception::get_string(e).find(path_) != std::string::npos ? 0 : 2;
        }
        return 1;
      });
    };
    EXPECT_EQ(refused([&] { JSON txn({.path = path_}); }), 0) << "writer on a " << name_of(plant);
    // This option makes the writer take over an existing mode, so it is tried separately: it must
    // not take the mode from a link's target.
    EXPECT_EQ(refused([&] { JSON txn({.path = path_, .restore_original_permissions = true}); }), 0)
        << "writer keeping the mode on a " << name_of(plant);
    if (plant != Plant::dangling_link) {  // it names no file: nothing to read, as for a missing one
      EXPECT_EQ(refused([&] { JSONReader reader({.path = path_}); }), 0) << "reader on a " << name_of(plant);
    }
    EXPECT_TRUE(quorix_test::target_untouched(plant, elsewhere)) << name_of(plant);
    // Only the planted entry and its target may be there, so a lock file left by a refused opening
    // fails the test.
    for (const auto& name : names())
      EXPECT_TRUE(name == "state.json" || name == "elsewhere") << name << " left beside a " << name_of(plant);
  }
  // A link to nothing reads as null, like a missing file, and reading through it must not create
  // the target.
  quorix_test::plant(Plant::dangling_link, path_, elsewhere);
  EXPECT_TRUE(JSONReader({.path = path_}).get_data().is_null());
  EXPECT_TRUE(quorix_test::target_untouched(Plant::dangling_link, elsewhere));
}

TEST_F(TransactionJSON, InvalidJSONNamesThePath) {
  // The document stops after the colon, so the parser meets the end of the input where it needs a
  // value.
  spew(path_, "{\"broken\": ");
  try {
    JSONReader reader({.path = path_});
    FAIL();
  } catch (const Quorix::Exception& e) {
    EXPECT_NE(Quorix::Exception::get_string(e).find(path_), std::string::npos);
  }
  // Opening a writer does not parse the content. The error comes with get_data, and the writer can
  // still be closed afterwards, leaving the broken bytes as they were.
  JSON txn({.path = path_});
  EXPECT_THROW(txn.get_data(), Quorix::Exception);
  EXPECT_TRUE(txn.close_or_die());
  EXPECT_EQ(slurp(path_), "{\"broken\": ");
}

TEST_F(TransactionJSON, AnUnsavedWriterChangesNothingAndReleasesItsLock) {
  spew(path_, "{\"v\":1}");
  {
    JSON txn({.path = path_});
    // The new data lives only in the writer. The end of the scope drops it and frees the lock,
    // which the second writer below needs.
    txn.set_data({{"v", 2}});
  }
  EXPECT_EQ(slurp(path_), "{\"v\":1}");
  ExpectOnlyStateFile();
  JSON again({.path = path_});
  auto outcome = again.abort();
  EXPECT_TRUE(outcome.ok);
}

TEST_F(TransactionJSON, ASaveWithoutDataLoadedOrSetKeepsTheContent) {
  spew(path_, "{\"keep\":1}");
  {
    JSON txn({.path = path_});
    // The first save has nothing to write and still reports success. get_data then loads the
    // document from the file, so the closing save has data and writes the same content back.
    EXPECT_TRUE(txn.save_or_die());
    EXPECT_EQ(txn.get_data(), Value({{"keep", 1}}));
    EXPECT_TRUE(txn.save_and_close_or_die());
  }
  EXPECT_EQ(Value::parse(slurp(path_)), Value({{"keep", 1}}));
  ExpectOnlyStateFile();
}

// With nothing loaded or set there is nothing to write: every kind of save leaves the file as
// it is, byte for byte and in place, whatever it holds.
TEST_F(TransactionJSON, ASaveWithNothingLoadedOrSetLeavesTheFileAsItIs) {
  using Save = bool (*)(JSON&);
  // The lambdas capture nothing, so they convert to plain function pointers and one table can hold
  // the different calls.
  const std::pair<const char*, Save> saves[] = {
      {"save_or_die", [](JSON& t) { return t.save_or_die(); }},
      {"save_canonical_or_die", [](JSON& t) { return t.save_canonical_or_die(); }},
      {"save_pretty_canonical_or_die", [](JSON& t) { return t.save_pretty_canonical_or_die(); }},
      {"save at an offset", [](JSON& t) { return t.save_or_die({.offset = 2}); }},
      {"save", [](JSON& t) { return t.save().ok; }},
      {"save_and_close_or_die", [](JSON& t) { return t.save_and_close_or_die(); }},
  };
  // These contents would show a needless parse or rewrite: the broken one would throw, the empty
  // one would turn into "null" and the spaced one would lose its spacing.
  const std::string contents[] = {"", "{\"broken\": ", "{ \"b\" : 1,\n  \"a\" : [ 2 ] }\n", "null"};
  for (const auto& content : contents) {
    for (const auto& [name, save] : saves) {
      spew(path_, content);
      struct stat before {};
      ASSERT_EQ(::stat(path_.c_str(), &before), 0);
      {
        JSON txn({.path = path_});
        EXPECT_TRUE(save(txn)) << name << " of " << content;
      }
      struct stat st {};
      ASSERT_EQ(::stat(path_.c_str(), &st), 0);
      // The same inode means the file was not replaced by a renamed copy, which equal bytes alone
      // would not show.
      EXPECT_EQ(st.st_ino, before.st_ino) << name << " of " << content;
      EXPECT_EQ(slurp(path_), content) << name;
      ExpectOnlyStateFile();
    }
  }
}

// A lock that was not obtained without a system error (the locked open refuses a name with a
// control character) says so in the reader's language, as the rest of its text is.
TEST_F(TransactionJSON, ALockNotObtainedIsSaidInTheReadersLanguage) {
  ::setenv("HTTP_COOKIE", "session_locale=de", 1);
  Quorix::Locale::lh();  // installs the phrase formatter of the exception tree
  const std::string bad = at("state\x01.json");
  try {
    // A leftover errno from an earlier call could pass for the cause of the failure, and the text
    // would then name a system error.
    errno = 0;
    JSON txn({.path = bad});
    ADD_FAILURE() << "a name the locked open refuses";
  } catch (const Quorix::Exception::IO& e) {
    EXPECT_EQ(Quorix::Exception::get_string_no_id(e), "Das System konnte die Datei „" + bad +
                                                          "“ wegen eines Fehlers nicht öffnen: Das System konnte die "
                                                          "Sperre der Datei nicht erhalten.");
  }
  EXPECT_TRUE(names().empty());
  ::unsetenv("HTTP_COOKIE");
}

TEST_F(TransactionJSON, AConstructorFailingAfterTheLockReleasesIt) {
  ::chmod(dir_.c_str(), 0777);
  ::chmod(dir_.parent_path().c_str(), 0755);
  // Open for writing, but not the user's to give mode 0600: the fix after locking fails.
  spew(path_, "{}");
  ::chmod(path_.c_str(), 0666);
  // Mode 0666 lets the other user open the file for writing, but only its owner or root may change
  // the mode. Result 1 means the opening succeeded, 2 that a lock file was in the way and 3 that
  // one was left behind.
  EXPECT_EQ(quorix_test::as_nobody([&] {
              for (int attempt = 0; attempt < 2; ++attempt) {
                try {
                  JSON txn({.path = path_});
                  return 1;
                } catch (const Quorix::Exception& e) {
                  // The second attempt fails the same way, not on a lock file of the first.
                  if (Quorix::Exception::get_string(e).find("File exists") != std::string::npos) return 2;
                } catch (const std::exception& e) {
                  if (std::string(e.what()).find("File exists") != std::string::npos) return 2;
                }
                if (std::filesystem::exists(path_ + ".lock")) return 3;
              }
              return 0;
            }),
            0);
  ExpectOnlyStateFile();
}

TEST_F(TransactionJSON, AForkedChildNeverReleasesItsParentsWriter) {
  // The writer is held by pointer so that the child can destroy its copy at a chosen moment.
  auto txn = JSON::open({.path = path_});
  ASSERT_TRUE(txn);
  // The fork copies the writer object, but the lock still belongs to the parent. Destroying the
  // copy must not remove the lock file, or another process could start writing beside the parent.
  EXPECT_EQ(quorix_test::in_child([&] {
              txn.reset();
              return 0;
            }),
            0);
  EXPECT_TRUE(std::filesystem::exists(path_ + ".lock"));
  // The parent's writer must still work after the child has gone, up to a normal close that
  // removes the lock.
  txn->set_data({{"v", 1}});
  EXPECT_TRUE(txn->save_and_close_or_die());
  ExpectOnlyStateFile();
}

TEST_F(TransactionJSON, AFailedSaveStillClosesAndReportsTheSaveError) {
  spew(path_, "{\"v\":1}");
  ProbeJSON txn({.path = path_});
  txn.set_data({{"v", 2}});
  SaveOptions refuse;
  // The check turns down whatever content it is given, so the save fails without any fault of the
  // file system.
  refuse.validate_cr = [](const std::string&) { return false; };
  // The non-throwing form.
  auto outcome = txn.save(refuse);
  EXPECT_FALSE(outcome.ok);
  EXPECT_NE(outcome.error.find("refused"), std::string::npos);
  EXPECT_EQ(slurp(path_), "{\"v\":1}");

  bool between_saw_error = false;
  // The callback receives the save's exception, or null if there was none. It only notes which, as
  // the pointer is not kept beyond the call.
  refuse.do_between = [&](const std::exception* e) { between_saw_error = e != nullptr; };
  // The save's error reaches the caller only after the close has been done: the writer is no
  // longer open and the lock file is gone.
  EXPECT_THROW(txn.save_and_close_or_die(refuse), std::runtime_error);
  EXPECT_TRUE(between_saw_error);
  EXPECT_FALSE(txn.is_open());
  EXPECT_EQ(slurp(path_), "{\"v\":1}");
  ExpectOnlyStateFile();
}

TEST_F(TransactionJSON, SaveTimesAreApplied) {
  ProbeJSON txn({.path = path_});
  txn.set_data({{"v", 1}});
  SaveOptions o;
  // save_with goes straight to the base, which needs a function that writes the content; this is
  // the JSON class's own.
  o.write_cr = &JSON::_writer;
  o.mtime = 1000000000;
  txn.save_with(o);
  struct stat st;
  ::stat(path_.c_str(), &st);
  EXPECT_EQ(st.st_mtime, 1000000000);
  SaveOptions later;
  later.write_cr = &JSON::_writer;
  // The file's time is in 2001 and this minimum lies in 2096, later than now, so the save has to
  // raise the time to it. The value also exceeds a signed 32-bit number.
  later.minimum_mtime = 4000000000;
  txn.save_with(later);
  ::stat(path_.c_str(), &st);
  EXPECT_EQ(st.st_mtime, 4000000000);
}

TEST_F(TransactionJSON, InPlaceSaveWritesFromTheOffsetWithSignalsHeldBack) {
  // The save keeps the first 3 bytes, [1], writes the 5 bytes of "abc" with its quotes after them
  // and cuts off the rest.
  spew(path_, "[1]     trailing garbage");
  int status = quorix_test::in_child([&] {
    ProbeJSON txn({.path = path_});
    txn.set_data("abc");
    SaveOptions o;
    o.offset = 3;
    o.write_cr = [](Quorix::Transaction::File::Base& object, off_t) {
      // A termination request in the middle of the write waits for the write to finish.
      ::kill(::getpid(), SIGTERM);
      return JSON::_writer(object, 0);
    };
    txn.save_with(o);
    return 0;  // not reached: the deferred SIGTERM is delivered after the save
  });
  // 128 plus the signal number stands for a death by that signal, here 143. A result of 0 would
  // mean that the signal was lost.
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_EQ(slurp(path_), "[1]\"abc\"");
}

TEST_F(TransactionJSON, OwnershipIsGivenToTheFileAndItsCopies) {
  // Giving a file to another user needs root. The owner is checked after the opening and again
  // after the save, since a copy put in place starts out with the owner of the process.
  JSON txn({.path = path_, .ownership = std::make_pair(uid_t{65534}, gid_t{65534})});
  struct stat st;
  ::stat(path_.c_str(), &st);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  txn.set_data({{"v", 1}});
  txn.save_and_close_or_die();
  ::stat(path_.c_str(), &st);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// ---- Reliability ----

TEST_F(TransactionJSON, ConcurrentIncrementsLoseNothing) {
  // 32 processes adding 200 each must end at 6400. If two of them read 10 and both wrote 11, the
  // total would come out short.
  constexpr int kProcs = 32, kEach = 200;
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, so it never returns into the test runner it was forked from.
    if (pid == 0) {
      int rc = 0;
      try {
        for (int i = 0; i < kEach; ++i) {
          JSON txn({.path = path_});
          Value& d = txn.get_data();
          // The number is copied out first, because d refers to the writer's own data, which
          // set_data then replaces.
          int n = d.is_null() ? 0 : d["count"].get<int>();
          txn.set_data({{"count", n + 1}});
          txn.save_and_close_or_die();
        }
      } catch (const std::exception& e) {
        std::fprintf(stderr, "child: %s\n", e.what());
        rc = 1;
      }
      ::_exit(rc);
    }
    kids.push_back(pid);
  }
  for (pid_t k : kids) {
    int status = 0;
    ::waitpid(k, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(Value::parse(slurp(path_))["count"], kProcs * kEach);
  ExpectOnlyStateFile();
}

TEST_F(TransactionJSON, AWriterKilledDuringSavesLeavesAWholeDocumentAndItsLockIsTakenOver) {
  // The fixed seed repeats the same delays in every run, though the point in a save that a kill
  // hits still varies.
  std::mt19937 rng(12345);
  // The padding makes each write longer, so a kill is likelier to land inside one, and a document
  // cut short shows up as a wrong length.
  std::string pad(20000, 'p');
  {
    JSON txn({.path = path_});
    txn.set_data({{"gen", 0}, {"pad", pad}});
    txn.save_and_close_or_die();
  }
  long last_gen = 0;
  for (int round = 0; round < 100; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The loop has no end of its own. SIGKILL stops it without running a destructor, so the lock
      // file may stay behind.
      for (;;) {
        JSON txn({.path = path_});
        Value d = txn.get_data();
        txn.set_data({{"gen", d["gen"].get<long>() + 1}, {"pad", pad}});
        txn.save_and_close_or_die();
      }
    }
    ::usleep(std::uniform_int_distribution<int>(0, 15000)(rng));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    // The file is read directly, before a new writer opens it, so this is exactly what the killed
    // process left.
    Value doc = Value::parse(slurp(path_));
    ASSERT_TRUE(doc.is_object()) << round;
    ASSERT_EQ(doc["pad"], pad) << round;
    long gen = doc["gen"].get<long>();
    // Equal is allowed: with a delay near zero the child dies before its first save. A lower
    // number would mean that a finished save was undone.
    EXPECT_GE(gen, last_gen) << round;
    last_gen = gen;

    auto start = Clock::now();
    JSON next({.path = path_});
    // The holder of the lock is dead, so the new writer must take it over at once instead of
    // sitting out the waiting time of 30 or more.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.0) << round;
    EXPECT_EQ(next.get_data()["gen"], gen);
    next.close_or_die();
  }
  EXPECT_FALSE(std::filesystem::exists(path_ + ".lock"));
}

TEST_F(TransactionJSON, AReaderDuringSavesNeverSeesAPartialDocument) {
  // The two documents differ in length and in keys, so a mixture or a cut version equals neither
  // of them.
  const Value a = {{"doc", "a"}, {"pad", std::string(3000, 'a')}};
  const Value b = {{"doc", "b"}, {"list", Value::array({1, 2, 3})}, {"pad", std::string(9000, 'b')}};
  {
    JSON txn({.path = path_});
    txn.set_data(a);
    txn.save_and_close_or_die();
  }
  pid_t writer = ::fork();
  if (writer == 0) {
    for (int i = 0; i < 1000; ++i) {
      JSON txn({.path = path_});
      // Round 0 writes b over the a saved above, and each later round switches, so every save
      // changes the content.
      txn.set_data(i % 2 ? a : b);
      txn.save_and_close_or_die();
    }
    ::_exit(0);
  }
  int reads = 0, bad = 0;
  for (;;) {
    int status;
    // The writer's end is noted before the read, so one more read follows the last save before the
    // loop stops.
    bool done = ::waitpid(writer, &status, WNOHANG) == writer;
    JSONReader reader({.path = path_});
    const Value& d = reader.get_data();
    ++reads;
    if (d != a && d != b) ++bad;
    if (done) break;
  }
  EXPECT_EQ(bad, 0) << "of " << reads << " reads";
  // A handful of reads would say little about reading during saves.
  EXPECT_GT(reads, 10);
}

TEST_F(TransactionJSON, ASaveIntoAFullFileSystemFailsAndKeepsTheOldContent) {
  std::string small = at("small");
  std::filesystem::create_directories(small);
  // The small document fits into 64 KiB and the 200000 bytes below do not, so the disk fills up in
  // the middle of a save. Mounting needs root.
  ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k"), 0);
  std::string path = small + "/state.json";
  {
    JSON txn({.path = path});
    txn.set_data({{"v", "old"}});
    txn.save_and_close_or_die();
  }
  std::string old = slurp(path);
  JSON txn({.path = path});
  txn.set_data({{"v", std::string(200000, 'n')}});
  EXPECT_THROW(txn.save_or_die(), Quorix::Exception::IO);
  EXPECT_EQ(slurp(path), old);
  // The failed save left the writer open with its data, so a second try fails the same way. This
  // form returns the error text instead of throwing, and it closes the writer.
  auto outcome = txn.save_and_close(SaveOptions{});
  EXPECT_FALSE(outcome.ok);
  EXPECT_NE(outcome.error.find("No space left"), std::string::npos) << outcome.error;
  EXPECT_EQ(slurp(path), old);
  std::set<std::string> left;
  // Neither the lock file nor a half-written copy may remain to take up the scarce space.
  for (auto& e : std::filesystem::directory_iterator(small)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, std::set<std::string>{"state.json"});
  ::umount2(small.c_str(), MNT_DETACH);
}

TEST_F(TransactionJSON, PermissionBranchesAsAnUnprivilegedUser) {
  ::chmod(dir_.c_str(), 0777);
  ::chmod(dir_.parent_path().c_str(), 0755);
  // A file of the user whose mode forbids writing: fixed through a read-only handle, then opened.
  std::string own = at("own.json");
  spew(own, "{\"v\":1}");
  ::chown(own.c_str(), 65534, 65534);
  ::chmod(own.c_str(), 0400);
  // A file of root: no way in, an error naming the file, and no lock file left behind.
  std::string roots = at("root.json");
  spew(roots, "{}");
  ::chmod(roots.c_str(), 0600);
  // Each result but 0 names one broken step: 1 wrong content, 2 root's file opened, 3 an error
  // without the right errno or path, 4 a lock file left behind.
  EXPECT_EQ(quorix_test::as_nobody([&] {
              {
                // The owner may change the mode even of a file he cannot write, so 0400 becomes
                // the default 0600, which the last check finds.
                JSON txn({.path = own});
                if (txn.get_data()["v"] != 1) return 1;
                txn.set_data({{"v", 2}});
                txn.save_and_close_or_die();
              }
              try {
                JSON txn({.path = roots});
                return 2;
              } catch (const Quorix::Exception::IO& e) {
                if (e.get("errno") != EACCES || e.get("path") != roots) return 3;
              }
              return std::filesystem::exists(roots + ".lock") ? 4 : 0;
            }),
            0);
  EXPECT_EQ(Value::parse(slurp(own))["v"], 2);
  EXPECT_EQ(mode_of(own), 0600u);
}

}  // namespace
