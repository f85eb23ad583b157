// The engine object on its own: lookups along the include path, path rules, the source check
// interval, parse and run-time errors, and nothing written or created at construction.
#include "Quorix/Template/Engine/Toolkit.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <fstream>
#include "Quorix/Template/TestFiles.hpp"

using Quorix::Value;
namespace E = Quorix::Template::Engine;

namespace {

using quorix_test::write_file;

const std::string kDir = "/var/quorix/toolkit_test";


std::string run(E::Toolkit& tt, const std::string& name, const Value& vars = Value::object()) {
  std::string out;
  if (!tt.process(name, vars, &out)) return "ERROR " + tt.error();
  return out;
}

TEST(Toolkit, ConstructionTouchesNothing) {
  std::string why;
  auto tt = E::Toolkit::create({{"INCLUDE_PATH", Value::array({kDir + "/a", kDir + "/b"})},
                                {"COMPILE_DIR", kDir + "/compiled"}},
                               &why);
  ASSERT_TRUE(tt) << why;
  struct stat st {};
  EXPECT_NE(::stat((kDir + "/compiled").c_str(), &st), 0);
  EXPECT_FALSE(E::Toolkit::create({{"INCLUDE_PATH", 5}}, &why));
  EXPECT_FALSE(E::Toolkit::create({{"FILTERS", {{"x", "no such function"}}}}, &why));
  EXPECT_FALSE(E::Toolkit::create(Value::array(), &why));
}

TEST(Toolkit, PathRules) {
  write_file(kDir + "/p/first/x.tt", "first");
  write_file(kDir + "/p/second/x.tt", "second");
  write_file(kDir + "/p/second/y.tt", "y");
  auto tt = E::Toolkit::create({{"INCLUDE_PATH", Value::array({kDir + "/p/first", kDir + "/p/second"})}}, nullptr);
  EXPECT_EQ(run(*tt, "x.tt"), "first");
  EXPECT_EQ(run(*tt, "y.tt"), "y");
  EXPECT_EQ(run(*tt, "z.tt"), "ERROR file error - z.tt: not found");
  EXPECT_EQ(run(*tt, kDir + "/p/second/x.tt"),
            "ERROR file error - " + kDir + "/p/second/x.tt: absolute paths are not allowed (set ABSOLUTE option)");
  EXPECT_EQ(run(*tt, "../x.tt"), "ERROR file error - ../x.tt: relative paths are not allowed (set RELATIVE option)");
  auto abs = E::Toolkit::create({{"ABSOLUTE", 1}}, nullptr);
  EXPECT_EQ(run(*abs, kDir + "/p/second/x.tt"), "second");
}

TEST(Toolkit, SourceIsCheckedAgainOnlyAfterTheInterval) {
  std::time_t now = 1000;
  auto& hooks = E::provider_hooks();
  auto saved = hooks.now;
  hooks.now = [&] { return now; };
  write_file(kDir + "/ttl/t.tt", "one");
  struct utimbuf t1 {100, 100};
  ::utime((kDir + "/ttl/t.tt").c_str(), &t1);
  auto tt = E::Toolkit::create({{"INCLUDE_PATH", kDir + "/ttl"}, {"STAT_TTL", 60}}, nullptr);
  EXPECT_EQ(run(*tt, "t.tt"), "one");
  write_file(kDir + "/ttl/t.tt", "two");
  struct utimbuf t2 {200, 200};
  ::utime((kDir + "/ttl/t.tt").c_str(), &t2);
  now += 59;
  EXPECT_EQ(run(*tt, "t.tt"), "one");
  now += 2;
  EXPECT_EQ(run(*tt, "t.tt"), "two");
  hooks.now = saved;
}

TEST(Toolkit, Errors) {
  write_file(kDir + "/e/parse.tt", "line one\n[% IF x %]never closed");
  write_file(kDir + "/e/self.tt", "[% INCLUDE self.tt %]");
  write_file(kDir + "/e/div.tt", "[% 1 / zero %]");
  write_file(kDir + "/e/plugin.tt", "[% USE Nothing %]");
  write_file(kDir + "/e/filter.tt", "[% 'x' | nofilter %]");
  write_file(kDir + "/e/unclosed.tt", "a [% b ");
  auto tt = E::Toolkit::create({{"INCLUDE_PATH", kDir + "/e"}, {"PLUGIN_BASE", "Quorix::Template::Plugin"}}, nullptr);
  EXPECT_EQ(run(*tt, "parse.tt"), "ERROR file error - parse error - parse.tt line 2: unexpected end of input");
  EXPECT_EQ(run(*tt, "self.tt"), "ERROR file error - recursion into 'self.tt'");
  EXPECT_EQ(run(*tt, "div.tt", {{"zero", 0}}), "ERROR undef error - Illegal division by zero");
  EXPECT_EQ(run(*tt, "plugin.tt"), "ERROR plugin error - Nothing: plugin not found");
  EXPECT_EQ(run(*tt, "filter.tt"), "ERROR filter error - nofilter: filter not found");
  EXPECT_EQ(run(*tt, "unclosed.tt").rfind("ERROR file error - parse error - unclosed.tt line 1: ", 0), 0u);
  // A failed page prints nothing at all.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(tt->process("div.tt", {{"zero", 0}}, nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Toolkit, PatternsOverLongTextsNeverCrash) {
  write_file(kDir + "/long/p.tt", "[% s.replace('\\s+', '-').length %] [% s.match('( *)').0.length %] [% s.split('x+').size %]");
  auto tt = E::Toolkit::create({{"INCLUDE_PATH", kDir + "/long"}}, nullptr);
  // Long enough to exhaust the normal stack of the matcher.
  EXPECT_EQ(run(*tt, "p.tt", {{"s", std::string(100000, ' ')}}), "1 100000 1");
  const std::string too_long = run(*tt, "p.tt", {{"s", std::string(300000, ' ')}});
  EXPECT_EQ(too_long.rfind("ERROR undef error - a text of 300000 bytes is too long for a pattern", 0), 0u) << too_long;
}

// A name with "." or ".." segments is a relative path: refused unless RELATIVE is set, so it
// never reaches outside the include path; and no name places a compiled file outside the
// compile directory.
TEST(Toolkit, DotSegmentsNeverLeaveTheIncludePathOrTheCompileDirectory) {
  write_file(kDir + "/dots/inc/sub/x.tt", "inside");
  write_file(kDir + "/dots/elsewhere/x.tt", "outside");
  write_file(kDir + "/dots/inc/page.tt", "[% INCLUDE \"sub/../../elsewhere/x.tt\" %]");
  auto tt = E::Toolkit::create(
      {{"INCLUDE_PATH", kDir + "/dots/inc"}, {"COMPILE_DIR", kDir + "/dots/compiled"}}, nullptr);
  for (const char* name : {"sub/../../elsewhere/x.tt", "sub/./x.tt", "sub/..", "./sub/x.tt", "sub/.../x.tt"})
    EXPECT_EQ(run(*tt, name), std::string("ERROR file error - ") + name +
                                  ": relative paths are not allowed (set RELATIVE option)");
  EXPECT_EQ(run(*tt, "page.tt"),
            "ERROR file error - sub/../../elsewhere/x.tt: relative paths are not allowed (set RELATIVE option)");
  EXPECT_EQ(run(*tt, "sub/x.tt"), "inside");
  EXPECT_EQ(run(*tt, "sub..x/../x.tt").rfind("ERROR file error - ", 0), 0u);

  // Relative paths allowed: they are read as given, but compiled files stay inside.
  ASSERT_EQ(::chdir((kDir + "/dots/inc/sub").c_str()), 0);
  auto rel = E::Toolkit::create({{"RELATIVE", 1}, {"ABSOLUTE", 1}, {"COMPILE_DIR", kDir + "/dots/compiled"}}, nullptr);
  EXPECT_EQ(run(*rel, "../../elsewhere/x.tt"), "outside");
  EXPECT_EQ(run(*rel, "../sub/./x.tt"), "inside");
  EXPECT_EQ(run(*rel, kDir + "/dots/inc/../elsewhere/x.tt"), "outside");
  ASSERT_EQ(::chdir("/"), 0);
  struct stat st {};
  EXPECT_EQ(quorix_test::slurp(kDir + "/dots/elsewhere/x.tt"), "outside");
  for (const char* escaped : {"/elsewhere/x.tt", "/dots/sub/x.tt"})
    EXPECT_NE(::stat((kDir + escaped).c_str(), &st), 0) << "a compiled file escaped the compile directory: " << escaped;
  // The absolute name is compiled below the directory, normalised.
  EXPECT_EQ(::stat((kDir + "/dots/compiled" + kDir + "/dots/elsewhere/x.tt").c_str(), &st), 0);
}

}  // namespace
