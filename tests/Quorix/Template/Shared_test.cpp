/*
 * Checks when a compiled template counts as current, how it is loaded and written, and what a
 * process without root rights does with it. A typical test renders a page once to get a compiled
 * file, changes that file's content, time, mode or owner, and then asks the cache functions or
 * renders again. The tests share one directory tree, which the fixture deletes and rebuilds, so
 * they must not run side by side. They need root, because they give files to another user and
 * start children that drop their rights.
 */
#include "Quorix/Template/Shared.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "Quorix/Template.hpp"
#include "support/Files.hpp"

using Quorix::Value;
namespace T = Quorix::Template;
namespace E = Quorix::Template::Engine;

namespace {

using quorix_test::slurp;
using quorix_test::write_file;

const std::string kRoot = "/var/quorix/shared_test";
const std::string kSrcDir = kRoot + "/src";
const std::string kCompileDir = kRoot + "/compiled";

// The access time is set to the same value. A failed assertion here ends only this helper; the
// calling test goes on, marked as failed.
void set_mtime(const std::string& path, time_t t) {
  struct utimbuf times {
    t, t
  };
  ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

// Any failure of stat counts as absence, including a directory that may not be searched, so a
// child without root rights needs access to the whole path for a meaningful answer.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Runs fn as the unprivileged user in a child; its return value is the exit status.
int as_nobody(const std::function<bool()>& fn) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group ids go first, because a process that has given up root may no longer change them.
    // Setting the real, effective and saved ids together leaves no way back to root.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) _exit(3);
    // _exit skips the exit handlers and the output buffers copied from the parent, which would
    // otherwise run or be written twice.
    _exit(fn() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // 0 means fn returned true, 1 that it returned false, 3 that the rights could not be dropped and
  // 99 that the child did not exit normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

class CompiledCache : public ::testing::Test {
 protected:
  void SetUp() override {
    T::install_engine_adjustments();
    std::system(("rm -rf '" + kRoot + "'").c_str());
    write_file(kSrcDir + "/page.tt", "hello [% who %]");
    // A fixed time in the past cannot be confused with the time at which a file happens to be
    // written during the test.
    set_mtime(kSrcDir + "/page.tt", 1700000000);
  }
  E::ProviderOptions options() {
    E::ProviderOptions o;
    o.include_path = {kSrcDir};
    o.compile_dir = kCompileDir;
    // With a waiting time of zero the files are checked again at each request, so a change made by
    // a test takes effect at once.
    o.stat_ttl = 0;
    return o;
  }
  std::string render(E::Provider& p) {
    (void)p;
    Value opts = {{"INCLUDE_PATH", Value::array({kSrcDir})}, {"COMPILE_DIR", kCompileDir}, {"STAT_TTL", 0}};
    std::string why;
    // Each call builds a new toolkit, which holds no document in memory yet. What it renders must
    // come from the compiled file or the source on disk, and that is what these tests tell apart.
    auto tt = E::Toolkit::create(opts, &why);
    std::string out;
    if (!tt->process("page.tt", {{"who", "you"}}, &out)) return "ERROR " + tt->error();
    return out;
  }
  // The compiled file lies under the compile directory at the full path of its source:
  // /var/quorix/shared_test/compiled/var/quorix/shared_test/src/page.tt.
  const std::string compiled = kCompileDir + kSrcDir + "/page.tt";
  const std::string source = kSrcDir + "/page.tt";
};

TEST_F(CompiledCache, WrittenWithTheSourceTimeAndModeAndThenCurrent) {
  E::Provider p(options());
  EXPECT_EQ(render(p), "hello you");
  struct stat st {};
  ASSERT_EQ(::stat(compiled.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_mtime, 1700000000);
  // The answer is the source time itself, a true value the engine keeps with the document.
  EXPECT_EQ(T::Shared::_compiled_is_current(p, source, 1700000000), std::optional<std::int64_t>(1700000000));
  // With 0 passed as the time the answer is still the source's own time, so it has to be read from
  // the source file.
  EXPECT_EQ(T::Shared::_compiled_is_current(p, source, 0), std::optional<std::int64_t>(1700000000));
  // No temporary file is left beside it.
  EXPECT_EQ(std::system(("test $(ls -A '" + kCompileDir + kSrcDir + "' | wc -l) -eq 1").c_str()), 0);
}

// Each spoil function receives a compiled file that is current and changes one thing that should
// disqualify it.
struct StaleCase {
  const char* what;
  std::function<void(const std::string& compiled)> spoil;
};

TEST_F(CompiledCache, StaleOrUntrustedFilesAreNotCurrent) {
  const StaleCase cases[] = {
      {"one second newer", [](const std::string& c) { set_mtime(c, 1700000001); }},
      {"one second older", [](const std::string& c) { set_mtime(c, 1699999999); }},
      {"empty",
       [](const std::string& c) {
         ::truncate(c.c_str(), 0);
         // Truncating sets the time to now. It is put back so that the file is refused for its
         // size and not for its time.
         set_mtime(c, 1700000000);
       }},
      {"time zero", [](const std::string& c) { set_mtime(c, 0); }},
      {"writable by group", [](const std::string& c) { ::chmod(c.c_str(), 0664); }},
      {"writable by others", [](const std::string& c) { ::chmod(c.c_str(), 0646); }},
      {"owned by another user", [](const std::string& c) { ASSERT_EQ(::chown(c.c_str(), 65534, 65534), 0); }},
  };
  for (const auto& c : cases) {
    // The tree is rebuilt for each case, so the damage done by one does not carry over to the
    // next.
    SetUp();
    E::Provider p(options());
    ASSERT_EQ(render(p), "hello you");
    c.spoil(compiled);
    // Zero is the answer for "not current", the false counterpart of the source time returned for
    // a good file.
    EXPECT_EQ(T::Shared::_compiled_is_current(p, source, 1700000000), std::optional<std::int64_t>(0)) << c.what;
  }
}

TEST_F(CompiledCache, AForeignCompiledFileIsNeverRendered) {
  E::Provider p(options());
  ASSERT_EQ(render(p), "hello you");
  // Someone else's compiled file of the right time, with other content.
  write_file(compiled, E::Parser().parse("INJECTED", "page.tt").as_compiled_text());
  set_mtime(compiled, 1700000000);
  // The content is a well-formed compiled text and the time is right, so the owner is the only
  // ground left for refusing the file. Changing the owner does not touch the modification time.
  ASSERT_EQ(::chown(compiled.c_str(), 65534, 65534), 0);
  auto loaded = T::Shared::_load_compiled(p, compiled);
  EXPECT_FALSE(loaded.doc.has_value());
  EXPECT_EQ(loaded.error.rfind("The compiled template could not load " + compiled + ": ", 0), 0u) << loaded.error;
  // The page comes from the source, and our own compiled file replaces the foreign one.
  EXPECT_EQ(render(p), "hello you");
  // The same path loads now, which shows that the render above wrote a new file under our own
  // user.
  EXPECT_TRUE(T::Shared::_load_compiled(p, compiled).doc.has_value());
}

TEST_F(CompiledCache, ADamagedCompiledFileFallsBackToTheSource) {
  E::Provider p(options());
  ASSERT_EQ(render(p), "hello you");
  std::string data = slurp(compiled);
  // The cuts lose the last byte, half of the file and all but five bytes; each is taken from the
  // intact copy in data.
  for (std::size_t cut : {data.size() - 1, data.size() / 2, std::size_t{5}}) {
    write_file(compiled, data.substr(0, cut));
    // With the source's time restored the file looks current, so the damage can be noticed only
    // while loading it.
    set_mtime(compiled, 1700000000);
    EXPECT_FALSE(T::Shared::_load_compiled(p, compiled).doc.has_value()) << cut;
    EXPECT_EQ(render(p), "hello you") << cut;
  }
}

TEST_F(CompiledCache, UnreadableForANonRootProcess) {
  E::Provider p(options());
  ASSERT_EQ(render(p), "hello you");
  ::chmod(compiled.c_str(), 0600);
  ::chmod(kRoot.c_str(), 0755);
  // The child may reach the file and see its time, but mode 0600 keeps it from reading the
  // content, and that alone must make it not current.
  EXPECT_EQ(as_nobody([&] {
              E::Provider q(options());
              return T::Shared::_compiled_is_current(q, source, 1700000000) == std::optional<std::int64_t>(0);
            }),
            0);
}

TEST_F(CompiledCache, SourceReading) {
  E::Provider p(options());
  auto r = T::Shared::_template_content(p, source);
  ASSERT_TRUE(r.text.has_value());
  EXPECT_EQ(*r.text, "hello [% who %]");
  EXPECT_EQ(r.modtime, 1700000000);
  // A source with modification time zero is refused even though its text can be read; the error
  // starts with the path, as for a missing file.
  set_mtime(source, 0);
  r = T::Shared::_template_content(p, source);
  EXPECT_FALSE(r.text.has_value());
  EXPECT_EQ(r.error.rfind(source + ": ", 0), 0u) << r.error;
  r = T::Shared::_template_content(p, kSrcDir + "/missing.tt");
  EXPECT_EQ(r.error, kSrcDir + "/missing.tt: No such file or directory");
  r = T::Shared::_template_content(p, "");
  EXPECT_FALSE(r.text.has_value());
  EXPECT_FALSE(r.error.empty());
}

TEST_F(CompiledCache, WriterFailuresLeaveTheOldFileAndNoTemporaryFile) {
  const E::Document doc = E::Parser().parse("new", "x");
  EXPECT_FALSE(T::write_code_file("", doc).ok);
  EXPECT_EQ(T::write_code_file("", doc).error, "Invalid file name ");
  // No such directory: nothing is created.
  EXPECT_FALSE(T::write_code_file(kRoot + "/nodir/x.tt", doc).ok);
  // A directory where the file should be: the rename fails and the temporary file goes away.
  ::mkdir(kRoot.c_str(), 0755);
  ::mkdir((kRoot + "/target").c_str(), 0755);
  // A file inside the directory shows afterwards that the failed write left the target as it was.
  write_file(kRoot + "/target/keep", "old");
  const auto w = T::write_code_file(kRoot + "/target", doc);
  EXPECT_FALSE(w.ok);
  EXPECT_EQ(slurp(kRoot + "/target/keep"), "old");
  EXPECT_EQ(std::system(("test -z \"$(ls -A '" + kRoot + "' | grep -v -e target -e src)\"").c_str()), 0);
  // A good write replaces the file whole.
  write_file(kRoot + "/c.tt", "old");
  ASSERT_TRUE(T::write_code_file(kRoot + "/c.tt", doc).ok);
  // Reading the result back through the parser of compiled texts proves that it is complete and
  // that nothing of "old" remains.
  auto again = E::Document::from_compiled_text(slurp(kRoot + "/c.tt"));
  ASSERT_TRUE(again.has_value());
}

TEST_F(CompiledCache, ReadOnlySwitchInANonRootProcess) {
  // A current compiled file made by root, with content that differs from the source: a process
  // that reads it shows the compiled content.
  E::Provider p(options());
  ASSERT_EQ(render(p), "hello you");
  write_file(compiled, E::Parser().parse("from the cache", "page.tt").as_compiled_text());
  ::chmod(compiled.c_str(), 0644);
  set_mtime(compiled, 1700000000);
  write_file(kSrcDir + "/other.tt", "other [% who %]");
  // The directory is opened for writing to everybody, so that a missing compiled file for other.tt
  // in the child is due to the switch and not to a refused write.
  std::system(("chmod -R a+rX '" + kRoot + "' && chmod 0777 '" + kCompileDir + kSrcDir + "'").c_str());
  EXPECT_EQ(as_nobody([&] {
              // The switch is set inside the child, whose memory is a copy, so it cannot leak into
              // the tests that follow.
              T::_init_readonly_templates();
              if (!T::readonly_templates()) return false;
              Value opts = {{"INCLUDE_PATH", Value::array({kSrcDir})}, {"COMPILE_DIR", kCompileDir}};
              std::string why;
              auto tt = E::Toolkit::create(opts, &why);
              std::string a, b;
              if (!tt->process("page.tt", {{"who", "x"}}, &a) || !tt->process("other.tt", {{"who", "x"}}, &b))
                return false;
              // The current file was loaded; the new template was compiled in memory only.
              return a == "from the cache" && b == "other x" && !exists(kCompileDir + kSrcDir + "/other.tt");
            }),
            0);
  // Root never turns the switch on.
  T::_init_readonly_templates();
  EXPECT_FALSE(T::readonly_templates());
}

}  // namespace
