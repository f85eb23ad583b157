/*
 * Runs the file and pipe wrappers on real files in the fixture's directory and on real child
 * processes, and checks both their results and the exceptions they throw. Failures are expected as
 * Quorix::Exception::IO objects whose fields, such as errno, path, mode or command, describe the
 * failed call. One global object calls exists before main and stores what happened, and a later
 * test reads that record.
 */
#include "Quorix/Autodie.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "Quorix/FileTestSupport.hpp"
#include "Quorix/Exception.hpp"

namespace {

namespace Autodie = Quorix::Autodie;
using Quorix::FileHandle;
using quorix_test::FileTest;

// What exists did when an initialiser of this program called it (before main).
struct AtStart {
  std::string outcome;
  AtStart() {
    // Nothing may escape here: an exception that leaves the initialiser of a global object ends
    // the program before a test can run. StatError comes first because the std::exception handler
    // would otherwise take it, and the prefix there keeps any other failure from matching the
    // expected text.
    try {
      outcome = Autodie::exists("/") ? "exists" : "missing";
    } catch (const Quorix::Exception::IO::StatError& e) {
      outcome = Quorix::text(e.get("error"));
    } catch (const std::exception& e) {
      outcome = std::string("other error: ") + e.what();
    }
  }
} at_start;

class AutodieTest : public FileTest {};

TEST_F(AutodieTest, ExistsTellsMissingFromUnreachable) {
  // The link points at a name that is never created. exists follows it and answers false, while
  // exists_nofollow looks at the link itself and answers true.
  ASSERT_EQ(::symlink(at("nowhere").c_str(), at("dangling").c_str()), 0);
  quorix_test::spew(at("f"), "x");
  EXPECT_TRUE(Autodie::exists(at("f")));
  EXPECT_FALSE(Autodie::exists(at("missing")));
  EXPECT_FALSE(Autodie::exists(at("dangling")));
  EXPECT_TRUE(Autodie::exists_nofollow(at("dangling")));
  EXPECT_FALSE(Autodie::exists_nofollow(at("missing")));

  // The directory starts as 0700 so that a file can be put in it, then drops to 0600, which has no
  // search permission. The directories above it are opened to 0777 so that the lookup fails at
  // closed and not earlier.
  ASSERT_EQ(::mkdir(at("closed").c_str(), 0700), 0);
  quorix_test::spew(at("closed/inner"), "x");
  ::chmod(at("closed").c_str(), 0600);
  ::chmod(dir_.c_str(), 0777);
  ::chmod(dir_.parent_path().c_str(), 0777);
  std::string inner = at("closed/inner");
  // The check runs as another user because root passes permission checks. The result tells the
  // outcomes apart: 0 is the expected EACCES with the path, 1 means exists returned, and 2 is an
  // IO error with other fields.
  EXPECT_EQ(quorix_test::as_nobody([&] {
              try {
                Autodie::exists(inner);
                return 1;
              } catch (const Quorix::Exception::IO& e) {
                return e.get("errno") == EACCES && e.get("path") == inner ? 0 : 2;
              }
            }),
            0);
}

TEST_F(AutodieTest, StatNamesThePathOnlyForPaths) {
  // A default-constructed handle has no open descriptor, so the status call fails with EBADF and
  // there is no path to report.
  FileHandle closed;
  try {
    Autodie::stat(closed);
    FAIL();
  } catch (const Quorix::Exception::IO& e) {
    EXPECT_EQ(e.get("errno"), EBADF);
    EXPECT_TRUE(e.get("path").is_null());
  }
  try {
    Autodie::stat(at("missing"));
    FAIL();
  } catch (const Quorix::Exception::IO& e) {
    EXPECT_EQ(e.get("errno"), ENOENT);
    EXPECT_EQ(e.get("path"), at("missing"));
  }
}

TEST_F(AutodieTest, EveryFunctionKeepsTheCallersErrno) {
  quorix_test::spew(at("f"), "x");
  FileHandle fh;
  struct Step {
    const char* name;
    std::function<void()> call;
  } steps[] = {
      {"exists missing", [&] { Autodie::exists(at("missing")); }},
      {"stat missing", [&] { Autodie::stat(at("missing")); }},
      {"open missing", [&] { Autodie::open(fh, "<", at("missing")); }},
      {"open ok", [&] { Autodie::open(fh, "<", at("f")); }},
      {"unlink missing", [&] { Autodie::unlink_if_exists(at("missing")); }},
      {"rename missing", [&] { Autodie::rename_if_exists(at("missing"), at("m2")); }},
      {"chmod missing", [&] { Autodie::chmod(0600, at("missing")); }},
      {"print closed", [&] { Autodie::print(FileHandle(), "x"); }},
  };
  for (const auto& s : steps) {
    // errno is set to a marker before each call and must still hold it afterwards, whether the
    // call succeeded, returned false or threw. The exception itself does not matter here, so it is
    // dropped.
    errno = 12345;
    try {
      s.call();
    } catch (const std::exception&) {
    }
    EXPECT_EQ(errno, 12345) << s.name;
  }
}

TEST_F(AutodieTest, OpenModesAndTheirFailures) {
  FileHandle fh;
  EXPECT_EQ(Autodie::open(fh, ">", at("w")), 1);
  Autodie::print(fh, "one", "two");
  Autodie::close(fh, at("w"));
  Autodie::open(fh, ">>", at("w"));
  // print adds neither separators nor a line end, and the append mode keeps the earlier text:
  // onetwo from the first handle plus this newline gives the content checked below.
  Autodie::print(fh, "\n");
  Autodie::close(fh);
  EXPECT_EQ(quorix_test::slurp(at("w")), "onetwo\n");
  Autodie::open(fh, "<", at("w"));
  // The close-on-exec flag keeps the descriptor from leaking into programs that a child process
  // starts.
  EXPECT_EQ(::fcntl(fh.fileno(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

  try {
    Autodie::open(fh, "<", at("missing"));
    FAIL();
  } catch (const Quorix::Exception::IO& e) {
    EXPECT_EQ(e.get("mode"), "<");
    EXPECT_EQ(e.get("path"), at("missing"));
    EXPECT_EQ(e.get("errno"), ENOENT);
    EXPECT_EQ(e.get("immutable"), 0);
    EXPECT_EQ(e.get("append_only"), 0);
  }
  // These are refused as wrong arguments: an empty mode, a read without a path and an unknown
  // mode.
  EXPECT_THROW(Autodie::open(fh, "", at("w")), std::runtime_error);
  EXPECT_THROW(Autodie::open(fh, "<", std::nullopt), std::runtime_error);
  EXPECT_THROW(Autodie::open(fh, "<<", at("w")), std::runtime_error);
  // A path is never cut short at a NUL byte.
  EXPECT_THROW(Autodie::open(fh, "<", at("w") + std::string("\0.x", 3)), Quorix::Exception::IO);
}

TEST_F(AutodieTest, PipeRunsTheCommandWithoutAShell) {
  FileHandle fh;
  // Each list item reaches echo as one unchanged argument, so the variable, the semicolon and the
  // backquotes come back literally.
  ASSERT_GT(Autodie::open(fh, "-|", "/bin/echo", {"$HOME", "a;b", "`id`"}), 0);
  std::string out(256, '\0');
  // The read blocks until echo has written. The buffer is then cut to the bytes received, and a
  // failed read leaves it empty.
  ssize_t n = ::read(fh.fileno(), out.data(), out.size());
  out.resize(n > 0 ? n : 0);
  EXPECT_EQ(out, "$HOME a;b `id`\n");
  EXPECT_TRUE(Autodie::close(fh));

  // A command given as one string is split at white space but still not run by a shell: the three
  // spaces become one, and the semicolon stays part of the last word.
  ASSERT_GT(Autodie::open(fh, "-|", "/bin/echo one   two;three"), 0);
  out.assign(256, '\0');
  n = ::read(fh.fileno(), out.data(), out.size());
  out.resize(n > 0 ? n : 0);
  EXPECT_EQ(out, "one two;three\n");
  Autodie::close(fh);

  try {
    // The failed start is reported by open itself in the calling process, not later by read or
    // close.
    Autodie::open(fh, "-|", "/no/such/program", {"x"});
    FAIL();
  } catch (const Quorix::Exception::IO& e) {
    EXPECT_EQ(e.get("command"), "/no/such/program");
    EXPECT_EQ(e.get("errno"), ENOENT);
  }
  // A command that fails makes its close fail.
  Autodie::open(fh, "-|", "/bin/false", {});
  EXPECT_THROW(Autodie::close(fh, "false"), Quorix::Exception::IO);
}

TEST_F(AutodieTest, PipeWithoutACommandForks) {
  FileHandle fh;
  long pid = Autodie::open(fh, "-|", std::nullopt);
  // Without a command, open returns twice, as fork does: 0 in the child, whose standard output
  // feeds the parent's handle. The child has to leave through _exit, or it would go on to run the
  // remaining tests.
  if (pid == 0) {
    ::write(1, "from child", 10);
    ::_exit(0);
  }
  std::string out(64, '\0');
  ssize_t n = ::read(fh.fileno(), out.data(), out.size());
  out.resize(n > 0 ? n : 0);
  EXPECT_EQ(out, "from child");
  EXPECT_TRUE(Autodie::close(fh));
}

TEST_F(AutodieTest, UnlinkAndRenameIfExists) {
  quorix_test::spew(at("a"), "x");
  EXPECT_TRUE(Autodie::rename_if_exists(at("a"), at("b")));
  EXPECT_FALSE(Autodie::rename_if_exists(at("a"), at("c")));
  // Only a missing source gives false. Here the source exists and the target directory is missing,
  // which is an error although the system reports ENOENT for both. The source stays in place for
  // the unlink below.
  EXPECT_THROW(Autodie::rename_if_exists(at("b"), at("no/dir/b")), Quorix::Exception::IO);
  EXPECT_TRUE(Autodie::unlink_if_exists(at("b")));
  EXPECT_FALSE(Autodie::unlink_if_exists(at("b")));
  ASSERT_EQ(::mkdir(at("d").c_str(), 0700), 0);
  EXPECT_THROW(Autodie::unlink_if_exists(at("d")), Quorix::Exception::IO);
}

TEST_F(AutodieTest, SeekTruncateChmodFcntl) {
  FileHandle fh;
  Autodie::open(fh, "+>", at("f"));
  Autodie::print(fh, "0123456789");
  EXPECT_EQ(Autodie::seek(fh, 4, SEEK_SET), 4);
  Autodie::truncate(fh, 4);
  // The file is read by its path while the handle is still open, so the printed and truncated
  // content must already have reached it.
  EXPECT_EQ(quorix_test::slurp(at("f")), "0123");
  Autodie::chmod(0640, fh);
  EXPECT_EQ(quorix_test::mode_of(at("f")), 0640u);
  Autodie::chmod(0604, at("f"));
  EXPECT_EQ(quorix_test::mode_of(at("f")), 0604u);
  // F_GETFL also returns status flags, so the mask keeps just the access mode; the +> mode opens
  // for reading and writing.
  EXPECT_EQ(Autodie::fcntl(fh, F_GETFL, 0) & O_ACCMODE, O_RDWR);
  EXPECT_THROW(Autodie::fcntl(FileHandle(), F_GETFL, 0), Quorix::Exception::IO);
  EXPECT_THROW(Autodie::seek(FileHandle(), 0, SEEK_SET), Quorix::Exception::IO);
  // Names are accepted bare or with their module prefix; an unknown one is a load failure.
  EXPECT_NO_THROW(Autodie::import({"open", "Quorix::Autodie::unlink_if_exists"}));
  EXPECT_THROW(Autodie::import({"frobnicate"}), Quorix::Exception::ModuleLoadFailure);
}

TEST_F(AutodieTest, ExistsIsRefusedWhileTheProgramStarts) {
  // The call before main must have failed with exactly this text, while the same path is answered
  // normally once main is running.
  EXPECT_EQ(at_start.outcome, Autodie::START_PHASE_ERROR);
  EXPECT_TRUE(Autodie::exists("/"));
}

// Each kind of failure has its own role, so that a caller can tell them apart; all are IO.
TEST_F(AutodieTest, EachKindOfFailureHasItsRole) {
  ASSERT_EQ(::mkdir(at("d").c_str(), 0700), 0);
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* type;
  };
  const Case cases[] = {
      {"status of a missing path", [&] { Autodie::stat(at("missing")); }, "IO::StatError"},
      {"status of a closed handle", [] { Autodie::stat(FileHandle()); }, "IO::StatError"},
      {"exists of a NUL path", [&] { Autodie::exists(at("x") + std::string("\0", 1)); }, "IO::StatError"},
      {"close of a failed command",
       [] {
         FileHandle fh;
         Autodie::open(fh, "-|", "/bin/false", {});
         Autodie::close(fh, "false");
       },
       "IO::CloseError"},
      {"file control of a closed handle", [] { Autodie::fcntl(FileHandle(), F_GETFL, 0); }, "IO::FcntlError"},
      {"a command that does not exist",
       [] {
         FileHandle fh;
         Autodie::open(fh, "-|", "/no/such/program", {"x"});
       },
       "IO::ExecError"},
      {"open of a missing file",
       [&] {
         FileHandle fh;
         Autodie::open(fh, "<", at("missing"));
       },
       "IO::FileOpenError"},
      {"removing a directory", [&] { Autodie::unlink_if_exists(at("d")); }, "IO"},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const Quorix::Exception::IO& e) {
      // The handler catches the common base, and type() then shows the precise role. Removing a
      // directory has no role of its own and reports plain IO.
      EXPECT_STREQ(e.type(), c.type) << c.what;
    }
  }
  // create picks the C++ class from the role's name, so the rethrown object can be caught by its
  // own type and not just recognised by its text.
  EXPECT_THROW(std::rethrow_exception(Quorix::Exception::create("IO::CloseError", "closing")),
               Quorix::Exception::IO::CloseError);
}

}  // namespace
